// The seven pixel types of CPU textures: their file byte order and their RGBA view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zanbrel {

// Normalised red, green, blue, alpha.
using Rgba = std::array<float, 4>;

// Every pixel type provides:
//   static constexpr size_t kBytes;                  bytes it writes
//   void write_bytes(std::vector<uint8_t>&) const;   appends them, 16/32-bit values big-endian
//   Rgba to_rgba() const;                            integers divided by their maximum
//   static P from_rgba(Rgba);                        clamps to [0, 1] and rounds (NaN gives 0)
struct PixelR8 {
  uint8_t v{};
  static constexpr size_t kBytes = 1;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelR8 from_rgba(Rgba c);  // from the red channel
  bool operator==(const PixelR8&) const = default;
};

struct PixelRGBU8 {
  std::array<uint8_t, 3> c{};
  static constexpr size_t kBytes = 3;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelRGBU8 from_rgba(Rgba c);
  bool operator==(const PixelRGBU8&) const = default;
};

struct PixelRGBU16 {
  std::array<uint16_t, 3> c{};
  static constexpr size_t kBytes = 6;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelRGBU16 from_rgba(Rgba c);
  bool operator==(const PixelRGBU16&) const = default;
};

struct PixelRGBAU8 {
  std::array<uint8_t, 4> c{};
  static constexpr size_t kBytes = 4;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelRGBAU8 from_rgba(Rgba c);
  bool operator==(const PixelRGBAU8&) const = default;
};

struct PixelRGBAU16 {
  std::array<uint16_t, 4> c{};
  static constexpr size_t kBytes = 8;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelRGBAU16 from_rgba(Rgba c);
  bool operator==(const PixelRGBAU16&) const = default;
};

// Half-precision bit patterns.
struct PixelRGBAF16 {
  std::array<uint16_t, 4> c{};
  static constexpr size_t kBytes = 8;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelRGBAF16 from_rgba(Rgba c);  // rounds to nearest half, no clamping
  bool operator==(const PixelRGBAF16&) const = default;
};

struct PixelRGBAF32 {
  std::array<float, 4> c{};
  static constexpr size_t kBytes = 16;
  void write_bytes(std::vector<uint8_t>& out) const;
  Rgba to_rgba() const;
  static PixelRGBAF32 from_rgba(Rgba c);  // unchanged
  bool operator==(const PixelRGBAF32&) const = default;
};

}  // namespace zanbrel
