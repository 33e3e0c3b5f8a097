#include "inference/src/pause.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kit/src/runtime/callback.hpp"

namespace zanbrel::inference {

namespace {

using Clock = std::chrono::steady_clock;

// Wakes each waiter at its time. The thread lives as long as the process: a waiter may be
// parked at any moment of its life, and joining it at exit would delay the exit for nothing.
class Timer {
 public:
  static Timer& instance() {
    static Timer* timer = new Timer();  // never destroyed, see above
    return *timer;
  }

  void add(Clock::time_point when, Completion<bool> done) {
    {
      std::lock_guard lock(mutex_);
      waiting_.emplace(when, std::move(done));
    }
    changed_.notify_one();
  }

 private:
  Timer() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (waiting_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const Clock::time_point next = waiting_.begin()->first;
      if (Clock::now() < next) {
        changed_.wait_until(lock, next);
        continue;
      }
      Completion<bool> done = std::move(waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
      lock.unlock();
      done(true);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, Completion<bool>> waiting_;
};

}  // namespace

Task<Result<void>> pause_for(std::chrono::milliseconds duration) {
  const Clock::time_point when = Clock::now() + duration;
  Result<bool> woken = co_await await_callback<bool>(
      [when](Completion<bool> done) { Timer::instance().add(when, std::move(done)); });
  if (!woken) co_return std::unexpected(std::move(woken).error());
  co_return Result<void>{};
}

}  // namespace zanbrel::inference
