// Hashing of graph records by identity, for the engine's maps that must keep apart two records
// carrying one id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zanbrel {

class GraphInternal;

struct RecordKeyHash {
  size_t operator()(const GraphInternal* record) const {
    // Records are heap blocks: the low bits carry no information, so mix before bucketing.
    uint64_t h = reinterpret_cast<uintptr_t>(record);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
};

}  // namespace zanbrel
