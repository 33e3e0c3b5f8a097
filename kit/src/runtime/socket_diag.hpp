// The bytes of TCP sockets read from the kernel's socket tables (netlink sock_diag), for sockets
// whose descriptors the host may not copy.
//
// Any process may read the tables of its own network namespace, without permission over the
// processes that hold the sockets: that works where copies are refused (a container's default
// system-call filter refuses pidfd_getfd without CAP_SYS_PTRACE; so does a restricted ptrace).
// A socket is found once by its inode in a read of the whole table, whose cost grows with the
// connections the machine holds; after that, it is asked for by its addresses alone, which
// costs the same however many there are.
#pragma once

#include <linux/inet_diag.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace zanbrel {

// Which tables to read: a socket's protocol name tells ("TCP" is in the IPv4 one, "TCPv6" in
// the IPv6 one, also when it talks to an IPv4 address).
struct TcpTables {
  bool v4 = false;
  bool v6 = false;
};

// Where the kernel keeps a socket: its family and addresses, and a cookie that no other socket
// under the same addresses has.
struct TcpSocketKey {
  uint8_t family = 0;
  inet_diag_sockid id{};
};

// Where one read of the kernel's answer leaves it: more to read, at its end, or an error.
enum class AnswerPart { More, Done, Failed };

// Takes a socket of the answer and the length of the attributes that follow it.
using DiagSocketVisitor = std::function<void(const inet_diag_msg&, unsigned)>;

// Walks the messages of one read of the kernel's answer to request `sequence` (`received`, aligned
// as a netlink message), handing each socket to `each`; an answer to a request for one socket
// (not `dump`) ends at its first.
AnswerPart walk_diag_answer(std::span<const char> received, uint32_t sequence, bool dump,
                            const DiagSocketVisitor& each);

// The bytes received and acknowledged as sent in a socket's INET_DIAG_INFO attribute, of the
// `attributes_length` bytes that follow it; nullopt without one holding them.
std::optional<uint64_t> diag_socket_bytes(const inet_diag_msg& socket, unsigned attributes_length);

class SocketDiag {
 public:
  SocketDiag() = default;
  ~SocketDiag();
  SocketDiag(const SocketDiag&) = delete;
  SocketDiag& operator=(const SocketDiag&) = delete;

  // Finds the sockets of `wanted` (by inode) in the tables; those not found are left out, and
  // all of them when the tables cannot be read (no netlink, a kernel without sock_diag).
  std::unordered_map<uint64_t, TcpSocketKey> find(const std::unordered_set<uint64_t>& wanted,
                                                  TcpTables tables);
  // The bytes received and acknowledged as sent (tcpi_bytes_received + tcpi_bytes_acked) of the
  // socket `inode` found at `key`; nullopt when it is no longer there.
  std::optional<uint64_t> bytes(const TcpSocketKey& key, uint64_t inode);

 private:
  bool open();

  int netlink_ = -1;
  uint32_t sequence_ = 0;
};

}  // namespace zanbrel
