// How an outside tool's end is written: the one text every failure line, and
// ExitStatus::describe(), give for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "kit/src/error.hpp"
#include "kit/src/runtime/child_process.hpp"

namespace zanbrel {

// How the tool ended, then why the engine stopped it when it did:
//   "exit status: 1"
//   "signal: 9 (SIGKILL)", with " (core dumped)" when it dumped core
//   "signal: 9 (SIGKILL), stopped after making no progress for 60 s" (or "after its time limit")
//   "exit status: 0, but what it left running held its output and was stopped after making no
//    progress for 60 s": the tool ended by itself, yet the run still failed
//   "unknown" when the status could not be had.
// Without `stall_limit` the stall reads "for its stall limit".
std::string tool_status_text(const ExitStatus& status,
                             std::optional<std::chrono::milliseconds> stall_limit);

// Why a tool could not be run, as its "Failed to run ..." line gives it: the text of the system's
// refusal that starting it failed with ("No such file or directory (os error 2)"), otherwise the
// error's message.
std::string tool_start_failure_text(const Error& error);

}  // namespace zanbrel
