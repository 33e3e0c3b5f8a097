#include "inference/src/server_process.hpp"

#include "kit/src/runtime/child_process.hpp"

namespace zanbrel::inference {

namespace {

// The handle stays with the client only to tell whether the server is still there; dropping it
// lets the server run on, and the runtime reaps it whenever it exits.
class DetachedProcess final : public ServerProcess {
 public:
  explicit DetachedProcess(ChildProcess child) : child_(std::move(child)) {}
  bool exited() const override { return child_.try_wait().has_value(); }

 private:
  ChildProcess child_;
};

}  // namespace

Result<std::shared_ptr<ServerProcess>> start_server_process(const LaunchPlan& plan) {
  ProcessOptions options;
  // A bare file name would be looked up on PATH; the interpreter was checked where it is.
  options.argv.push_back(plan.interpreter.find('/') == std::string::npos ? "./" + plan.interpreter
                                                                         : plan.interpreter);
  options.argv.insert(options.argv.end(), plan.arguments.begin(), plan.arguments.end());
  options.environment_changes = {{"PYTHONPATH", plan.python_path}};
  options.stdin_spec = StdioSpec::inherit();
  options.stdout_spec = StdioSpec::inherit();
  options.stderr_spec = StdioSpec::inherit();
  options.new_session = true;
  // It was never ours to stop.
  options.when_dropped = WhenDropped::DetachAndReap;
  Result<ChildProcess> child = ChildProcess::spawn(std::move(options));
  if (!child) return std::unexpected(std::move(child).error());
  return std::shared_ptr<ServerProcess>(std::make_shared<DetachedProcess>(std::move(*child)));
}

}  // namespace zanbrel::inference
