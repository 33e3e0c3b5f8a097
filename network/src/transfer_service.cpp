#include "network/src/transfer_service.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/src/runtime/reactor.hpp"
#include "network/src/curl_transfer.hpp"

namespace zanbrel::network::detail {

namespace {

using zanbrel::detail::Reactor;
using zanbrel::detail::TimerId;
using zanbrel::detail::WatchId;
using Clock = Reactor::Clock;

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

// Hands the outcome to the transfer's awaiter; the transfer itself (its easy handle, out of the
// multi handle by now) goes with the caller's pointer.
void complete(Transfer& t, HttpOutcome outcome) { t.done(std::move(outcome)); }

// The multi handle and the transfers in it. Everything but construction runs on the I/O thread,
// which alone uses the multi handle, so nothing here needs a lock.
class TransferService {
 public:
  explicit TransferService(Reactor& reactor) : reactor_(reactor), multi_(curl_multi_init()) {
    if (!multi_) return;
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferService::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferService::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  bool usable() const { return multi_ != nullptr; }

  void start(std::unique_ptr<Transfer> t) {
    CURL* easy = t->easy;
    running_.emplace(easy, std::move(t));
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      std::unique_ptr<Transfer> refused = take(easy);
      complete(*refused, client_failure("the HTTP client could not start a transfer"));
      return;
    }
    settle();
  }

  void cancel(const HttpClient* owner, const std::string& why) {
    std::vector<CURL*> ending;
    for (const auto& [easy, t] : running_)
      if (t->owner == owner) ending.push_back(easy);
    for (CURL* easy : ending) end(easy, client_failure(why));
    settle();
  }

 private:
  // libcurl's callbacks must not throw through its C frames. A registration that cannot be
  // made fails the transfer that needed it, after the call into libcurl returns.
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void*) noexcept {
    auto& service = *static_cast<TransferService*>(self);
    try {
      service.follow_socket(fd, what);
    } catch (...) {
      service.doom(easy, "watching its connection");
    }
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) noexcept {
    auto& service = *static_cast<TransferService*>(self);
    service.wanted_.reset();
    if (timeout_ms >= 0) service.wanted_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    service.timer_changed_ = true;
    return 0;
  }

  void follow_socket(curl_socket_t fd, int what) {
    const auto found = sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
      if (found == sockets_.end()) return;
      reactor_.unwatch(found->second);
      sockets_.erase(found);
    } else if (found != sockets_.end()) {
      reactor_.rewatch(found->second, poll_events(what));
    } else {
      // The registry hands a poll's readiness only to the registration it polled, so a socket
      // closed and reopened under the same number never sees the old one's events.
      const WatchId id = reactor_.watch(
          fd, poll_events(what), [this, fd](WatchId, short revents) { socket_ready(fd, revents); });
      try {
        sockets_.emplace(fd, id);
      } catch (...) {
        reactor_.unwatch(id);
        throw;
      }
    }
  }

  void doom(CURL* easy, const char* doing) noexcept {
    Transfer* t = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t) == CURLE_OK && t) {
      t->out_of_memory_while = doing;
      doomed_ = true;
    }
  }

  void socket_ready(curl_socket_t fd, short revents) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, select_mask(revents), &running);
    settle();
  }

  void timer_due() {
    timer_ = 0;
    int running = 0;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    settle();
  }

  // After each call into libcurl: the transfers it finished or a callback failed end, and its
  // timer is brought in line with what it last asked for.
  void settle() {
    finish_ended();
    end_doomed();
    arm_timer();
  }

  void arm_timer() {
    if (!timer_changed_) return;
    timer_changed_ = false;
    if (timer_) reactor_.cancel_timer(std::exchange(timer_, 0));
    if (!wanted_) return;
    try {
      timer_ = reactor_.add_timer(*wanted_, [this] { timer_due(); });
    } catch (...) {
      // Without its timer libcurl would never time anything out again.
      for (const auto& [easy, t] : running_) {
        t->out_of_memory_while = "setting its time limits";
        doomed_ = true;
      }
      end_doomed();
    }
  }

  void finish_ended() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message is gone once its handle leaves the multi handle.
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      auto found = running_.find(easy);
      if (found == running_.end()) continue;
      end(easy, outcome_of(*found->second, code));
    }
  }

  void end_doomed() {
    if (!doomed_) return;
    doomed_ = false;
    std::vector<CURL*> ending;
    for (const auto& [easy, t] : running_)
      if (t->out_of_memory_while) ending.push_back(easy);
    for (CURL* easy : ending) end(easy, outcome_of(*running_.at(easy), CURLE_OUT_OF_MEMORY));
  }

  // Takes the transfer out of the multi handle and completes it.
  void end(CURL* easy, HttpOutcome outcome) {
    std::unique_ptr<Transfer> t = take(easy);
    curl_multi_remove_handle(multi_, easy);
    complete(*t, std::move(outcome));
  }

  std::unique_ptr<Transfer> take(CURL* easy) {
    auto found = running_.find(easy);
    std::unique_ptr<Transfer> t = std::move(found->second);
    running_.erase(found);
    return t;
  }

  Reactor& reactor_;
  CURLM* multi_;
  // The sockets libcurl asked to be watched, with their registrations.
  std::unordered_map<curl_socket_t, WatchId> sockets_;
  // When libcurl last asked to look at its transfers again whatever the sockets do, and the
  // reactor's timer for it.
  std::optional<Clock::time_point> wanted_;
  bool timer_changed_ = false;
  TimerId timer_ = 0;
  // A callback failed a transfer that libcurl still runs.
  bool doomed_ = false;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
};

struct Service {
  Reactor* reactor;
  TransferService* transfers;
};

// True once the service exists: a client that goes before then has nothing to cancel.
std::atomic<bool> created{false};

// The reactor and the transfers' service, made on first use and never destroyed: the I/O
// thread may still use it while the process ends.
Result<Service> service() {
  Reactor* reactor = ZB_TRY(Reactor::shared());
  static TransferService* transfers = [reactor] {
    ensure_curl_initialised();
    auto* made = new TransferService(*reactor);
    created = true;
    return made;
  }();
  return Service{reactor, transfers};
}

}  // namespace

void start_transfer(std::unique_ptr<Transfer> transfer) {
  Result<Service> s = service();
  if (!s || !s->transfers->usable()) {
    const std::string why = s ? "the HTTP client could not start a transfer" : s.error().message();
    transfer->done(client_failure(why));
    return;
  }
  s->reactor->post([transfers = s->transfers, t = std::move(transfer)]() mutable {
    transfers->start(std::move(t));
  });
}

void cancel_transfers(const HttpClient* owner, const std::string& why) {
  if (!created) return;
  Result<Service> s = service();
  if (!s) return;
  // Behind every start posted before: those of this client are cancelled too.
  s->reactor->post([transfers = s->transfers, owner, why] { transfers->cancel(owner, why); });
}

}  // namespace zanbrel::network::detail
