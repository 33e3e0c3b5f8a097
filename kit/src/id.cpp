// The process-wide id counter.
#include "kit/src/id.hpp"

#include <atomic>

#include "kit/src/hasher.hpp"

namespace zanbrel {
namespace {
// Starting at 1 keeps every created id apart from a default UniqueId, which is 0.
std::atomic<uint64_t> next_id{1};
}  // namespace

UniqueId UniqueId::create() {
  // Relaxed order suffices: only distinct values are needed, not ordering with other memory.
  return UniqueId{static_cast<u128>(next_id.fetch_add(1, std::memory_order_relaxed))};
}

std::string UniqueId::debug() const {
  return "UniqueId { _internal: " + to_decimal(_internal) + " }";
}

void UniqueId::hash(Hasher& hasher) const { hasher.write_u128(_internal); }

}  // namespace zanbrel
