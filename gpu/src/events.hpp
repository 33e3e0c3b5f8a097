// Asynchronous completion: one event thread per instance drives the library's callbacks.
//
// Threading contract
// - Every callback-based operation takes a Completion<T>, which is called exactly once, always on
//   the instance's event thread (never inline in the registering call), with the result or a
//   GpuError. The one exception is ShaderModule::compilation_info_now, whose answer the library
//   already holds and hands over inside the call.
// - Operations may be registered from any thread. All calls into the library are serialised by one
//   recursive lock per instance, held by the event thread while it processes events; so a
//   completion runs with that lock held: keep it short (hand work to another thread), it may call
//   the gpu layer, but it must not block on another GPU completion (blocking forms refuse with
//   InvalidUse there).
// - The event thread sleeps while nothing is pending, polls with a short back-off while work is
//   pending, and stops when the last object of its instance is released (after draining what is
//   still pending).
#pragma once

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "gpu/src/error.hpp"
#include "gpu/src/webgpu_c.h"
#include "kit/src/process_id.hpp"

namespace zanbrel::gpu {

template <class T>
using Completion = std::move_only_function<void(GpuResult<T>)>;

namespace detail {

std::string to_string(WGPUStringView view);

// Room for fields a newer library may append to structs it fills in for us.
template <class T>
struct WithSlack {
  T value{};
  unsigned char slack[256]{};
};

WGPUStringView string_view_of(std::string_view text);

// State shared by the event thread and everything that registers operations.
struct LoopState {
  WGPUInstance instance = nullptr;  // owned: released by the event thread when it stops
  std::recursive_mutex api;         // serialises every call into the library
  std::mutex mutex;
  std::condition_variable wake;
  std::size_t pending = 0;
  std::size_t finished_total = 0;
  bool stop = false;

  void op_started();
  void op_finished();
};

// One per instance; every object made from the instance keeps it alive.
class Core {
 public:
  static GpuResult<std::shared_ptr<Core>> create();
  explicit Core(std::shared_ptr<LoopState> state);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  WGPUInstance instance() const { return state_->instance; }
  std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(state_->api); }
  const std::shared_ptr<LoopState>& loop() const { return state_; }
  bool on_event_thread() const { return std::this_thread::get_id() == thread_id_; }
  // False in a child forked from the process that made the instance: the event thread is not
  // there, and the library's lock may be held for good by a thread that is not either.
  bool in_owning_process() const { return current_process_id() == owner_; }

 private:
  std::shared_ptr<LoopState> state_;
  std::thread thread_;
  std::thread::id thread_id_;
  pid_t owner_ = current_process_id();
};

// Travels through the library's userdata pointer; finish_op consumes it exactly once.
template <class T>
struct PendingOp {
  std::shared_ptr<LoopState> loop;
  Completion<T> done;
};

template <class T>
PendingOp<T>* begin_op(const Core& core, Completion<T> done) {
  auto* op = new PendingOp<T>{core.loop(), std::move(done)};
  op->loop->op_started();
  return op;
}

template <class T>
void finish_op(void* userdata, GpuResult<T> result) {
  std::unique_ptr<PendingOp<T>> op(static_cast<PendingOp<T>*>(userdata));
  std::shared_ptr<LoopState> loop = std::move(op->loop);
  op->done(std::move(result));
  op.reset();  // captured objects are released before the loop may stop
  loop->op_finished();
}

GpuError blocking_on_event_thread();

// Runs `start` with a completion and waits for it on the calling thread.
template <class T, class Start>
GpuResult<T> wait_blocking(const Core& core, Start&& start) {
  if (core.on_event_thread()) return std::unexpected(blocking_on_event_thread());
  auto promise = std::make_shared<std::promise<GpuResult<T>>>();
  auto future = promise->get_future();
  std::forward<Start>(start)(
      Completion<T>([promise](GpuResult<T> result) { promise->set_value(std::move(result)); }));
  return future.get();
}

}  // namespace detail
}  // namespace zanbrel::gpu
