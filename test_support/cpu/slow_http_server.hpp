// Test helpers: HTTP servers on the loopback that hold a client up, one never answering, one
// sending a file slowly but steadily.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support/cpu/loopback_listener.hpp"

namespace zanbrel {

// A server that takes the connection and never answers: the kernel completes the handshake on a
// listening socket, so nothing need accept it.
class SilentServer {
 public:
  int listener() const { return listener_.fd(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }

 private:
  LoopbackListener listener_;
};

// A server that sends one file to every request, steadily but slowly: `chunk` bytes every
// `period`, with no ranges offered, so a reader that needs the file's end must read all of it.
class SlowServer {
 public:
  SlowServer(std::vector<uint8_t> body, size_t chunk, std::chrono::milliseconds period)
      : body_(std::move(body)), chunk_(chunk), period_(period) {
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~SlowServer() {
    thread_.request_stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return socket_.url(path); }

 private:
  static bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 50) == 1;
  }
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      if (!readable(socket_.listener())) continue;
      const int connection = ::accept4(socket_.listener(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (!stop.stop_requested() && request.find("\r\n\r\n") == std::string::npos) {
        if (!readable(connection)) continue;
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                               std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
      bool open = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      for (size_t at = 0; open && at < body_.size() && !stop.stop_requested(); at += chunk_) {
        std::this_thread::sleep_for(period_);
        const size_t size = std::min(chunk_, body_.size() - at);
        open = ::send(connection, body_.data() + at, size, MSG_NOSIGNAL) == ssize_t(size);
      }
      ::close(connection);
    }
  }

  std::vector<uint8_t> body_;
  size_t chunk_;
  std::chrono::milliseconds period_;
  SilentServer socket_;  // answered by the thread
  std::jthread thread_;
};

}  // namespace zanbrel
