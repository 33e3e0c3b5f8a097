// A small HTTP/1.1 server on 127.0.0.1 for the network tests: one thread answers one connection
// at a time with what the test's handler returns, and records each request it read. It closes
// each connection after one answer unless made with keep_alive, when it counts connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zanbrel::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;                          // as on the request line
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct CannedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // Sends the head and then waits this long before the body (a stalled server).
  std::chrono::milliseconds stall{};
  // Without a Content-Length header the body ends where the connection closes.
  bool sized = true;
};

// A socket listening on 127.0.0.1 at a port of the kernel's choice, given in `address`.
inline int listen_on_loopback(int backlog, sockaddr_in& address) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, backlog);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  return listener;
}

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;

  explicit LoopbackHttpServer(Handler handler, bool keep_alive = false)
      : handler_(std::move(handler)), keep_alive_(keep_alive) {
    sockaddr_in address;
    listener_ = listen_on_loopback(16, address);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      while (answer(client) && keep_alive_ && !stop_) {
      }
      ::close(client);
    }
  }

  // Reads one request and answers it; false when the connection ended first.
  bool answer(int client) {
    std::string data;
    char buffer[4096];
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == data.npos) {
      // A kept connection may stay idle until the server stops.
      pollfd peer{client, POLLIN, 0};
      if (::poll(&peer, 1, 50) == 0) {
        if (stop_) return false;
        continue;
      }
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
    ReceivedRequest request;
    const std::string head = data.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    while (line_end != head.npos) {
      const size_t next = head.find("\r\n", line_end + 2);
      const std::string line =
          head.substr(line_end + 2, next == head.npos ? head.npos : next - line_end - 2);
      const size_t colon = line.find(':');
      if (colon != line.npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      line_end = next;
    }
    const size_t length = request.headers.contains("content-length")
                              ? std::stoul(request.headers["content-length"])
                              : 0;
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const CannedResponse response = handler_(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Answer\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    if (response.sized) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += keep_alive_ ? "\r\n" : "Connection: close\r\n\r\n";
    send_all(client, out);
    // A stall ends early when the client hangs up, so the next request is not kept waiting.
    const auto until = std::chrono::steady_clock::now() + response.stall;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      pollfd peer{client, POLLIN, 0};
      if (::poll(&peer, 1, 10) > 0 && ::recv(client, buffer, sizeof buffer, MSG_PEEK) <= 0) {
        return false;
      }
    }
    send_all(client, response.body);
    return true;
  }

  static void send_all(int client, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  Handler handler_;
  bool keep_alive_ = false;
  std::atomic<int> connections_{0};
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace zanbrel::testing
