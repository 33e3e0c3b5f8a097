// Exchanges that end on one of the client's time limits: the failure says which one fired
// (connect, stall or the whole exchange) and carries that limit's figure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "kit/src/runtime/block_on.hpp"
#include "network/src/http_client.hpp"
#include "network/tests/loopback_http_server.hpp"

namespace zanbrel::network {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;

// A listener on 127.0.0.1 that accepts nothing and whose queue is full: the kernel drops every
// further connection request, so a connection to it is never made (nor refused).
class FullListener {
 public:
  FullListener() {
    listener_ = testing::listen_on_loopback(0, address_);
    // Connects until one connection stays unmade: from then on the queue is full.
    for (int i = 0; i < 16 && !full_; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0) continue;
      pollfd made{fd, POLLOUT, 0};
      full_ = errno == EINPROGRESS && ::poll(&made, 1, 300) == 0;
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  bool full() const { return full_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(ntohs(address_.sin_port)); }

 private:
  int listener_ = -1;
  sockaddr_in address_{};
  std::vector<int> fillers_;
  bool full_ = false;
};

HttpOutcome get(std::string url, const HttpLimits& limits) {
  Result<HttpOutcome> outcome = block_on(
      HttpClient::shared().attempt(HttpExchange{HttpMethod::Get, std::move(url), {}, {}, limits}));
  if (!outcome)
    return std::unexpected(HttpFailure{HttpFailureKind::Client, outcome.error().message()});
  return std::move(*outcome);
}

TEST(TimeLimitsTest, TheLimitThatFiredIsNamedWithItsFigure) {
  FullListener unreachable;
  ASSERT_TRUE(unreachable.full());
  // Sends its head at once and the body after 3 s.
  LoopbackHttpServer stalling([](const ReceivedRequest&) {
    return CannedResponse{200, {}, "late", 3000ms};
  });
  const std::string silent = stalling.url("/");

  struct Case {
    const char* what;
    std::string url;
    HttpLimits limits;
    HttpFailureKind kind;
    std::chrono::milliseconds figure;
  };
  const Case cases[] = {
      {"connect", unreachable.url(), HttpLimits{.connect_timeout = 300ms},
       HttpFailureKind::ConnectTimedOut, 300ms},
      // Both at once, as the inference clients set them: the connection was not made in time.
      {"connect as long as the whole", unreachable.url(),
       HttpLimits{
           .connect_timeout = 400ms, .low_speed_bytes_per_second = 0, .total_timeout = 400ms},
       HttpFailureKind::ConnectTimedOut, 400ms},
      {"whole shorter than connect", unreachable.url(),
       HttpLimits{.connect_timeout = 5s, .total_timeout = 300ms}, HttpFailureKind::TimedOut, 300ms},
      {"stall", silent, HttpLimits{.low_speed_time = 1s}, HttpFailureKind::Stalled, 1000ms},
      {"stall before the whole", silent, HttpLimits{.low_speed_time = 1s, .total_timeout = 2500ms},
       HttpFailureKind::Stalled, 1000ms},
      {"whole before the stall", silent, HttpLimits{.low_speed_time = 2s, .total_timeout = 500ms},
       HttpFailureKind::TimedOut, 500ms},
      {"whole without a stall limit", silent,
       HttpLimits{.low_speed_bytes_per_second = 0, .total_timeout = 500ms},
       HttpFailureKind::TimedOut, 500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpOutcome outcome = get(c.url, c.limits);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, c.kind) << outcome.error().text;
    EXPECT_EQ(outcome.error().time_limit, c.figure) << outcome.error().text;
  }
}

}  // namespace
}  // namespace zanbrel::network
