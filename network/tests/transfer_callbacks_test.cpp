// What libcurl's callbacks do on the runtime's I/O thread, seen through two seams of this test
// program: large allocations on the I/O thread go through a hook (it may throw bad_alloc, or
// hold the thread mid-body), and libcurl's string copies refuse one marked header.
//   - A body grows without the reactor's lock: other threads register timers and waits while
//     the I/O thread is held inside it, and it is reserved once from its Content-Length.
//   - A failed allocation in a callback fails that transfer with a clear text; the process and
//     the other transfers go on.
//   - A header libcurl cannot copy fails the request before anything is sent.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <new>

#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/fd_wait.hpp"
#include "kit/src/runtime/reactor.hpp"
#include "kit/src/runtime/sleep.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/thread_pool.hpp"
#include "network/src/http_client.hpp"
#include "network/tests/loopback_http_server.hpp"

namespace {

// At least this much in one allocation counts as a body's.
constexpr size_t kLargeAllocation = size_t{32} << 20;
thread_local std::function<void(size_t)>* large_allocation_hook = nullptr;

// Only the I/O thread ever copies this header's line, and it is refused.
constexpr const char* kRefusedHeader = "X-Not-Copied";

char* curl_strdup_refusing_marked(const char* text) {
  if (std::strstr(text, kRefusedHeader)) return nullptr;
  return ::strdup(text);
}

// Before anything else of libcurl: later global initialisations keep these allocators.
const bool curl_allocators_set = [] {
  return curl_global_init_mem(CURL_GLOBAL_DEFAULT, ::malloc, ::free, ::realloc,
                              curl_strdup_refusing_marked, ::calloc) == CURLE_OK;
}();

}  // namespace

// The replacement pair allocates with malloc and frees with free, which GCC cannot tell once it
// inlines them into code that uses new and delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (size >= kLargeAllocation && large_allocation_hook) (*large_allocation_hook)(size);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zanbrel::network {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using Clock = std::chrono::steady_clock;

constexpr size_t kBodyBytes = size_t{40} << 20;

// Installs `hook` for the large allocations of the I/O thread while it lives.
class IoThreadHook {
 public:
  explicit IoThreadHook(std::function<void(size_t)> hook) : hook_(std::move(hook)) { set(&hook_); }
  ~IoThreadHook() { set(nullptr); }

 private:
  static void set(std::function<void(size_t)>* hook) {
    detail::Reactor* reactor = *detail::Reactor::shared();
    std::promise<void> done;
    reactor->post([&] {
      large_allocation_hook = hook;
      done.set_value();
    });
    done.get_future().wait();
  }
  std::function<void(size_t)> hook_;
};

template <class T>
Task<Awaited<T>> joined(JoinHandle<T> handle) {
  co_return co_await std::move(handle);
}

Task<Result<std::string>> fetch_text(std::string url) {
  HttpExchange exchange{HttpMethod::Get, std::move(url), {}, std::nullopt, std::nullopt};
  Result<HttpResponse> answer = co_await HttpClient::shared().send(std::move(exchange));
  if (!answer) co_return "error: " + answer.error().message();
  co_return std::string(answer->body.begin(), answer->body.end());
}

// A latch with a time limit, so that a fault shows as a failure rather than a hang.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, 10s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class TransferCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(curl_allocators_set); }

  LoopbackHttpServer big{[](const ReceivedRequest& r) {
    const bool sized = r.target.starts_with("/sized");
    return CannedResponse{200, {}, std::string(kBodyBytes, 'b'), {}, sized};
  }};
  LoopbackHttpServer small{[](const ReceivedRequest&) { return CannedResponse{200, {}, "meow"}; }};
};

Task<Result<short>> wait_for_room(int fd) {
  Result<short> seen = co_await wait_for_fd(fd, POLLOUT, Clock::now() + 10s);
  co_return seen;
}

Task<Result<void>> sleep_briefly() {
  Result<void> slept = co_await sleep_for(1ms);
  co_return slept;
}

Task<void> open_latch(Latch* latch) {
  latch->open();
  co_return;
}

TEST_F(TransferCallbacksTest, TimersAndWaitsAreRegisteredWhileABodyGrows) {
  // The I/O thread is held inside the body's allocation until another thread has registered a
  // timer, and a one-worker pool has run a task that waits for a descriptor, one that sleeps
  // and then a third (it runs them in order, each of the first two up to its registration).
  // Were the reactor's lock held there, the registrations would wait for it and the latches
  // would time out.
  Latch body_growing, timer_registered, worker_free;
  bool registrations_in_time = false;
  std::vector<size_t> allocations;
  IoThreadHook hook([&](size_t size) {
    allocations.push_back(size);
    if (allocations.size() > 1) return;
    body_growing.open();
    registrations_in_time = timer_registered.wait() && worker_free.wait();
  });
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  auto transfer = spawn(**pool, fetch_text(big.url("/sized")));
  ASSERT_TRUE(transfer);
  ASSERT_TRUE(body_growing.wait());

  detail::Reactor* reactor = *detail::Reactor::shared();
  std::promise<void> fired;
  reactor->add_timer(Clock::now(), [&fired] { fired.set_value(); });
  timer_registered.open();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto waiting = spawn(**pool, wait_for_room(ends[1]));
  auto sleeping = spawn(**pool, sleep_briefly());
  ASSERT_TRUE(waiting && sleeping);
  ASSERT_TRUE(spawn_detached(**pool, open_latch(&worker_free)));

  Result<std::string> body = block_on(joined(std::move(*transfer)));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), kBodyBytes) << body->substr(0, 200);
  EXPECT_TRUE(registrations_in_time);
  EXPECT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
  Result<short> seen = block_on(joined(std::move(*waiting)));
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_EQ(*seen, POLLOUT);
  EXPECT_TRUE(block_on(joined(std::move(*sleeping))));
  // Reserved once from its Content-Length: never grown by copies.
  EXPECT_EQ(allocations, std::vector<size_t>{kBodyBytes});
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(TransferCallbacksTest, AFailedAllocationFailsOnlyItsOwnTransfer) {
  IoThreadHook hook([](size_t) { throw std::bad_alloc(); });
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  // Reserved from the Content-Length, or grown chunk by chunk when there is none.
  for (const char* path : {"/sized", "/unsized"}) {
    const std::string url = big.url(path);
    auto failing = spawn(**pool, fetch_text(url));
    auto other = spawn(**pool, fetch_text(small.url("/cat")));
    ASSERT_TRUE(failing && other);
    EXPECT_EQ(block_on(joined(std::move(*failing))),
              "error: Internal error: the HTTP client ran out of memory while receiving the body "
              "of " +
                  url)
        << path;
    EXPECT_EQ(block_on(joined(std::move(*other))), "meow") << path;
  }
}

TEST_F(TransferCallbacksTest, AHeaderThatCannotBeCopiedFailsTheRequestUnsent) {
  const std::string url = small.url("/cat");
  HttpExchange exchange{HttpMethod::Get, url, {{kRefusedHeader, "1"}}, std::nullopt, std::nullopt};
  Result<HttpResponse> refused = block_on(HttpClient::shared().send(std::move(exchange)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Internal error: the HTTP client ran out of memory while adding the headers of " + url);
  EXPECT_TRUE(small.requests().empty());
  EXPECT_EQ(block_on(fetch_text(url)), "meow");
}

}  // namespace
}  // namespace zanbrel::network
