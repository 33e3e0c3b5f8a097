#include "kit/src/runtime/tool_status.hpp"

#include <string.h>

#include "kit/src/float_format.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

std::string how_it_ended(const ExitStatus& status) {
  if (status.signal != 0) {
    const char* name = sigabbrev_np(status.signal);
    std::string text =
        "signal: " + std::to_string(status.signal) + " (SIG" + (name ? name : "UNKNOWN") + ")";
    if (status.core_dumped) text += " (core dumped)";
    return text;
  }
  if (status.code >= 0) return "exit status: " + std::to_string(status.code);
  return "unknown";
}

std::string why_it_was_stopped(const ExitStatus& status,
                               std::optional<std::chrono::milliseconds> stall_limit) {
  if (status.timed_out) return "its time limit";
  if (!stall_limit) return "making no progress for its stall limit";
  return "making no progress for " +
         format_float(static_cast<double>(stall_limit->count()) / 1000.0) + " s";
}

}  // namespace

std::string tool_status_text(const ExitStatus& status,
                             std::optional<std::chrono::milliseconds> stall_limit) {
  std::string text = how_it_ended(status);
  if (!status.timed_out && !status.stalled) return text;
  // A tool that exited by itself was not what the engine stopped: a process it started held its
  // output on, and that is what the limit ended. Its own exit status alone would read as success.
  if (status.signal == 0 && status.code >= 0) {
    return text + ", but what it left running held its output and was stopped after " +
           why_it_was_stopped(status, stall_limit);
  }
  return text + ", stopped after " + why_it_was_stopped(status, stall_limit);
}

std::string tool_start_failure_text(const Error& error) {
  if (const auto* io = error.get_if<errors::IoFailed>()) return io->value;
  return error.message();
}

}  // namespace zanbrel
