// Builds small PNG files for tests: libpng for the image, hand-made chunks for the rest.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "image_recipe/src/png/png_chunks.hpp"

namespace zanbrel::testing {

struct PngSpec {
  uint32_t width = 5;
  uint32_t height = 3;
  int color_type = PNG_COLOR_TYPE_RGBA;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<uint8_t> rows{};  // packed rows exactly as stored
  std::vector<png_color> palette{};
  std::vector<uint8_t> palette_alpha{};
  int compression_level = -1;  // zlib's, -1 for libpng's default
};

inline void png_to_vector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Aborts the test binary on a libpng error: fixtures are built from fixed, valid values.
inline std::vector<uint8_t> make_png(const PngSpec& spec) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_to_vector, nullptr);
  if (spec.compression_level >= 0) png_set_compression_level(png, spec.compression_level);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, 0, 0);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
  if (!spec.palette_alpha.empty())
    png_set_tRNS(png, info, spec.palette_alpha.data(), int(spec.palette_alpha.size()), nullptr);
  png_write_info(png, info);
  size_t row_bytes = spec.rows.size() / spec.height;
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < spec.height; ++y)
    rows.push_back(const_cast<uint8_t*>(spec.rows.data()) + y * row_bytes);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline std::vector<uint8_t> chunk(std::string_view type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  put_be32(out, uint32_t(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, png_crc32({out.data() + 4, out.size() - 4}));
  return out;
}

// Inserts whole chunks just before the first IDAT.
inline std::vector<uint8_t> insert_before_idat(std::vector<uint8_t> file,
                                               const std::vector<uint8_t>& chunks) {
  for (size_t pos = 8; pos + 8 <= file.size();) {
    uint32_t length = (uint32_t(file[pos]) << 24) | (uint32_t(file[pos + 1]) << 16) |
                      (uint32_t(file[pos + 2]) << 8) | file[pos + 3];
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) {
      file.insert(file.begin() + long(pos), chunks.begin(), chunks.end());
      return file;
    }
    pos += 12 + length;
  }
  return file;
}

// A zlib stream holding `data` in one stored (uncompressed) block.
inline std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x78,
                              0x01,
                              0x01,
                              uint8_t(data.size()),
                              uint8_t(data.size() >> 8),
                              uint8_t(~data.size()),
                              uint8_t(~data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(out, (b << 16) | a);
  return out;
}

// A zlib stream that inflates to `count` zero bytes (count >= 1), built directly in one block
// of fixed Huffman codes: a literal zero, then copies of 258 bytes at distance 1, then literal
// zeros for the rest. About 13 bits per 258 bytes, so a gigabyte of zeros takes 6.5 MB and no
// compression time.
inline std::vector<uint8_t> zlib_zeros(uint64_t count) {
  std::vector<uint8_t> out = {0x78, 0x01};
  uint64_t bits = 0;
  int used = 0;
  // Deflate packs fields from the least significant bit; Huffman codes go most significant
  // bit first.
  auto put = [&](uint32_t value, int width) {
    bits |= uint64_t(value) << used;
    used += width;
    while (used >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      used -= 8;
    }
  };
  auto reversed = [](uint32_t code, int width) {
    uint32_t out = 0;
    for (int i = 0; i < width; ++i) out |= ((code >> i) & 1) << (width - 1 - i);
    return out;
  };
  const uint32_t literal_zero = reversed(0x30, 8);
  // Length 258 (code 285, eight bits) followed by distance 1 (code 0, five zero bits).
  const uint32_t copy_258 = reversed(0xC5, 8);
  put(1, 1);  // final block
  put(1, 2);  // fixed Huffman codes
  put(literal_zero, 8);
  uint64_t rest = count - 1;
  for (; rest >= 258; rest -= 258) put(copy_258, 13);
  for (; rest > 0; --rest) put(literal_zero, 8);
  put(0, 7);  // end of block
  if (used > 0) out.push_back(uint8_t(bits));
  // Adler-32 of zeros: the byte sum stays 1, the running sum adds 1 per byte.
  put_be32(out, uint32_t((count % 65521) << 16) | 1);
  return out;
}

// A file whose IHDR is `header`'s (its rows unused) and whose image data, built directly without
// compression time, inflates to `data_bytes` zeros: all its filtered rows for a complete image
// of zero pixels, fewer for a file whose data cannot fill its frame.
inline std::vector<uint8_t> zeros_png(const PngSpec& header, uint64_t data_bytes) {
  std::vector<uint8_t> file(std::begin(kPngSignature), std::end(kPngSignature));
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, header.width);
  put_be32(ihdr, header.height);
  ihdr.insert(ihdr.end(), {uint8_t(header.bit_depth), uint8_t(header.color_type), 0, 0,
                           uint8_t(header.interlaced ? 1 : 0)});
  for (const auto& c :
       {chunk("IHDR", ihdr), chunk("IDAT", zlib_zeros(data_bytes)), chunk("IEND", {})})
    file.insert(file.end(), c.begin(), c.end());
  return file;
}

// A complete 8-bit RGBA image of zero pixels: every row's filter byte and samples.
inline std::vector<uint8_t> zero_rgba_png(uint32_t width, uint32_t height) {
  return zeros_png({.width = width, .height = height},
                   uint64_t(height) * (uint64_t(width) * 4 + 1));
}

// The file with IHDR's width and height replaced and its CRC made to match.
inline std::vector<uint8_t> with_ihdr_size(std::vector<uint8_t> file, uint32_t width,
                                           uint32_t height) {
  std::vector<uint8_t> size;
  put_be32(size, width);
  put_be32(size, height);
  std::copy(size.begin(), size.end(), file.begin() + 16);
  std::vector<uint8_t> crc;
  put_be32(crc, png_crc32({&file[12], 17}));
  std::copy(crc.begin(), crc.end(), file.begin() + 29);
  return file;
}

// An iCCP chunk holding `profile` (under 64 KiB) in one stored zlib block.
inline std::vector<uint8_t> iccp_chunk(const std::vector<uint8_t>& profile) {
  std::vector<uint8_t> data = {'p', 0, 0};
  const std::vector<uint8_t> stream = zlib_stored(profile);
  data.insert(data.end(), stream.begin(), stream.end());
  return chunk("iCCP", data);
}

}  // namespace zanbrel::testing
