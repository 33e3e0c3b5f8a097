// The bytes of TCP sockets read from the kernel's socket tables (netlink sock_diag), for sockets
// whose descriptors the host may not copy.
//
// Any process may read the tables of its own network namespace, without permission over the
// processes that hold the sockets: that works where copies are refused (a container's default
// system-call filter refuses pidfd_getfd without CAP_SYS_PTRACE; so does a restricted ptrace).
// But one read walks every TCP socket of the namespace, and asks the kernel for each one's
// struct tcp_info, so its cost grows with the connections the machine holds.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace zanbrel {

// Which tables to read: a socket's protocol name tells ("TCP" is in the IPv4 one, "TCPv6" in
// the IPv6 one, also when it talks to an IPv4 address).
struct TcpTables {
  bool v4 = false;
  bool v6 = false;
};

// The bytes received and acknowledged as sent (tcpi_bytes_received + tcpi_bytes_acked) of each
// socket of `wanted` (by inode) found in the tables. A socket not found, or every one when the
// tables cannot be read (no netlink, a kernel without sock_diag), is left out.
std::unordered_map<uint64_t, uint64_t> tcp_bytes_from_tables(
    const std::unordered_set<uint64_t>& wanted, TcpTables tables);

}  // namespace zanbrel
