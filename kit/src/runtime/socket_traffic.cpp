#include "kit/src/runtime/socket_traffic.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zanbrel {

namespace {

// A descriptor of the host's that closes with its scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int copy_descriptor(int pidfd, int fd) {
  return static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
}

}  // namespace

SocketTraffic::Read SocketTraffic::read(int pidfd, const HeldSocket& socket) {
  const OwnedFd copy(copy_descriptor(pidfd, socket.fd));
  if (copy.get() < 0) {
    // Closed since the list was read, or the process has gone.
    if (errno == EBADF || errno == ESRCH) return Read::Skipped;
    return Read::Refused;
  }
  struct stat status {};
  // The descriptor now names another socket or file: the listed socket was closed.
  if (::fstat(copy.get(), &status) != 0 || status.st_ino != socket.inode) return Read::Skipped;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(copy.get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
    if (errno != ENOPROTOOPT && errno != EOPNOTSUPP) return Read::Refused;
    not_tcp_.insert(socket.inode);
    return Read::Skipped;
  }
  // A kernel whose struct tcp_info is too old to hold the byte counts counts nothing.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
    return Read::Skipped;
  count(socket.inode, info.tcpi_bytes_received + info.tcpi_bytes_acked);
  return Read::Counted;
}

void SocketTraffic::count(uint64_t inode, uint64_t bytes) {
  const auto last = bytes_.try_emplace(inode, 0).first;
  // A figure below the last one is a new socket under the same inode.
  total_ += bytes >= last->second ? bytes - last->second : bytes;
  last->second = bytes;
}

void SocketTraffic::read_from_tables(std::span<const HeldSocket> refused,
                                     std::unordered_set<uint64_t>& read) {
  ++look_;
  std::unordered_set<uint64_t> wanted;
  TcpTables tables;
  for (const HeldSocket& socket : refused) {
    if (read.contains(socket.inode) || not_tcp_.contains(socket.inode)) continue;
    // A socket found before is asked for by its addresses.
    if (const auto key = keys_.find(socket.inode); key != keys_.end()) {
      if (const std::optional<uint64_t> bytes = diag_.bytes(key->second, socket.inode)) {
        count(socket.inode, *bytes);
        read.insert(socket.inode);
        continue;
      }
      keys_.erase(key);  // closed, or taken out of the table meanwhile
    }
    auto known = in_v6_.find(socket.inode);
    if (known == in_v6_.end()) {
      // The protocol's name, through the process's descriptor list as the socket was found: a
      // table is read only for a TCP socket, and only the one it is in.
      const std::string link =
          "/proc/" + std::to_string(socket.pid) + "/fd/" + std::to_string(socket.fd);
      struct stat status {};
      char name[32] = {};
      if (::stat(link.c_str(), &status) != 0 || status.st_ino != socket.inode) continue;
      const ssize_t length =
          ::getxattr(link.c_str(), "system.sockprotoname", name, sizeof name - 1);
      const std::string_view protocol(name, length > 0 ? std::strlen(name) : 0);
      if (protocol == "TCP" || protocol == "TCPv6") {
        known = in_v6_.emplace(socket.inode, protocol == "TCPv6").first;
      } else if (length > 0) {
        not_tcp_.insert(socket.inode);
        continue;
      }
    }
    // One not found at the last read of the table (not connected yet, say) is looked for
    // again less and less often, so that it does not cost a read at every look.
    if (const auto missed = misses_.find(socket.inode);
        missed != misses_.end() && missed->second.next_look > look_)
      continue;
    wanted.insert(socket.inode);
    // Not known: it may be in either table.
    tables.v4 |= known == in_v6_.end() || !known->second;
    tables.v6 |= known == in_v6_.end() || known->second;
  }
  if (wanted.empty()) return;
  const std::unordered_map<uint64_t, TcpSocketKey> found = diag_.find(wanted, tables);
  for (const uint64_t inode : wanted) {
    const auto key = found.find(inode);
    std::optional<uint64_t> bytes;
    if (key != found.end()) bytes = diag_.bytes(key->second, inode);
    if (!bytes) {
      Miss& miss = misses_[inode];
      miss.wait = std::min<uint64_t>(std::max<uint64_t>(2 * miss.wait, 1), kMostMissedLooks);
      miss.next_look = look_ + miss.wait;
      continue;
    }
    misses_.erase(inode);
    keys_.emplace(inode, key->second);
    count(inode, *bytes);
    read.insert(inode);
  }
}

uint64_t SocketTraffic::look(std::span<const HeldSocket> held) {
  std::unordered_set<uint64_t> held_now;
  std::unordered_set<uint64_t> read_now;
  std::vector<HeldSocket> refused;
  // The sockets come process by process: one pidfd serves all of a process's.
  std::optional<OwnedFd> pidfd;
  pid_t pidfd_of = 0;
  int pidfd_error = 0;
  for (const HeldSocket& socket : held) {
    held_now.insert(socket.inode);
    if (read_now.contains(socket.inode) || not_tcp_.contains(socket.inode)) continue;
    if (!pidfd || pidfd_of != socket.pid) {
      pidfd.emplace(open_pidfd(socket.pid));
      pidfd_error = errno;
      pidfd_of = socket.pid;
    }
    if (pidfd->get() < 0) {
      if (pidfd_error != ESRCH) refused.push_back(socket);  // else the process has gone
      continue;
    }
    const Read result = read(pidfd->get(), socket);
    if (result == Read::Refused) refused.push_back(socket);
    if (result == Read::Counted) read_now.insert(socket.inode);
  }
  if (!refused.empty()) read_from_tables(refused, read_now);
  // Sockets no longer held are forgotten, so that their inodes can name new ones.
  std::erase_if(bytes_, [&](const auto& entry) { return !held_now.contains(entry.first); });
  std::erase_if(not_tcp_, [&](uint64_t inode) { return !held_now.contains(inode); });
  std::erase_if(in_v6_, [&](const auto& entry) { return !held_now.contains(entry.first); });
  std::erase_if(keys_, [&](const auto& entry) { return !held_now.contains(entry.first); });
  std::erase_if(misses_, [&](const auto& entry) { return !held_now.contains(entry.first); });
  return total_;
}

}  // namespace zanbrel
