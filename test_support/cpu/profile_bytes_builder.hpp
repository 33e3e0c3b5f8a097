// Test helper: builds small ICC profiles from a list of tags, to exercise colour-profile
// questions on exactly the tags a case needs.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zanbrel::testing {

inline void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void append_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}
inline void append_u16_be(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void append_s15(std::vector<uint8_t>& out, double v) {
  append_u32_be(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))));
}
inline std::vector<uint8_t> tag_header(const char (&type)[5]) {
  return {static_cast<uint8_t>(type[0]),
          static_cast<uint8_t>(type[1]),
          static_cast<uint8_t>(type[2]),
          static_cast<uint8_t>(type[3]),
          0,
          0,
          0,
          0};
}

// "XYZ " data with one XYZNumber.
inline std::vector<uint8_t> xyz_data(double x, double y, double z) {
  auto out = tag_header("XYZ ");
  for (double v : {x, y, z}) append_s15(out, v);
  return out;
}
// The XYZ data of a chromaticity, scaled to Y = 1.
inline std::vector<uint8_t> xyz_data_of_chromaticity(double x, double y) {
  return xyz_data(x / y, 1.0, (1.0 - x - y) / y);
}
// curv data: no entries is the identity, one entry a u8Fixed8 gamma.
inline std::vector<uint8_t> curv_data(std::vector<uint16_t> entries) {
  auto out = tag_header("curv");
  append_u32_be(out, static_cast<uint32_t>(entries.size()));
  for (uint16_t e : entries) append_u16_be(out, e);
  return out;
}
// para data of function type 0 (a pure gamma).
inline std::vector<uint8_t> para_gamma_data(double gamma) {
  auto out = tag_header("para");
  append_u16_be(out, 0);
  append_u16_be(out, 0);
  append_s15(out, gamma);
  return out;
}

// A body of an ICC lut16Type (mft2) tag: 4 inputs, 3 outputs, grid 2, three-entry tables that
// are not the identity.
inline std::vector<uint8_t> mft2_data() {
  std::vector<uint8_t> out = tag_header("mft2");
  // Pushed one by one: inserting the list trips GCC 12's bounds check once inlined.
  for (uint8_t v : {4, 3, 2, 0}) out.push_back(v);
  for (int i = 0; i < 9; ++i) append_s15(out, i % 4 == 0 ? 1.0 : 0.0);
  append_u16_be(out, 3);
  append_u16_be(out, 3);
  auto table = [&out] {
    for (uint16_t v : {0, 0x4000, 0xFFFF}) append_u16_be(out, v);
  };
  for (int c = 0; c < 4; ++c) table();
  for (int v = 0; v < 16 * 3; ++v) append_u16_be(out, uint16_t(v * 1000));
  for (int c = 0; c < 3; ++c) table();
  return out;
}

struct Tag {
  std::string signature;
  std::vector<uint8_t> data;
};

struct ProfileHeader {
  std::array<uint8_t, 16> id{};
  uint8_t rendering_intent = 0;
  uint8_t flags = 0;
  const char* data_color_space = "RGB ";
};

// A display-class profile with an XYZ connection space and a D50 illuminant.
inline std::vector<uint8_t> make_profile(const std::vector<Tag>& tags, ProfileHeader header = {}) {
  std::vector<uint8_t> out(128, 0);
  auto put_sig = [&](size_t at, const char* sig) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(sig[i]);
  };
  put_sig(12, "mntr");
  put_sig(16, header.data_color_space);
  put_sig(20, "XYZ ");
  put_sig(36, "acsp");
  out[47] = header.flags;
  out[67] = header.rendering_intent;
  std::vector<uint8_t> illuminant;
  for (double v : {0.9642, 1.0, 0.8249}) append_s15(illuminant, v);
  std::copy(illuminant.begin(), illuminant.end(), out.begin() + 68);
  std::copy(header.id.begin(), header.id.end(), out.begin() + 84);

  append_u32_be(out, static_cast<uint32_t>(tags.size()));
  size_t offset = 132 + 12 * tags.size();
  std::vector<uint8_t> data;
  for (const Tag& tag : tags) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag.signature[i]));
    append_u32_be(out, static_cast<uint32_t>(offset + data.size()));
    append_u32_be(out, static_cast<uint32_t>(tag.data.size()));
    data.insert(data.end(), tag.data.begin(), tag.data.end());
    while (data.size() % 4 != 0) data.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace zanbrel::testing
