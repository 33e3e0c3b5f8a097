// The values of an ICC sf32 tag: raw signed s15Fixed16 numbers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zanbrel {

struct S15Fixed16Array {
  std::vector<int32_t> values;

  // floor(size / 4) big-endian values from the start; 1 to 3 trailing bytes are ignored.
  static S15Fixed16Array from_bytes(std::span<const uint8_t> body);

  bool operator==(const S15Fixed16Array&) const = default;
};

}  // namespace zanbrel
