#include "kit/src/runtime/socket_diag.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace zanbrel {

namespace {

// The byte counts in an INET_DIAG_INFO attribute; nullopt when the kernel's struct tcp_info is
// too old to hold them.
std::optional<uint64_t> info_bytes(const rtattr* attribute) {
  const size_t length = RTA_PAYLOAD(attribute);
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof(tcp_info::tcpi_bytes_received))
    return std::nullopt;
  tcp_info info{};
  std::memcpy(&info, RTA_DATA(attribute), std::min(length, sizeof info));
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

// Reads one family's table into `found`; false when it could not be read to its end.
bool read_table(int netlink, uint8_t family, const std::unordered_set<uint64_t>& wanted,
                std::unordered_map<uint64_t, uint64_t>& found) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.header.nlmsg_seq = family;
  ask.request.sdiag_family = family;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
  ask.request.idiag_states = ~0u;  // listening, connecting, closing: all of them
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof ask))
    return false;
  alignas(nlmsghdr) std::array<char, 64 << 10> buffer;
  for (;;) {
    ssize_t got = ::recv(netlink, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    auto length = static_cast<unsigned>(got);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
         NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
      if (message->nlmsg_type == NLMSG_DONE) return true;
      if (message->nlmsg_type == NLMSG_ERROR) return false;
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        continue;
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      if (!wanted.contains(socket->idiag_inode)) continue;
      auto attributes_length =
          static_cast<unsigned>(message->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
      for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1);
           RTA_OK(attribute, attributes_length);
           attribute = RTA_NEXT(attribute, attributes_length)) {
        if (attribute->rta_type != INET_DIAG_INFO) continue;
        if (const std::optional<uint64_t> bytes = info_bytes(attribute))
          found[socket->idiag_inode] = *bytes;
      }
    }
  }
}

}  // namespace

std::unordered_map<uint64_t, uint64_t> tcp_bytes_from_tables(
    const std::unordered_set<uint64_t>& wanted, TcpTables tables) {
  std::unordered_map<uint64_t, uint64_t> found;
  if (wanted.empty() || !(tables.v4 || tables.v6)) return found;
  const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink < 0) return found;
  // A table cut short still gave what it gave, but what is left of its answer would be taken
  // for the next one's.
  const bool whole = !tables.v4 || read_table(netlink, AF_INET, wanted, found);
  if (whole && tables.v6 && found.size() < wanted.size())
    read_table(netlink, AF_INET6, wanted, found);
  ::close(netlink);
  return found;
}

}  // namespace zanbrel
