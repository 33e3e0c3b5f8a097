#include "inference/src/server_process.hpp"

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel::inference {

namespace {

class WatchedProcess final : public ServerProcess {
 public:
  bool exited() const override { return exited_.load(); }
  void mark_exited() { exited_.store(true); }

 private:
  std::atomic<bool> exited_{false};
};

// Holds the child until it exits. The task owns the ChildProcess, whose destruction would kill a
// running server, so it is dropped only once the server has gone by itself.
Task<void> watch(ChildProcess child, std::shared_ptr<WatchedProcess> state) {
  Result<ExitStatus> status = co_await child.wait();
  (void)status;  // how the server ended concerns nobody: it was never ours to stop
  state->mark_exited();
}

// Where the watching tasks wait; they hold no thread while they do. Never destroyed: at exit the
// watchers are abandoned with their children, which keep running.
Result<ThreadPool*> watcher_pool() {
  static Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(1);
  if (!pool) return inference_failure(pool.error().message());
  static ThreadPool* kept = pool->release();
  return kept;
}

}  // namespace

Result<std::shared_ptr<ServerProcess>> start_server_process(const LaunchPlan& plan) {
  Result<ThreadPool*> pool = watcher_pool();
  if (!pool) return std::unexpected(std::move(pool).error());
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
  Result<ChildProcess> child = ChildProcess::spawn(std::move(options));
  if (!child) {
    const Error& error = child.error();
    const auto* internal = error.get_if<errors::InternalUnexpected>();
    return inference_failure(internal ? internal->description : error.message());
  }
  auto state = std::make_shared<WatchedProcess>();
  Result<void> watching = (*pool)->spawn(watch(std::move(*child), state));
  if (!watching) return inference_failure(watching.error().message());
  return std::shared_ptr<ServerProcess>(state);
}

}  // namespace zanbrel::inference
