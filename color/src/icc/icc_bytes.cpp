// Checked big-endian reads over borrowed ICC bytes.
#include "color/src/icc/icc_bytes.hpp"

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

Result<IccBytes> icc_slice(IccBytes bytes, uint64_t offset, uint64_t length) {
  // Written so that no sum can wrap: offset <= size, then length <= size - offset.
  if (offset > bytes.size() || length > bytes.size() - offset) {
    return fail(errors::ICCProfileCorrupted{});
  }
  return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

Result<IccBytes> icc_tail(IccBytes bytes, uint64_t offset) {
  if (offset > bytes.size()) return fail(errors::ICCProfileCorrupted{});
  return bytes.subspan(static_cast<size_t>(offset));
}

Result<uint8_t> icc_u8(IccBytes bytes, uint64_t offset) {
  IccBytes b = ZB_TRY(icc_slice(bytes, offset, 1));
  return b[0];
}

Result<uint16_t> icc_u16(IccBytes bytes, uint64_t offset) {
  IccBytes b = ZB_TRY(icc_slice(bytes, offset, 2));
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

Result<uint32_t> icc_u32(IccBytes bytes, uint64_t offset) {
  IccBytes b = ZB_TRY(icc_slice(bytes, offset, 4));
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

Result<int32_t> icc_i32(IccBytes bytes, uint64_t offset) {
  return static_cast<int32_t>(ZB_TRY(icc_u32(bytes, offset)));
}

Result<std::vector<uint16_t>> icc_u16_array(IccBytes bytes, uint64_t offset, uint64_t count) {
  // The slice is checked before anything is allocated, so a huge count costs nothing.
  IccBytes b = ZB_TRY(icc_slice(bytes, offset, ZB_TRY(icc_mul(count, 2))));
  std::vector<uint16_t> values(static_cast<size_t>(count));
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  }
  return values;
}

Result<uint64_t> icc_add(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return fail(errors::ICCProfileCorrupted{});
  return sum;
}

Result<uint64_t> icc_mul(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return fail(errors::ICCProfileCorrupted{});
  return product;
}

Result<uint64_t> icc_pow(uint64_t base, uint64_t exponent) {
  uint64_t result = 1;
  for (uint64_t i = 0; i < exponent; ++i) {
    result = ZB_TRY(icc_mul(result, base));
    // Once the product is 0 or 1 it stays there; stop early so a huge exponent is cheap.
    if (result <= 1) break;
  }
  return result;
}

std::string icc_text_shown(IccBytes bytes) {
  return outside_text_shown(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zanbrel
