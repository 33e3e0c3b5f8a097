// 128-bit unsigned integers (node ids, cache keys) and their decimal form.
#pragma once

#include <cstdint>
#include <string>

namespace zanbrel {

__extension__ typedef unsigned __int128 u128;

inline u128 make_u128(uint64_t high, uint64_t low) { return (static_cast<u128>(high) << 64) | low; }
inline uint64_t low_half(u128 v) { return static_cast<uint64_t>(v); }
inline uint64_t high_half(u128 v) { return static_cast<uint64_t>(v >> 64); }

// Plain decimal, no separators.
std::string to_decimal(u128 value);

}  // namespace zanbrel
