// Reads of big-endian integers from ICC tag bodies; callers check the length first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zanbrel {

inline uint16_t read_u16_be(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline uint32_t read_u32_be(std::span<const uint8_t> bytes, size_t at) {
  return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
         (static_cast<uint32_t>(bytes[at + 2]) << 8) | static_cast<uint32_t>(bytes[at + 3]);
}

}  // namespace zanbrel
