// EXIF orientation: both byte orders, value types and counts, and every way the data can end
// too early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/jpeg/exif_orientation.hpp"

namespace zanbrel {
namespace {

// A TIFF header and IFD0 with the given entries {tag, type, count, value}, optionally after
// "Exif\0\0", followed by `tail` bytes.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // for SHORT count 1 the value sits in the first two bytes of the field
};

std::vector<uint8_t> exif(bool big_endian, std::vector<Entry> entries, bool header = true,
                          std::vector<uint8_t> tail = {}) {
  std::vector<uint8_t> out;
  if (header) out = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      int shift = big_endian ? 8 * (bytes - 1 - i) : 8 * i;
      out.push_back(uint8_t(v >> shift));
    }
  };
  out.push_back(big_endian ? 'M' : 'I');
  out.push_back(big_endian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(uint32_t(entries.size()), 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    if (e.type == 3 && e.count == 1) {
      put(e.value, 2);
      put(0, 2);
    } else if (e.type == 1 && e.count == 1) {
      out.push_back(uint8_t(e.value));
      out.insert(out.end(), 3, 0);
    } else {
      put(e.value, 4);
    }
  }
  put(0, 4);  // no next IFD
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kByte = 1, kShort = 3, kLong = 4;

TEST(ExifOrientation, Cases) {
  struct Case {
    std::string label;
    std::vector<uint8_t> data;
    uint8_t expected;
  };
  // IFD0 entries start at offset 10 from the TIFF header; with one entry plus next-IFD link
  // the data after the directory starts at 8 + 2 + 12 + 4 = 26.
  const Case cases[] = {
      {"big-endian SHORT", exif(true, {{kOrientation, kShort, 1, 6}}), 6},
      {"little-endian SHORT", exif(false, {{kOrientation, kShort, 1, 6}}), 6},
      {"no Exif header", exif(false, {{kOrientation, kShort, 1, 3}}, false), 3},
      {"BYTE", exif(true, {{kOrientation, kByte, 1, 8}}), 8},
      {"after other tags", exif(false, {{0x010F, 2, 4, 0}, {kOrientation, kShort, 1, 5}}), 5},
      {"first entry wins", exif(true, {{kOrientation, kShort, 1, 2}, {kOrientation, kShort, 1, 7}}),
       2},
      {"SHORT low byte", exif(true, {{kOrientation, kShort, 1, 259}}), 3},
      {"value 0", exif(true, {{kOrientation, kShort, 1, 0}}), 0},
      {"value 9", exif(false, {{kOrientation, kShort, 1, 9}}), 0},
      {"LONG", exif(true, {{kOrientation, kLong, 1, 6}}), 0},
      {"count 0", exif(true, {{kOrientation, kShort, 0, 6}}), 0},
      {"no orientation tag", exif(true, {{0x010F, 2, 4, 0}}), 0},
      {"no entries", exif(true, {}), 0},
      {"SHORT array by offset", exif(true, {{kOrientation, kShort, 2, 26}}, true, {0, 4, 0, 1}), 4},
      {"BYTE array by offset", exif(false, {{kOrientation, kByte, 2, 26}}, false, {7, 1}), 7},
      {"array offset at the end", exif(true, {{kOrientation, kShort, 2, 26}}, true, {0}), 0},
      {"array offset near 2^32", exif(true, {{kOrientation, kShort, 2, 0xFFFFFFFF}}), 0},
      {"BYTE offset near 2^32", exif(false, {{kOrientation, kByte, 2, 0xFFFFFFFE}}), 0},
      {"wrong byte order mark", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42, 0, 0, 0, 8}, 0},
      {"shorter than 6 bytes", {'M', 'M', 0, 42, 0}, 0},
      {"header only", {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0}, 0},
      {"IFD offset past the end", {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0}, 0},
      {"IFD offset near 2^32 wraps nothing", {'I', 'I', 42, 0, 0xFE, 0xFF, 0xFF, 0xFF}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_exif_orientation(c.data), c.expected) << c.label;
}

TEST(ExifOrientation, EveryTruncationIsSafe) {
  // Every prefix that still holds the whole Orientation entry reads 6; every shorter one 0.
  auto full = exif(true, {{0x010F, 2, 4, 0}, {kOrientation, kShort, 1, 6}});
  size_t entry_end = 6 + 8 + 2 + 24;
  for (size_t n = 0; n <= full.size(); ++n) {
    std::vector<uint8_t> prefix(full.begin(), full.begin() + long(n));
    EXPECT_EQ(parse_exif_orientation(prefix), n >= entry_end ? 6 : 0) << n;
  }
  // A count that claims more entries than there are bytes.
  auto runs_past = full;
  runs_past[6 + 8 + 1] = 200;
  runs_past.resize(entry_end - 12);
  EXPECT_EQ(parse_exif_orientation(runs_past), 0);
}

}  // namespace
}  // namespace zanbrel
