// Pushing and popping the three error scopes that turn library errors into GpuError values.
#include "gpu/src/error_scope.hpp"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zanbrel::gpu::detail {

// Pops come back innermost first: internal, out-of-memory, validation.
constexpr std::array<WGPUErrorFilter, 3> scope_filters = {
    WGPUErrorFilter_Validation, WGPUErrorFilter_OutOfMemory, WGPUErrorFilter_Internal};

// Shared between the three pop completions and the waiting thread: each completion decrements
// `remaining` under the mutex and notifies, and errors[i] is filled only when scope i caught
// something.
struct ScopeResults {
  std::mutex mutex;
  std::condition_variable done;
  int remaining = static_cast<int>(scope_filters.size());
  std::array<std::optional<GpuError>, scope_filters.size()> errors;  // indexed like scope_filters
};

namespace {

// Any error type other than the three that are filtered maps to Unknown.
GpuErrorKind kind_of(WGPUErrorType type) {
  switch (type) {
    case WGPUErrorType_Validation:
      return GpuErrorKind::Validation;
    case WGPUErrorType_OutOfMemory:
      return GpuErrorKind::OutOfMemory;
    case WGPUErrorType_Internal:
      return GpuErrorKind::Internal;
    default:
      return GpuErrorKind::Unknown;
  }
}

struct PopContext {
  std::shared_ptr<ScopeResults> results;
  std::size_t index;
};

// A cancelled pop becomes Cancelled, any other failed pop becomes Unknown, and a successful pop
// with no error leaves `result` as success; finish_op then runs the completion and frees the op.
void on_pop(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
            void* userdata1, void*) {
  // A default-constructed GpuResult<void> holds success.
  GpuResult<void> result;
  if (status == WGPUPopErrorScopeStatus_CallbackCancelled) {
    result =
        gpu_fail(GpuErrorKind::Cancelled, "the error scope was cancelled: " + to_string(message));
  } else if (status != WGPUPopErrorScopeStatus_Success) {
    result = gpu_fail(GpuErrorKind::Unknown,
                      "the error scope could not be popped: " + to_string(message));
  } else if (type != WGPUErrorType_NoError) {
    result = gpu_fail(kind_of(type), to_string(message));
  }
  finish_op<void>(userdata1, std::move(result));
}

}  // namespace

void push_error_scopes(WGPUDevice device) {
  // Pushed in array order, so the validation scope is outermost and the internal scope is
  // innermost.
  for (WGPUErrorFilter filter : scope_filters) wgpuDevicePushErrorScope(device, filter);
}

std::shared_ptr<ScopeResults> pop_error_scopes(const Core& core, WGPUDevice device) {
  auto results = std::make_shared<ScopeResults>();
  // The loop counts i = 2, 1, 0 because scopes pop innermost first, which pairs each pop with the
  // index of its filter.
  for (std::size_t i = scope_filters.size(); i-- > 0;) {
    // The completion holds its own shared_ptr to `results`, so the results stay valid even if the
    // waiter returns early.
    auto* op = begin_op<void>(core, [results, i](GpuResult<void> outcome) {
      std::lock_guard lock(results->mutex);
      if (!outcome) results->errors[i] = std::move(outcome.error());
      --results->remaining;
      results->done.notify_all();
    });
    // The outcome is known when the scope is popped; spontaneous delivery spares a trip through the
    // event thread (and lets this work from inside a completion).
    WGPUPopErrorScopeCallbackInfo info{nullptr, WGPUCallbackMode_AllowSpontaneous, on_pop, op,
                                       nullptr};
    wgpuDevicePopErrorScope(device, info);
  }
  return results;
}

GpuResult<void> scope_outcome(const Core& core, ScopeResults& results) {
  std::unique_lock lock(results.mutex);
  // On the event thread, waiting for completions that may need this same thread could never end,
  // so the wait is refused while pops are still outstanding.
  if (results.remaining > 0 && core.on_event_thread())
    return std::unexpected(blocking_on_event_thread());
  results.done.wait(lock, [&] { return results.remaining == 0; });
  // Scanning from index 0 makes a validation error win over out-of-memory, and out-of-memory win
  // over internal, when several scopes caught one.
  for (auto& error : results.errors) {
    if (error) return std::unexpected(std::move(*error));
  }
  return {};
}

}  // namespace zanbrel::gpu::detail
