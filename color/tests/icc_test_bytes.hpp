// Builders of ICC byte fixtures for the ICC tests: tag data, tag bodies and whole profiles.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zanbrel::icc_test {

// Big-endian byte writer; every method returns *this so fixtures read as one expression.
struct ByteWriter {
  std::vector<uint8_t> bytes;

  ByteWriter& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  ByteWriter& u16(uint16_t v) {
    return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v));
  }
  ByteWriter& u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v));
  }
  ByteWriter& zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  ByteWriter& fill(size_t n, uint8_t v) {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
  ByteWriter& append(const std::vector<uint8_t>& other) {
    bytes.insert(bytes.end(), other.begin(), other.end());
    return *this;
  }
  // UTF-16BE code units.
  ByteWriter& utf16(std::u16string_view s) {
    for (char16_t c : s) u16(c);
    return *this;
  }
  std::vector<uint8_t> take() { return std::move(bytes); }
};

// Tag data: a 4-byte type signature, 4 reserved bytes, then `body`.
inline std::vector<uint8_t> tag(std::string_view signature, const std::vector<uint8_t>& body) {
  return ByteWriter().text(signature).zeros(4).append(body).take();
}

inline std::vector<uint8_t> xyz_tag(uint32_t x, uint32_t y, uint32_t z) {
  return tag("XYZ ", ByteWriter().u32(x).u32(y).u32(z).take());
}

inline std::vector<uint8_t> curv_tag(const std::vector<uint16_t>& samples) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(samples.size()));
  for (uint16_t s : samples) w.u16(s);
  return tag("curv", w.take());
}

// A para tag of function type 0 with the raw s15Fixed16 gamma.
inline std::vector<uint8_t> para_gamma_tag(uint32_t gamma) {
  return tag("para", ByteWriter().u16(0).u16(0).u32(gamma).take());
}

struct MlucRecord {
  std::string language;  // 2 bytes
  std::string country;   // 2 bytes
  std::u16string text;
};

// An mluc tag whose strings follow the record table in order.
inline std::vector<uint8_t> mluc_tag(const std::vector<MlucRecord>& records) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(records.size())).u32(12);
  uint32_t offset = 16 + 12 * static_cast<uint32_t>(records.size());
  for (const MlucRecord& r : records) {
    const auto length = static_cast<uint32_t>(2 * r.text.size());
    w.text(r.language).text(r.country).u32(length).u32(offset);
    offset += length;
  }
  for (const MlucRecord& r : records) w.utf16(r.text);
  return tag("mluc", w.take());
}

inline std::vector<uint8_t> desc_tag(std::string_view ascii_with_nul) {
  return tag("desc", ByteWriter()
                         .u32(static_cast<uint32_t>(ascii_with_nul.size()))
                         .text(ascii_with_nul)
                         .zeros(8 + 3 + 67)
                         .take());
}

// D50 as the header's PCS illuminant holds it.
constexpr uint32_t kD50X = 0xF6D6, kD50Y = 0x10000, kD50Z = 0xD32D;

struct ProfileSpec {
  std::string data_color_space = "RGB ";
  std::string pcs = "XYZ ";
  uint32_t illuminant[3] = {kD50X, kD50Y, kD50Z};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;
};

// A whole profile: header, tag table, then each tag's data at a 4-byte aligned offset.
inline std::vector<uint8_t> make_profile(const ProfileSpec& spec) {
  ByteWriter header;
  header.zeros(16).text(spec.data_color_space).text(spec.pcs).zeros(12).text("acsp").zeros(28);
  header.u32(spec.illuminant[0]).u32(spec.illuminant[1]).u32(spec.illuminant[2]).zeros(48);
  ByteWriter table;
  ByteWriter data;
  table.u32(static_cast<uint32_t>(spec.tags.size()));
  const size_t data_at = 132 + 12 * spec.tags.size();
  for (const auto& [signature, bytes] : spec.tags) {
    table.text(signature).u32(static_cast<uint32_t>(data_at + data.bytes.size()));
    table.u32(static_cast<uint32_t>(bytes.size()));
    data.append(bytes).zeros((4 - bytes.size() % 4) % 4);
  }
  std::vector<uint8_t> profile = header.take();
  profile.insert(profile.end(), table.bytes.begin(), table.bytes.end());
  profile.insert(profile.end(), data.bytes.begin(), data.bytes.end());
  const auto size = static_cast<uint32_t>(profile.size());
  for (int i = 0; i < 4; ++i) profile[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return profile;
}

}  // namespace zanbrel::icc_test
