#include "kit/src/runtime/tool_cancel.hpp"

#include <chrono>
#include <utility>

namespace zanbrel {

StopWhenCancelled::StopWhenCancelled(ChildProcess& child, std::stop_token cancel)
    : callback_(std::move(cancel), Stop{&child}) {}

void StopWhenCancelled::Stop::operator()() const {
  // The deadline's stop kills the whole tree and ends every wait on the child's pipes.
  child->set_deadline(std::chrono::steady_clock::now());
}

Task<Result<RunOutput>> run_cancellable_process(ProcessOptions options, RunLimits limits,
                                                std::stop_token cancel) {
  options.stdin_spec = StdioSpec::null();
  options.stdout_spec = StdioSpec::pipe();
  options.stderr_spec = StdioSpec::pipe();
  ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
  if (limits.time_limit) child.set_deadline(std::chrono::steady_clock::now() + *limits.time_limit);
  if (limits.stall_limit) child.set_stall_limit(*limits.stall_limit);
  // Watched only now: a later deadline set above would put off the stop.
  const StopWhenCancelled stop(child, std::move(cancel));
  ZB_CO_TRY_VOID(child.start_collecting(StdStream::Out, limits.keep_stdout));
  ZB_CO_TRY_VOID(child.start_collecting(StdStream::Err, limits.keep_stderr));
  RunOutput output;
  Result<Captured> out = co_await child.collected(StdStream::Out);
  output.out = ZB_CO_TRY(std::move(out));
  Result<Captured> err = co_await child.collected(StdStream::Err);
  output.err = ZB_CO_TRY(std::move(err));
  Result<ExitStatus> status = co_await child.wait();
  output.status = ZB_CO_TRY(std::move(status));
  co_return output;
}

}  // namespace zanbrel
