#include "network/src/transfer_service.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/src/runtime/reactor.hpp"
#include "network/src/curl_transfer.hpp"

namespace zanbrel::network::detail {

namespace {

using zanbrel::detail::Deferred;
using zanbrel::detail::Reactor;
using zanbrel::detail::run_all;

short poll_events(int what) {
  short events = 0;
  if (what & CURL_POLL_IN) events |= POLLIN;
  if (what & CURL_POLL_OUT) events |= POLLOUT;
  return events;
}

int select_mask(short revents) {
  int mask = 0;
  // A hang-up is read as such: libcurl sees the end of the stream when it reads.
  if (revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
  if (revents & POLLOUT) mask |= CURL_CSELECT_OUT;
  if (revents & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
  return mask;
}

// Hands the outcome to the transfer's awaiter once the reactor's lock is let go; the transfer
// itself (its easy handle, out of the multi handle by now) goes with the caller's pointer.
void complete(Transfer& t, HttpOutcome outcome, Deferred& deferred) {
  deferred.push_back([done = std::move(t.done), outcome = std::move(outcome)]() mutable {
    done(std::move(outcome));
  });
}

// The multi handle as a source of the reactor. Its state is guarded by the reactor's mutex.
class TransferSource final : public zanbrel::detail::ReactorSource {
 public:
  TransferSource() : multi_(curl_multi_init()) {
    if (!multi_) return;
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferSource::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferSource::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  bool usable() const { return multi_ != nullptr; }

  // Caller holds the lock; the transfer is added to the multi handle on the next turn.
  void queue(std::unique_ptr<Transfer> t) { queued_.push_back(std::move(t)); }

  // Caller holds the lock.
  void cancel(const HttpClient* owner, const std::string& why, Deferred& deferred) {
    std::erase_if(queued_, [&](std::unique_ptr<Transfer>& t) {
      if (t->owner != owner) return false;
      complete(*t, client_failure(why), deferred);
      return true;
    });
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->second->owner != owner) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(multi_, it->first);
      complete(*it->second, client_failure(why), deferred);
      it = running_.erase(it);
    }
  }

  void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& wake_by) override {
    for (const auto& [fd, what] : sockets_) fds.push_back(pollfd{fd, poll_events(what), 0});
    std::optional<Clock::time_point> due = timer_;
    if (!queued_.empty()) due = Clock::now();
    if (due && (!wake_by || *due < *wake_by)) wake_by = due;
  }

  void dispatch(std::span<const pollfd> polled, Deferred& deferred) override {
    start_queued(deferred);
    int running = 0;
    for (const pollfd& p : polled)
      if (p.revents) curl_multi_socket_action(multi_, p.fd, select_mask(p.revents), &running);
    if (timer_ && Clock::now() >= *timer_) {
      // libcurl sets a new time from inside the call when it wants one.
      timer_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    finish_ended(deferred);
  }

 private:
  static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto& sockets = static_cast<TransferSource*>(self)->sockets_;
    if (what == CURL_POLL_REMOVE) {
      sockets.erase(fd);
    } else {
      sockets[fd] = what;
    }
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) {
    auto& timer = static_cast<TransferSource*>(self)->timer_;
    if (timeout_ms < 0) {
      timer.reset();
    } else {
      timer = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
  }

  void start_queued(Deferred& deferred) {
    for (std::unique_ptr<Transfer>& t : std::exchange(queued_, {})) {
      if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
        complete(*t, client_failure("the HTTP client could not start a transfer"), deferred);
        continue;
      }
      CURL* easy = t->easy;
      running_.emplace(easy, std::move(t));
    }
  }

  void finish_ended(Deferred& deferred) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message is gone once its handle leaves the multi handle.
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      auto found = running_.find(easy);
      if (found == running_.end()) continue;
      std::unique_ptr<Transfer> t = std::move(found->second);
      running_.erase(found);
      curl_multi_remove_handle(multi_, easy);
      complete(*t, outcome_of(*t, code), deferred);
    }
  }

  CURLM* multi_;
  // The sockets libcurl asked to be watched, with what for (CURL_POLL_IN, _OUT or _INOUT).
  std::map<curl_socket_t, int> sockets_;
  // When libcurl wants to look at its transfers again whatever the sockets do.
  std::optional<Clock::time_point> timer_;
  std::vector<std::unique_ptr<Transfer>> queued_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
};

struct Service {
  Reactor* reactor;
  TransferSource* source;
};

// True once the source is adopted: a client that goes before then has nothing to cancel.
std::atomic<bool> adopted{false};

// The reactor with the transfers' source adopted on first use.
Result<Service> service() {
  Reactor* reactor = ZB_TRY(Reactor::shared());
  static TransferSource* source = [reactor] {
    ensure_curl_initialised();
    auto& made = static_cast<TransferSource&>(reactor->adopt(std::make_unique<TransferSource>()));
    adopted = true;
    return &made;
  }();
  return Service{reactor, source};
}

}  // namespace

void start_transfer(std::unique_ptr<Transfer> transfer) {
  Result<Service> s = service();
  if (!s || !s->source->usable()) {
    const std::string why = s ? "the HTTP client could not start a transfer" : s.error().message();
    transfer->done(client_failure(why));
    return;
  }
  {
    std::lock_guard lock(s->reactor->mutex);
    s->source->queue(std::move(transfer));
  }
  s->reactor->wake();
}

void cancel_transfers(const HttpClient* owner, const std::string& why) {
  if (!adopted) return;
  Result<Service> s = service();
  if (!s) return;
  Deferred deferred;
  {
    std::lock_guard lock(s->reactor->mutex);
    s->source->cancel(owner, why, deferred);
  }
  s->reactor->wake();
  run_all(deferred);
}

}  // namespace zanbrel::network::detail
