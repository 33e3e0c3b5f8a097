// libFuzzer target: parses arbitrary bytes as an ICC profile and asks every question a profile
// answers, so any read past the buffer, overflow or crash in the tag parsers shows up.
//
// Built on demand with -DZANBREL_FUZZ=ON in a build folder of its own; only this target needs
// building (ninja icc_profile_fuzzer). color/fuzz/CMakeLists.txt lists the ways to run it:
//   libFuzzer: CC=clang-14 CXX=clang++-14 and
//     CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined
//     -fno-sanitize-recover=undefined"; clang 14 cannot yet compile libstdc++ 12's std::expected
//     with a move-only error type.
//   GCC with CMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined":
//     icc_profile_fuzzer -mutate SECONDS SEEDS...   (in-process random mutation, file_driver.cpp)
//   AFL++: the same with CC=afl-gcc CXX=afl-g++, then
//     afl-fuzz -m none -i SEEDS -o FINDINGS -- build-fuzz-afl/color/fuzz/icc_profile_fuzzer @@
// Seeds: the built-in profiles, written as files by
//   python3 color/tools/gen_icc_profiles.py --seeds DIR SRGB2014_ICC OUT_CPP
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/src/icc/icc_profile.hpp"
#include "color/src/rgb_color_space.hpp"

namespace {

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
