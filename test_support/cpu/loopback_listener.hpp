// Test helper: a TCP socket listening on the loopback, at a port the system picks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zanbrel {

class LoopbackListener {
 public:
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    auto* any = reinterpret_cast<sockaddr*>(&address_);
    if (fd_ >= 0 && (::bind(fd_, any, length) != 0 || ::listen(fd_, 8) != 0 ||
                     ::getsockname(fd_, any, &length) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // -1 when it could not be set up.
  int fd() const { return fd_; }
  uint16_t port() const { return ntohs(address_.sin_port); }
  // Connects `socket` to it.
  bool connect(int socket) const {
    return fd_ >= 0 &&
           ::connect(socket, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0;
  }

 private:
  int fd_;
  sockaddr_in address_{};
};

}  // namespace zanbrel
