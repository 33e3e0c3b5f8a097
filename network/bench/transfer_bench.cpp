// Prints how long a pool task waits on the runtime's I/O thread while a large HTTP body arrives
// over loopback: registering a timer, a 1 ms sleep and a wait for a ready descriptor, each timed
// from the task, first with the I/O thread idle, then during the transfer. Figures only.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/fd_wait.hpp"
#include "kit/src/runtime/reactor.hpp"
#include "kit/src/runtime/runtime.hpp"
#include "network/src/http_client.hpp"
#include "network/tests/loopback_http_server.hpp"

namespace zanbrel::network {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kBodyBytes = size_t{256} << 20;

struct Samples {
  std::vector<double> registration_us;  // the call that hands a timer to the I/O thread
  std::vector<double> sleep_late_us;    // a 1 ms sleep: how much later than 1 ms it ended
  std::vector<double> fd_wait_us;       // a wait for a descriptor that is ready already
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One round of the three waits; false when the runtime failed.
Task<bool> probe_once(detail::Reactor* reactor, int ready_fd, Samples* samples) {
  // A timer whose completion resumes nothing, so that only the call is timed.
  Completion<bool> ignored(std::make_shared<detail::CallbackState<bool>>());
  auto start = Clock::now();
  reactor->add_timer(start + 1ms, std::move(ignored));
  samples->registration_us.push_back(micros(Clock::now() - start));

  start = Clock::now();
  if (!co_await sleep_for(1ms)) co_return false;
  samples->sleep_late_us.push_back(micros(Clock::now() - start - 1ms));

  start = Clock::now();
  Result<short> seen = co_await wait_for_fd(ready_fd, POLLOUT, Clock::now() + 5s);
  if (!seen || *seen == 0) co_return false;
  samples->fd_wait_us.push_back(micros(Clock::now() - start));
  co_return true;
}

Task<Result<Samples>> probe_until(const std::atomic<bool>* stop, int ready_fd, long at_most) {
  detail::Reactor* reactor = ZB_CO_TRY(detail::Reactor::shared());
  Samples samples;
  for (long i = 0; i < at_most && !*stop; ++i) {
    if (!co_await probe_once(reactor, ready_fd, &samples)) co_return internal_error("probe failed");
  }
  co_return samples;
}

Task<Result<size_t>> fetch(std::string url, std::atomic<bool>* done) {
  // A named exchange: GCC 12 mishandles temporaries inside a co_await expression.
  HttpExchange exchange{HttpMethod::Get, std::move(url), {}, std::nullopt, std::nullopt};
  Result<HttpResponse> answer = co_await HttpClient::shared().send(std::move(exchange));
  *done = true;
  if (!answer) co_return std::unexpected(std::move(answer).error());
  co_return answer->body.size();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void report(const char* phase, const char* what, const std::vector<double>& values) {
  std::printf("%-26s %-30s n=%-6zu median %9.1f us  p99 %9.1f us  max %9.1f us\n", phase, what,
              values.size(), percentile(values, 0.5), percentile(values, 0.99),
              percentile(values, 1.0));
}

void report_all(const char* phase, const Samples& s) {
  report(phase, "timer registration", s.registration_us);
  report(phase, "1 ms sleep, late by", s.sleep_late_us);
  report(phase, "wait for a ready descriptor", s.fd_wait_us);
}

template <class T>
Task<Awaited<T>> joined(JoinHandle<T> handle) {
  co_return co_await std::move(handle);
}

int run() {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return 1;
  const int writable = pipe_ends[1];
  auto pool = ThreadPool::create(2);
  if (!pool) return 1;

  const std::atomic<bool> never{false};
  Result<Samples> idle = block_on(probe_until(&never, writable, 2000));
  if (!idle) return 1;
  report_all("I/O thread idle", *idle);

  const std::string body(kBodyBytes, 'x');
  testing::LoopbackHttpServer server([&body](const testing::ReceivedRequest&) {
    return testing::CannedResponse{200, {}, body};
  });
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  auto transfer = spawn(**pool, fetch(server.url("/big"), &done));
  if (!transfer) return 1;
  auto probing = spawn(**pool, probe_until(&done, writable, 1'000'000));
  if (!probing) return 1;
  Result<size_t> received = block_on(joined(std::move(*transfer)));
  const auto elapsed = Clock::now() - start;
  Result<Samples> busy = block_on(joined(std::move(*probing)));
  if (!received || !busy) return 1;
  std::printf("body of %zu MiB received in %.0f ms\n", *received >> 20,
              std::chrono::duration<double, std::milli>(elapsed).count());
  report_all("while the body arrives", *busy);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  return 0;
}

}  // namespace
}  // namespace zanbrel::network

int main() { return zanbrel::network::run(); }
