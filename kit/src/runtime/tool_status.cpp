#include "kit/src/runtime/tool_status.hpp"

#include <string.h>

#include "kit/src/float_format.hpp"

namespace zanbrel {

std::string tool_status_text(const ExitStatus& status, std::chrono::milliseconds stall_limit) {
  if (status.signal != 0) {
    const char* name = sigabbrev_np(status.signal);
    std::string text =
        "signal: " + std::to_string(status.signal) + " (SIG" + (name ? name : "UNKNOWN") + ")";
    if (status.core_dumped) text += " (core dumped)";
    if (status.stalled) {
      text += ", stopped after making no progress for " +
              format_float(static_cast<double>(stall_limit.count()) / 1000.0) + " s";
    }
    return text;
  }
  if (status.code >= 0) return "exit status: " + std::to_string(status.code);
  return "unknown";
}

}  // namespace zanbrel
