// The per-instance event thread and the helpers of the completion mechanism.
#include "gpu/src/events.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

namespace zanbrel::gpu::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto min_delay = std::chrono::microseconds(20);
constexpr auto max_delay = std::chrono::milliseconds(1);
// How long a shutting-down instance keeps processing for operations still in flight.
constexpr auto drain_limit = std::chrono::seconds(10);

void run_events(std::shared_ptr<LoopState> state) {
  std::unique_lock lock(state->mutex);
  auto delay = std::chrono::duration_cast<std::chrono::microseconds>(min_delay);
  std::size_t seen_finished = state->finished_total;
  std::optional<Clock::time_point> drain_deadline;
  for (;;) {
    state->wake.wait(lock, [&] { return state->stop || state->pending > 0; });
    if (state->pending == 0) break;  // stop requested and nothing left in flight
    if (state->stop) {
      if (!drain_deadline) drain_deadline = Clock::now() + drain_limit;
      if (Clock::now() > *drain_deadline) break;
    }
    lock.unlock();
    {
      std::lock_guard api(state->api);
      wgpuInstanceProcessEvents(state->instance);
    }
    lock.lock();
    if (state->finished_total != seen_finished) {
      seen_finished = state->finished_total;
      delay = std::chrono::duration_cast<std::chrono::microseconds>(min_delay);
    } else {
      delay = std::min(delay * 2, std::chrono::duration_cast<std::chrono::microseconds>(max_delay));
    }
    if (state->pending > 0) state->wake.wait_for(lock, delay);
  }
  lock.unlock();
  // Releasing the instance cancels whatever is still pending; those completions run here.
  std::lock_guard api(state->api);
  wgpuInstanceRelease(state->instance);
  state->instance = nullptr;
}

}  // namespace

std::string to_string(WGPUStringView view) {
  if (view.data == nullptr) return {};
  if (view.length == WGPU_STRLEN) return std::string(view.data);
  return std::string(view.data, view.length);
}

WGPUStringView string_view_of(std::string_view text) {
  return WGPUStringView{text.data(), text.size()};
}

void LoopState::op_started() {
  {
    std::lock_guard lock(mutex);
    ++pending;
  }
  wake.notify_all();
}

void LoopState::op_finished() {
  std::lock_guard lock(mutex);
  --pending;
  ++finished_total;
}

GpuError blocking_on_event_thread() {
  return GpuError{
      GpuErrorKind::InvalidUse,
      "a blocking GPU wait was called on the GPU event thread, where it could never finish"};
}

namespace {
// The process that first made an instance. The library and its driver keep state of their own
// for the whole process, threads among it; a child forked from that process inherits the state
// without the threads, and an instance made there breaks at the child's exit, when the driver
// joins threads that are not there.
std::atomic<pid_t> first_instance_by{0};
}  // namespace

GpuResult<std::shared_ptr<Core>> Core::create() {
  pid_t first = 0;
  const pid_t self = current_process_id();
  if (!first_instance_by.compare_exchange_strong(first, self) && first != self) {
    return gpu_fail(GpuErrorKind::InvalidUse,
                    "the GPU library was started by the process this one was forked from, and "
                    "cannot be started again here");
  }
  WGPUInstance instance = wgpuCreateInstance(nullptr);
  if (instance == nullptr)
    return gpu_fail(GpuErrorKind::Internal, "the WebGPU instance could not be created");
  auto state = std::make_shared<LoopState>();
  state->instance = instance;
  return std::make_shared<Core>(std::move(state));
}

Core::Core(std::shared_ptr<LoopState> state) : state_(std::move(state)) {
  thread_ = std::thread(run_events, state_);
  thread_id_ = thread_.get_id();
}

Core::~Core() {
  // In a forked child the event thread and the loop it watches are left as they are: joining a
  // thread that is not there, or destroying a condition variable it waited on, never returns.
  if (!in_owning_process()) {
    (void)new (std::nothrow) std::thread(std::move(thread_));
    (void)new (std::nothrow) std::shared_ptr<LoopState>(std::move(state_));
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  // The last object can be released by a completion, i.e. on the event thread itself.
  if (std::this_thread::get_id() == thread_id_) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace zanbrel::gpu::detail
