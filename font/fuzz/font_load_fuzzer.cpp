// Fuzz driver: loads arbitrary bytes as a font and, when they load, asks every question a font
// answers (shaping of several scripts, line metrics, outlines of the glyphs shaped and of the
// first and last glyph indices), so a read past the buffer, an overflow or a crash in the
// loader, the shaper or the outline pen shows up. How to build and run it: README, "Fuzzing".
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "font/src/lib.hpp"
#include "font/src/shaping.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

// The table directory's entries (tag, checksum, offset, length) and the first bytes of each
// table, where the counts and offsets the table readers trust live.
std::vector<size_t> hot_offsets(const zanbrel::fuzz::Bytes& b) {
  std::vector<size_t> hot = {0, 4};
  if (b.size() < 12) return hot;
  const size_t tables = (size_t{b[4]} << 8) | b[5];
  for (size_t i = 0; i < tables && 12 + 16 * i + 16 <= b.size(); ++i) {
    const size_t entry = 12 + 16 * i;
    hot.push_back(entry + 8);
    hot.push_back(entry + 12);
    const uint32_t offset = zanbrel::fuzz::be32(b, entry + 8);
    for (size_t d = 0; d < 64; d += 2) {
      if (size_t{offset} + d + 4 <= b.size()) hot.push_back(offset + d);
    }
  }
  return hot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto font = zanbrel::Font::create(std::vector<uint8_t>(data, data + size));
  if (!font) return 0;
  (void)font->line_metrics();
  // Latin with kerning and ligatures, Arabic joining, Devanagari reordering, and a broken
  // UTF-8 sequence.
  for (std::string_view text :
       {std::string_view("AVffi Hello"), std::string_view("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"),
        std::string_view("\xE0\xA4\xA8\xE0\xA4\xBF"), std::string_view("a\xC3(b")}) {
    for (const zanbrel::ShapedGlyph& g : font->shape(text)) {
      // An error is an expected answer for a broken outline; only crashes matter here.
      (void)font->path(g.glyph_id, 24.0f);
    }
  }
  const uint32_t count = font->glyph_count();
  for (uint32_t glyph : {0u, count / 2, count - 1, count}) (void)font->path(glyph, 100.0f);
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{
      .tokens = {"OTTO", "true", "ttcf", "head", "hhea", "maxp", "cmap", "glyf", "loca", "hmtx",
                 "CFF ", "CFF2", "GSUB", "GPOS", "GDEF", "kern", "OS/2", "post", "name", "fvar"},
      .hot_offsets = hot_offsets};
  return hints;
}
