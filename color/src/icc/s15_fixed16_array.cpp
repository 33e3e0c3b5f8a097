// The values of an ICC sf32 tag.
#include "color/src/icc/s15_fixed16_array.hpp"

#include "curve/src/big_endian.hpp"

namespace zanbrel {

S15Fixed16Array S15Fixed16Array::from_bytes(std::span<const uint8_t> body) {
  S15Fixed16Array array;
  array.values.reserve(body.size() / 4);
  for (size_t at = 0; at + 4 <= body.size(); at += 4) {
    array.values.push_back(static_cast<int32_t>(read_u32_be(body, at)));
  }
  return array;
}

}  // namespace zanbrel
