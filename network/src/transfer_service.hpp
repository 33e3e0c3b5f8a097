// The process's HTTP transfers, carried by the runtime's I/O thread (kit/src/runtime/reactor.hpp):
// one libcurl multi handle whose sockets and timer are registered with the reactor beside child
// processes and sleeps, so no HTTP client runs a thread of its own. libcurl says which sockets
// to watch and when to look again (its socket and timer callbacks); the reactor calls back when
// one is ready or the time has come, and the service hands that to curl_multi_socket_action.
//
// Only the I/O thread uses the multi handle: starting and cancelling transfers are posted to it,
// in order. Nothing here holds the reactor's lock, so a transfer's data (TLS, the body growing,
// a completion) never keeps another thread from registering a timer or a descriptor.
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

// Ends every transfer of `owner` started before this call and still running with a client
// failure `why`.
void cancel_transfers(const HttpClient* owner, const std::string& why);

}  // namespace detail
}  // namespace zanbrel::network
