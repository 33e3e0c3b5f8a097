// Fuzz driver: parses arbitrary bytes as an ICC profile and asks every question a profile
// answers, so any read past the buffer, overflow or crash in the tag parsers shows up. How to
// build and run it: README, "Fuzzing".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/src/icc/icc_profile.hpp"
#include "color/src/rgb_color_space.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

// Header fields, tag table entries and the first bytes of each tag's data, where the counts,
// offsets and sizes the parsers trust live.
std::vector<size_t> hot_offsets(const zanbrel::fuzz::Bytes& b) {
  std::vector<size_t> hot = {16, 20, 36, 68, 128};
  if (b.size() < 132) return hot;
  const uint32_t count = zanbrel::fuzz::be32(b, 128);
  for (uint32_t i = 0; i < count && 132 + 12 * size_t{i} + 12 <= b.size(); ++i) {
    const size_t entry = 132 + 12 * size_t{i};
    hot.push_back(entry + 4);
    hot.push_back(entry + 8);
    const uint32_t offset = zanbrel::fuzz::be32(b, entry + 4);
    for (size_t d = 0; d < 48; d += 4) {
      if (size_t{offset} + d + 4 <= b.size()) hot.push_back(offset + d);
    }
  }
  return hot;
}

// Every query runs for its crashes and sanitizer findings only; an error result is an expected
// answer for malformed input, so the results are dropped on purpose.
void ask_everything(const zanbrel::ICCProfile& profile) {
  using namespace zanbrel;
  (void)profile.write_to_bytes();
  (void)profile.profile_id();
  (void)profile.pcs_illuminant();
  (void)profile.profile_connection_color_space();
  (void)profile.color_profile_type();
  (void)profile.display_description();
  (void)profile.b_trc();
  if (auto lut = profile.a_to_b0(); lut && *lut) {
    if (const auto* lut16 = std::get_if<Lut16>(&**lut)) {
      (void)lut16->input_1d_curve_types();
      (void)lut16->output_1d_curve_types();
    }
    if (const auto* mab = std::get_if<LutAToB>(&**lut)) {
      (void)mab->transform_matrix();
      (void)mab->transform_offset();
    }
  }
  (void)profile.is_linear();
  (void)profile.make_xyz_from_rgb_matrix();
  (void)profile.are_colors_effectively_same_rgb(PNG_SRGB_COLOR_SPACE);
  for (const char* tag : {"rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ", "wtpt", "desc", "A2B0",
                          "cprt", "chad", "cicp"}) {
    (void)profile.has_tag(tag);
    (void)profile.data_for_tag(tag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto profile = zanbrel::ICCProfile::from_bytes(std::vector<uint8_t>(data, data + size));
  if (profile) ask_everything(*profile);
  // The tag parsers on their own, so tag data is reached without a valid header around it.
  (void)zanbrel::ICCDataType::from_bytes(std::span(data, size));
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{
      .tokens = {"desc", "mluc", "text", "XYZ ", "curv", "para", "sf32", "sig ", "cicp", "mft1",
                 "mft2", "mAB ", "enUS", "acsp"},
      .hot_offsets = hot_offsets};
  return hints;
}
