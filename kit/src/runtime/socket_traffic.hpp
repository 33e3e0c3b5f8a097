// The bytes that TCP sockets have moved, as the kernel counts them per socket.
//
// A program that reads a network stream with recv() moves bytes that /proc/PID/io never counts,
// and spends next to no processor doing so. The kernel keeps for each TCP socket the bytes it has
// received and the bytes its peer has acknowledged (struct tcp_info), and its socket diagnostics
// (a NETLINK_SOCK_DIAG socket) give them together with the socket's inode, which is how a
// process's descriptors name their sockets ("socket:[INODE]" in /proc/PID/fd).
//
// Finding a socket by its inode takes a dump of every TCP socket of the machine, for which the
// kernel walks its whole table of connections: about a millisecond per address family on a
// machine with a large table, however few sockets there are. A socket once found is asked for
// again by its addresses and cookie, a lookup of microseconds. So a dump is made only for a
// socket not found yet, and for one that stays unfound (not a TCP socket, or not connected yet)
// at most once per kRedumpEvery.
//
// Linux only; where the diagnostics cannot be used, no socket is found and no byte counted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace zanbrel {

class SocketTraffic {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRedumpEvery{2};

  // The bytes received and acknowledged as sent so far through the sockets named by `inodes`
  // (the sockets a process holds now) and through those named at earlier looks. The figure
  // never goes down: a socket that closes keeps what it was seen to move, though what it moved
  // after the last look is not seen.
  uint64_t look(std::span<const uint64_t> inodes, Clock::time_point now);

 private:
  struct Found {
    uint8_t family = 0;
    // The kernel's struct inet_diag_sockid: addresses, ports, interface and cookie.
    std::array<uint8_t, 48> id{};
    uint64_t bytes = 0;  // at the last look
  };

  void count(Found& socket, uint64_t bytes);

  std::unordered_map<uint64_t, Found> found_;
  std::unordered_set<uint64_t> unfound_;
  std::optional<Clock::time_point> last_dump_;
  uint64_t total_ = 0;
};

}  // namespace zanbrel
