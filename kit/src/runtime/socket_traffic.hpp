// The bytes that TCP sockets have moved, as the kernel counts them per socket.
//
// A program that reads a network stream with recv() moves bytes that /proc/PID/io never counts,
// and spends next to no processor doing so. The kernel keeps for each TCP socket the bytes it has
// received and the bytes its peer has acknowledged (struct tcp_info). To read them, the host
// takes a copy of the process's descriptor (pidfd_getfd), checks that it is still the socket the
// process's descriptor list named (its inode), asks for TCP_INFO and closes the copy at once: a
// copy kept would keep the connection open after the process closes it. A look costs a few system
// calls per socket the watched processes hold, however many the machine holds.
//
// Linux 5.6 and later. Where a copy is refused (an older kernel, a container's system-call filter,
// a restricted ptrace), the socket's counters are read from the kernel's socket tables instead
// (socket_diag.hpp): at most one read of a whole table per look, whatever the number of refused
// sockets, and only to find sockets not found yet; none while every copy is allowed. A socket
// that neither way can read counts nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "kit/src/runtime/socket_diag.hpp"

namespace zanbrel {

// A socket as a process's descriptor list names it ("socket:[INODE]" in /proc/PID/fd).
struct HeldSocket {
  pid_t pid = 0;
  int fd = -1;
  uint64_t inode = 0;
};

class SocketTraffic {
 public:
  // The bytes received and acknowledged as sent so far through the TCP sockets in `held` (the
  // sockets the processes hold now) and through those held at earlier looks. A socket held by
  // several processes counts once. The figure never goes down: a socket that closes keeps what it
  // was seen to move, though what it moved after the last look is not seen. Sockets other than
  // TCP move no bytes here, nor does a socket whose counters cannot be read.
  uint64_t look(std::span<const HeldSocket> held);

 private:
  // What reading one socket gave.
  enum class Read { Counted, Skipped, Refused };
  Read read(int pidfd, const HeldSocket& socket);
  // Adds what `socket` has moved in all (received and acknowledged) to the total.
  void count(uint64_t inode, uint64_t bytes);
  // Reads the sockets whose copies were refused from the kernel's tables.
  void read_from_tables(std::span<const HeldSocket> refused, std::unordered_set<uint64_t>& read);

  std::unordered_map<uint64_t, uint64_t> bytes_;  // of each TCP socket at the last look
  std::unordered_set<uint64_t> not_tcp_;          // held sockets known to be of another kind
  // Held sockets whose copies were refused: the table each is in, where it was found in it,
  // and those not found at the last read of it.
  struct Miss {
    uint64_t wait = 0;  // looks
    uint64_t next_look = 0;
  };
  static constexpr uint64_t kMostMissedLooks = 16;
  std::unordered_map<uint64_t, bool> in_v6_;
  std::unordered_map<uint64_t, TcpSocketKey> keys_;
  std::unordered_map<uint64_t, Miss> misses_;
  SocketDiag diag_;    // opens no netlink socket while copies work
  uint64_t look_ = 0;  // the looks that read the tables
  uint64_t total_ = 0;
};

}  // namespace zanbrel
