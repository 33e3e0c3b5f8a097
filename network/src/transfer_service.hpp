// The process's HTTP transfers, carried by the runtime's I/O thread (kit/src/runtime/reactor.hpp):
// one libcurl multi handle whose sockets and timer the reactor watches beside child processes
// and sleeps, so no HTTP client runs a thread of its own. libcurl says which sockets to watch
// and when to look again (its socket and timer callbacks); each reactor turn hands back what
// became ready (curl_multi_socket_action), and the completion of a finished transfer runs after
// the reactor's lock is let go.
//
// Every call into the multi handle is made with the reactor's lock held, so one thread at a
// time uses it; easy handles are set up before they reach it.
#pragma once

#include <memory>
#include <string>

namespace zanbrel::network {

class HttpClient;

namespace detail {

struct Transfer;

// Runs the set-up transfer; its completion is called when it ends, at once when the runtime's
// I/O thread cannot be started.
void start_transfer(std::unique_ptr<Transfer> transfer);

// Ends every transfer of `owner` still queued or running with a client failure `why`.
void cancel_transfers(const HttpClient* owner, const std::string& why);

}  // namespace detail
}  // namespace zanbrel::network
