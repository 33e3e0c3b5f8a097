#include "kit/src/runtime/socket_diag.hpp"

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

namespace zanbrel {

namespace {

// Every state but those of connections being set up or torn down, which hold no descriptor.
constexpr uint32_t kHeldStates = ~((1u << 6) | (1u << 12));  // TCP_TIME_WAIT, TCP_NEW_SYN_RECV

struct Request {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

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

// Sends `request` and hands each socket of the answer to `each`; false when the answer could
// not be read to its end or was an error. Only the kernel's messages are read: another process
// of the machine may send to the host's netlink socket too.
bool ask(int netlink, const Request& request, const DiagSocketVisitor& each) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
    return false;
  const bool dump = request.header.nlmsg_flags & NLM_F_DUMP;
  alignas(nlmsghdr) std::array<char, 32 << 10> buffer;
  for (;;) {
    sockaddr_nl sender{};
    socklen_t sender_length = sizeof sender;
    const ssize_t got = ::recvfrom(netlink, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (sender.nl_family != AF_NETLINK || sender.nl_pid != 0) continue;
    const AnswerPart part = walk_diag_answer({buffer.data(), static_cast<size_t>(got)},
                                             request.header.nlmsg_seq, dump, each);
    if (part != AnswerPart::More) return part == AnswerPart::Done;
  }
}

Request request_for(uint8_t family, uint32_t sequence) {
  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = sequence;
  request.request.sdiag_family = family;
  request.request.sdiag_protocol = IPPROTO_TCP;
  request.request.idiag_states = kHeldStates;
  return request;
}

}  // namespace

SocketDiag::~SocketDiag() {
  if (netlink_ >= 0) ::close(netlink_);
}

bool SocketDiag::open() {
  if (netlink_ < 0) netlink_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  return netlink_ >= 0;
}

std::unordered_map<uint64_t, TcpSocketKey> SocketDiag::find(
    const std::unordered_set<uint64_t>& wanted, TcpTables tables) {
  std::unordered_map<uint64_t, TcpSocketKey> found;
  if (wanted.empty() || !open()) return found;
  for (const uint8_t family : {uint8_t{AF_INET}, uint8_t{AF_INET6}}) {
    if (!(family == AF_INET ? tables.v4 : tables.v6) || found.size() == wanted.size()) continue;
    Request request = request_for(family, ++sequence_);
    request.header.nlmsg_flags |= NLM_F_DUMP;
    // Without the sockets' figures: filling them for every socket of the machine is most of
    // what a read of the table costs.
    ask(netlink_, request, [&](const inet_diag_msg& socket, unsigned) {
      if (wanted.contains(socket.idiag_inode))
        found[socket.idiag_inode] = TcpSocketKey{socket.idiag_family, socket.id};
    });
  }
  return found;
}

std::optional<uint64_t> SocketDiag::bytes(const TcpSocketKey& key, uint64_t inode) {
  if (!open()) return std::nullopt;
  Request request = request_for(key.family, ++sequence_);
  request.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
  request.request.id = key.id;
  std::optional<uint64_t> bytes;
  // A socket closed since is not found, and one opened under the same addresses since has
  // another cookie, which the kernel refuses.
  ask(netlink_, request, [&](const inet_diag_msg& socket, unsigned attributes_length) {
    if (socket.idiag_inode == inode) bytes = diag_socket_bytes(socket, attributes_length);
  });
  return bytes;
}

// The netlink macros step past a message or attribute by its aligned length, which, for the
// last one of a read whose length is not aligned, goes beyond the end of what was read (and
// wraps the unsigned count that is left). The walks here step no further than the bytes there.

AnswerPart walk_diag_answer(std::span<const char> received, uint32_t sequence, bool dump,
                            const DiagSocketVisitor& each) {
  for (size_t at = 0; received.size() - at >= sizeof(nlmsghdr);) {
    const auto* message = reinterpret_cast<const nlmsghdr*>(received.data() + at);
    const size_t length = message->nlmsg_len;
    if (length < sizeof(nlmsghdr) || length > received.size() - at) break;
    at += std::min<size_t>(NLMSG_ALIGN(length), received.size() - at);
    // What is left of an answer to an earlier request given up.
    if (message->nlmsg_seq != sequence) continue;
    if (message->nlmsg_type == NLMSG_DONE) return AnswerPart::Done;
    if (message->nlmsg_type == NLMSG_ERROR) return AnswerPart::Failed;
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || length < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      continue;
    each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)),
         static_cast<unsigned>(length - NLMSG_LENGTH(sizeof(inet_diag_msg))));
    if (!dump) return AnswerPart::Done;
  }
  return AnswerPart::More;
}

std::optional<uint64_t> diag_socket_bytes(const inet_diag_msg& socket, unsigned attributes_length) {
  std::optional<uint64_t> bytes;
  const char* attributes = reinterpret_cast<const char*>(&socket + 1);
  for (size_t at = 0; attributes_length - at >= sizeof(rtattr);) {
    const auto* attribute = reinterpret_cast<const rtattr*>(attributes + at);
    const size_t length = attribute->rta_len;
    if (length < sizeof(rtattr) || length > attributes_length - at) break;
    at += std::min<size_t>(RTA_ALIGN(length), attributes_length - at);
    if (attribute->rta_type == INET_DIAG_INFO) bytes = info_bytes(attribute);
  }
  return bytes;
}

}  // namespace zanbrel
