// Process-wide unique identities for values told apart by identity (pooled textures, fonts,
// paths, painters, dictionaries, images, sequences), and the hash used for 128-bit map keys.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kit/src/int128.hpp"

namespace zanbrel {

class Hasher;

struct UniqueId {
  u128 _internal{};

  // A new id from one process-wide counter: 1, 2, 3, … (high 64 bits zero); never reused within
  // a process, not stable across processes. Safe from any thread.
  static UniqueId create();

  // "UniqueId { _internal: 7 }"
  std::string debug() const;
  // Feeds the 16-byte little-endian form of the number.
  void hash(Hasher& hasher) const;

  friend bool operator==(UniqueId, UniqueId) = default;
  friend auto operator<=>(UniqueId, UniqueId) = default;
};

// Hash for unordered containers keyed by 128-bit numbers (std::hash has none in strict mode).
struct U128Hash {
  size_t operator()(u128 v) const {
    uint64_t h = low_half(v) ^ (high_half(v) * 0x9E3779B97F4A7C15ull);
    return std::hash<uint64_t>{}(h ^ (h >> 29));
  }
};

struct UniqueIdHash {
  size_t operator()(UniqueId id) const { return U128Hash{}(id._internal); }
};

}  // namespace zanbrel
