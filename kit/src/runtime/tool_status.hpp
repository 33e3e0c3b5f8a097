// How an outside tool's end is written in the failure lines the engine prints for it.
#pragma once

#include <chrono>
#include <string>

#include "kit/src/runtime/child_process.hpp"

namespace zanbrel {

// "exit status: 1"; for a tool a signal ended "signal: 9 (SIGKILL)", with " (core dumped)" when
// it dumped core and ", stopped after making no progress for 60 s" when it was killed for going
// `stall_limit` without progress; "unknown" when the status could not be had.
std::string tool_status_text(const ExitStatus& status, std::chrono::milliseconds stall_limit);

}  // namespace zanbrel
