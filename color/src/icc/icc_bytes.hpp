// Checked big-endian reads over borrowed ICC bytes. Offsets and lengths are 64-bit and every read
// that would reach past the end fails with ICCProfileCorrupted instead of touching the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/src/error.hpp"

namespace zanbrel {

using IccBytes = std::span<const uint8_t>;

// The `length` bytes from `offset`; both must lie inside `bytes`.
Result<IccBytes> icc_slice(IccBytes bytes, uint64_t offset, uint64_t length);
// The bytes from `offset` to the end; `offset` may equal the size (an empty tail).
Result<IccBytes> icc_tail(IccBytes bytes, uint64_t offset);

Result<uint8_t> icc_u8(IccBytes bytes, uint64_t offset);
Result<uint16_t> icc_u16(IccBytes bytes, uint64_t offset);
Result<uint32_t> icc_u32(IccBytes bytes, uint64_t offset);
Result<int32_t> icc_i32(IccBytes bytes, uint64_t offset);
// `count` big-endian 16-bit values from `offset`.
Result<std::vector<uint16_t>> icc_u16_array(IccBytes bytes, uint64_t offset, uint64_t count);

// Bytes of a profile that an error repeats (a signature, a code), as outside_text_shown shows text
// from outside: a profile can hold anything there, a line break or a terminal's control sequence.
std::string icc_text_shown(IccBytes bytes);

// Size arithmetic that fails with ICCProfileCorrupted instead of wrapping round.
Result<uint64_t> icc_add(uint64_t a, uint64_t b);
Result<uint64_t> icc_mul(uint64_t a, uint64_t b);
// base^exponent, failing the same way on overflow.
Result<uint64_t> icc_pow(uint64_t base, uint64_t exponent);

}  // namespace zanbrel
