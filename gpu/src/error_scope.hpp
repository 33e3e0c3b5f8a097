// Error scopes around library calls: push before, pop after, wait for the pop results.
#pragma once

#include <memory>

#include "gpu/src/events.hpp"

namespace zanbrel::gpu::detail {

struct ScopeResults;

// The caller holds the API lock for both calls, with the guarded calls between them.
void push_error_scopes(WGPUDevice device);
std::shared_ptr<ScopeResults> pop_error_scopes(const Core& core, WGPUDevice device);
// Waits (without the API lock) for the pops; the first captured error, validation first.
GpuResult<void> scope_outcome(const Core& core, ScopeResults& results);

// Runs `op` (under the API lock) inside validation, out-of-memory and internal error scopes.
template <class Op>
GpuResult<void> capture_errors(const Core& core, WGPUDevice device, Op&& op) {
  std::shared_ptr<ScopeResults> results;
  {
    auto guard = core.lock();
    push_error_scopes(device);
    std::forward<Op>(op)();
    results = pop_error_scopes(core, device);
  }
  return scope_outcome(core, *results);
}

// Creates one object inside error scopes and takes ownership of it (also of an error object).
template <class Owned, class Create>
GpuResult<Owned> create_checked(const std::shared_ptr<Core>& core, WGPUDevice device,
                                Create&& create) {
  decltype(create()) raw = nullptr;
  auto outcome = capture_errors(*core, device, [&] { raw = std::forward<Create>(create)(); });
  Owned owned(raw, core);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (raw == nullptr)
    return std::unexpected(GpuError{GpuErrorKind::Internal, "the library returned no object"});
  return owned;
}

}  // namespace zanbrel::gpu::detail
