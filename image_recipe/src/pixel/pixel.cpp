// Byte order and RGBA conversions of the pixel types.
#include "image_recipe/src/pixel/pixel.hpp"

#include <bit>
#include <cmath>

#include "foundation/src/fixed_point.hpp"
#include "image_recipe/src/pixel/half_float.hpp"

namespace zanbrel {
namespace {

// Most significant byte first, the big-endian order every multi-byte sample is written in.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// For example, 1.0f, bits 0x3F800000, is appended as 3F 80 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// Clamps to [0, 1] and rounds to nearest, so 0.5 gives round(127.5) = 128.
uint8_t unit_to_u8(float x) {
  // Written as a negated comparison because every comparison with NaN is false, which sends NaN
  // and non-positive values to 0.
  if (!(x > 0.0f)) return 0;  // NaN too
  if (x >= 1.0f) return 255;
  return uint8_t(std::round(x * 255.0f));
}

// Dividing by the type's maximum maps 0 to 0.0 and the maximum to 1.0 exactly.
float u8_unit(uint8_t v) { return float(v) / 255.0f; }
float u16_unit(uint16_t v) { return float(v) / 65535.0f; }

}  // namespace

void PixelR8::write_bytes(std::vector<uint8_t>& out) const { out.push_back(v); }
// The single channel repeats into red, green and blue, with alpha opaque.
Rgba PixelR8::to_rgba() const { return {u8_unit(v), u8_unit(v), u8_unit(v), 1.0f}; }
// Only red is kept, so green and blue are dropped rather than averaged into it.
PixelR8 PixelR8::from_rgba(Rgba c) { return {unit_to_u8(c[0])}; }

void PixelRGBU8::write_bytes(std::vector<uint8_t>& out) const {
  // The stored bytes are already in file order and are appended as they are.
  out.insert(out.end(), c.begin(), c.end());
}
// Types without alpha read as fully opaque.
Rgba PixelRGBU8::to_rgba() const { return {u8_unit(c[0]), u8_unit(c[1]), u8_unit(c[2]), 1.0f}; }
PixelRGBU8 PixelRGBU8::from_rgba(Rgba v) {
  return {{unit_to_u8(v[0]), unit_to_u8(v[1]), unit_to_u8(v[2])}};
}

void PixelRGBU16::write_bytes(std::vector<uint8_t>& out) const {
  for (uint16_t s : c) put_u16(out, s);
}
Rgba PixelRGBU16::to_rgba() const { return {u16_unit(c[0]), u16_unit(c[1]), u16_unit(c[2]), 1.0f}; }
PixelRGBU16 PixelRGBU16::from_rgba(Rgba v) {
  return {{float_unit_to_u16(v[0]), float_unit_to_u16(v[1]), float_unit_to_u16(v[2])}};
}

void PixelRGBAU8::write_bytes(std::vector<uint8_t>& out) const {
  out.insert(out.end(), c.begin(), c.end());
}
Rgba PixelRGBAU8::to_rgba() const {
  return {u8_unit(c[0]), u8_unit(c[1]), u8_unit(c[2]), u8_unit(c[3])};
}
PixelRGBAU8 PixelRGBAU8::from_rgba(Rgba v) {
  return {{unit_to_u8(v[0]), unit_to_u8(v[1]), unit_to_u8(v[2]), unit_to_u8(v[3])}};
}

void PixelRGBAU16::write_bytes(std::vector<uint8_t>& out) const {
  for (uint16_t s : c) put_u16(out, s);
}
Rgba PixelRGBAU16::to_rgba() const {
  return {u16_unit(c[0]), u16_unit(c[1]), u16_unit(c[2]), u16_unit(c[3])};
}
PixelRGBAU16 PixelRGBAU16::from_rgba(Rgba v) {
  return {{float_unit_to_u16(v[0]), float_unit_to_u16(v[1]), float_unit_to_u16(v[2]),
           float_unit_to_u16(v[3])}};
}

void PixelRGBAF16::write_bytes(std::vector<uint8_t>& out) const {
  for (uint16_t s : c) put_u16(out, s);
}
Rgba PixelRGBAF16::to_rgba() const {
  // Half patterns widen exactly, so values above 1 and negatives pass through without clamping.
  return {half_bits_to_float(c[0]), half_bits_to_float(c[1]), half_bits_to_float(c[2]),
          half_bits_to_float(c[3])};
}
PixelRGBAF16 PixelRGBAF16::from_rgba(Rgba v) {
  return {{float_to_half_bits(v[0]), float_to_half_bits(v[1]), float_to_half_bits(v[2]),
           float_to_half_bits(v[3])}};
}

void PixelRGBAF32::write_bytes(std::vector<uint8_t>& out) const {
  // Each float is written as its IEEE bit pattern, big-endian like the integer samples.
  for (float s : c) put_u32(out, std::bit_cast<uint32_t>(s));
}
// Already stored as RGBA floats, so it is returned unchanged and unclamped.
Rgba PixelRGBAF32::to_rgba() const { return c; }
PixelRGBAF32 PixelRGBAF32::from_rgba(Rgba v) { return {v}; }

}  // namespace zanbrel
