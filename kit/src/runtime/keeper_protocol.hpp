// What the host and the keeper outside tools run under (programs/tool_keeper.cpp) tell each
// other. Both include it; the keeper links none of the engine's libraries, so it holds constants
// and plain structs only.
#pragma once

#include <signal.h>

#include <cstdint>

namespace zanbrel::detail::keeper {

// The keeper's channel to the host, its descriptor 3: one end of a socket pair whose other end
// only the host holds, open for the whole run. The keeper writes a StartReport once the program
// runs or could not be run, and, when the program ran, an EndReport just before it exits; each
// is one write of a few bytes, so it arrives whole. The host writes nothing: the keeper takes the
// closing of the host's end, which the kernel does when the host ends or calls exec, for the
// host's end.
inline constexpr int kReportFd = 3;

struct StartReport {
  int32_t error = 0;     // 0 once the program runs, else the system's error
  int32_t program = -1;  // the program's pid once it runs
};

struct EndReport {
  int32_t status = 0;  // the program's wait status, as waitpid gave it
};

// Queued by the keeper's parent with sigqueue() and kEndRequest, asks the keeper to end its tree.
// A real-time signal: each one sent is queued, so a signal of the same number already pending
// (one the host sent the tool's group, say) never swallows the request, as a standard one would.
inline int end_signal() { return SIGRTMIN + 1; }
inline constexpr int kEndRequest = 0x7a6b6570;

// The keeper's parent-death signal, set by the host before it runs, and a signal the host never
// sends: the keeper ends its tree on it, whoever sent it. The host starts keepers from a thread
// that lives as long as the process, so the signal comes when the host ends or calls exec. At an
// exec the keeper's parent is unchanged (another thread of the same process) and the kernel
// sends the signal as if the host had, so neither tells it from a signal the host sent; and the
// channel's end may stay open in a child the host forked, so its closing may never come.
inline int host_gone_signal() { return SIGRTMIN + 2; }

}  // namespace zanbrel::detail::keeper
