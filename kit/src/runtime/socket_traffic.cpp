#include "kit/src/runtime/socket_traffic.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace zanbrel {

namespace {

static_assert(sizeof(inet_diag_sockid) == 48);

// TCP states as the diagnostics' state mask numbers them. Listening sockets move no bytes, and
// the kernel's stand-ins for connections in TIME_WAIT or half-opened (NEW_SYN_RECV) belong to no
// descriptor.
constexpr uint32_t kListen = 10;
constexpr uint32_t kTimeWait = 6;
constexpr uint32_t kNewSynRecv = 12;
constexpr uint32_t kHeldStates = ~((1u << kListen) | (1u << kTimeWait) | (1u << kNewSynRecv));

// A socket as one diagnostics message describes it.
struct Seen {
  uint8_t family = 0;
  uint32_t inode = 0;
  const inet_diag_sockid* id = nullptr;
  uint64_t bytes = 0;
};

// Received plus acknowledged bytes from the message's INET_DIAG_INFO, or 0 when the kernel's
// struct tcp_info is too old to hold them.
uint64_t info_bytes(const nlmsghdr& header, const inet_diag_msg& message) {
  int length = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(sizeof message));
  auto* attribute = reinterpret_cast<const rtattr*>(&message + 1);
  for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type != INET_DIAG_INFO) continue;
    tcp_info info{};
    const size_t have = RTA_PAYLOAD(attribute);
    if (have < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
    std::memcpy(&info, RTA_DATA(attribute), std::min(have, sizeof info));
    return info.tcpi_bytes_received + info.tcpi_bytes_acked;
  }
  return 0;
}

// A netlink socket to the kernel's socket diagnostics, open for one look.
class Diagnostics {
 public:
  Diagnostics() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    // The kernel answers at once; the time-out only keeps a broken answer from holding the
    // thread that looks.
    const timeval limit{1, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Diagnostics() {
    if (fd_ >= 0) ::close(fd_);
  }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  bool usable() const { return fd_ >= 0; }

  // Every TCP socket of `family` that a descriptor can hold.
  bool dump(uint8_t family, const std::function<void(const Seen&)>& each) {
    return exchange(family, nullptr, each);
  }
  // The socket with this id, when it is still there.
  std::optional<uint64_t> ask(uint8_t family, const inet_diag_sockid& id) {
    std::optional<uint64_t> bytes;
    exchange(family, &id, [&](const Seen& seen) { bytes = seen.bytes; });
    return bytes;
  }

 private:
  // Sends one request (a dump without `id`) and hands each socket in the answer to `each`.
  // False when the answer is an error or cannot be read.
  bool exchange(uint8_t family, const inet_diag_sockid* id,
                const std::function<void(const Seen&)>& each) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (id ? 0 : NLM_F_DUMP);
    message.header.nlmsg_seq = ++sequence_;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    message.request.idiag_states = id ? ~0u : kHeldStates;
    if (id) message.request.id = *id;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message))
      return false;
    for (;;) {
      ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size() * sizeof buffer_[0], 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      auto* header = reinterpret_cast<nlmsghdr*>(buffer_.data());
      for (; NLMSG_OK(header, got); header = NLMSG_NEXT(header, got)) {
        if (header->nlmsg_seq != sequence_) continue;  // the rest of an earlier, broken answer
        if (header->nlmsg_type == NLMSG_DONE) return true;
        if (header->nlmsg_type == NLMSG_ERROR) return false;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
          continue;
        const auto& socket = *static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        each(
            Seen{socket.idiag_family, socket.idiag_inode, &socket.id, info_bytes(*header, socket)});
        // The answer to a question about one socket is that one message.
        if (!(header->nlmsg_flags & NLM_F_MULTI)) return true;
      }
    }
  }

  int fd_;
  uint32_t sequence_ = 0;
  // Dumps come in messages of up to 32 KiB.
  std::vector<uint32_t> buffer_ = std::vector<uint32_t>(16 << 10);
};

}  // namespace

void SocketTraffic::count(Found& socket, uint64_t bytes) {
  // A figure below the last one would be a new socket under the same inode.
  total_ += bytes >= socket.bytes ? bytes - socket.bytes : bytes;
  socket.bytes = bytes;
}

uint64_t SocketTraffic::look(std::span<const uint64_t> inodes, Clock::time_point now) {
  auto held = [&](uint64_t inode) { return std::ranges::find(inodes, inode) != inodes.end(); };
  // Sockets no longer held are forgotten, so that their inodes can name new ones.
  std::erase_if(found_, [&](const auto& entry) { return !held(entry.first); });
  std::erase_if(unfound_, [&](uint64_t inode) { return !held(inode); });
  if (inodes.empty()) return total_;
  Diagnostics diagnostics;
  if (!diagnostics.usable()) return total_;

  std::vector<uint64_t> gone;
  for (auto& [inode, socket] : found_) {
    inet_diag_sockid id;
    std::memcpy(&id, socket.id.data(), sizeof id);
    if (std::optional<uint64_t> bytes = diagnostics.ask(socket.family, id)) {
      count(socket, *bytes);
    } else {
      gone.push_back(inode);  // closed, though still held
    }
  }
  for (uint64_t inode : gone) {
    found_.erase(inode);
    unfound_.insert(inode);
  }

  std::unordered_set<uint64_t> wanted;
  bool fresh = false;
  for (uint64_t inode : inodes) {
    if (found_.contains(inode)) continue;
    wanted.insert(inode);
    fresh = fresh || !unfound_.contains(inode);
  }
  if (wanted.empty() || (!fresh && last_dump_ && now - *last_dump_ < kRedumpEvery)) return total_;
  last_dump_ = now;
  for (uint8_t family : {AF_INET, AF_INET6}) {
    diagnostics.dump(family, [&](const Seen& seen) {
      if (!wanted.erase(seen.inode)) return;
      Found& socket = found_[seen.inode];
      socket.family = seen.family;
      std::memcpy(socket.id.data(), seen.id, sizeof *seen.id);
      count(socket, seen.bytes);
    });
  }
  unfound_ = std::move(wanted);
  return total_;
}

}  // namespace zanbrel
