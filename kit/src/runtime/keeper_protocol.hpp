// What the host and the keeper outside tools run under (programs/tool_keeper.cpp) tell each
// other. Both include it; the keeper links none of the engine's libraries, so it holds constants
// and plain structs only.
#pragma once

#include <signal.h>

#include <cstdint>

namespace zanbrel::detail::keeper {

// The keeper's report pipe, its descriptor 3, open for the whole run. The keeper writes a
// StartReport once the program runs or could not be run, and, when the program ran, an EndReport
// just before it exits. Each is one write of less than PIPE_BUF bytes, so it arrives whole.
inline constexpr int kReportFd = 3;

struct StartReport {
  int32_t error = 0;     // 0 once the program runs, else the system's error
  int32_t program = -1;  // the program's pid once it runs
};

struct EndReport {
  int32_t status = 0;  // the program's wait status, as waitpid gave it
};

// The keeper's parent-death signal, set by the host before it runs. The same signal queued by
// the keeper's parent with sigqueue() and this value asks it to end its tree.
inline constexpr int kEndSignal = SIGUSR1;
inline constexpr int kEndRequest = 0x7a6b6570;

}  // namespace zanbrel::detail::keeper
