/*
 * Suspends a task until a deadline by registering a timer with the shared reactor, passing on any
 * error from getting the reactor or from the timer's completion.
 */
#include "kit/src/runtime/sleep.hpp"

#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/reactor.hpp"

namespace zanbrel {

Task<Result<void>> sleep_until(std::chrono::steady_clock::time_point when) {
  detail::Reactor* reactor = ZB_CO_TRY(detail::Reactor::shared());
  Result<bool> woken = co_await await_callback<bool>(
      [reactor, when](Completion<bool> done) { reactor->add_timer(when, std::move(done)); });
  if (!woken) co_return std::unexpected(std::move(woken).error());
  co_return Result<void>{};
}

Task<Result<void>> sleep_for(std::chrono::milliseconds duration) {
  // sleep_for is not a coroutine, so the deadline is fixed when it is called: 500 ms means now
  // plus 500 ms, however late the returned task starts.
  return sleep_until(std::chrono::steady_clock::now() + duration);
}

}  // namespace zanbrel
