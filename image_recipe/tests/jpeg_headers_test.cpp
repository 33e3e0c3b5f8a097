// The marker walks: routing finds the frame header and the first scan whatever the application
// segments hold; the full walk also gathers the EXIF payload and a whole ICC profile.
#include "image_recipe/src/jpeg/jpeg_headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;

size_t first_scan_offset(const Bytes& file) {
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) return i;
  return file.size();
}

TEST(JpegHeaders, RoutingReadsTheFrameWhateverTheProfileSegmentsHold) {
  const Bytes profile(300, 7);
  testing::LosslessSpec spec{12, 5, 3, std::vector<uint16_t>(15, 1)};
  spec.exif = testing::exif_orientation(6);
  spec.icc = profile;
  const Bytes whole = testing::make_lossless_jpeg(spec);
  // The one ICC chunk claims to be the first of two: no complete profile.
  Bytes broken_set = whole;
  for (size_t i = 0; i + 13 < broken_set.size(); ++i) {
    if (std::string(broken_set.begin() + long(i), broken_set.begin() + long(i) + 11) ==
        "ICC_PROFILE") {
      broken_set[i + 13] = 2;  // after the sequence number, the count
      break;
    }
  }

  for (const Bytes& file : {whole, broken_set}) {
    const JpegLayout route = find_jpeg_frame(file);
    ASSERT_TRUE(route.frame.has_value());
    EXPECT_EQ(route.frame->marker, 0xC3);
    EXPECT_EQ(route.frame->precision, 12);
    EXPECT_EQ(route.frame->width, 5);
    EXPECT_EQ(route.frame->height, 3);
    EXPECT_EQ(route.frame->components, 1);
    EXPECT_EQ(route.first_scan, first_scan_offset(file));
    const JpegHeaders full = scan_jpeg_headers(file);
    EXPECT_EQ(full.layout.first_scan, route.first_scan);
    EXPECT_EQ(Bytes(full.exif.begin(), full.exif.end()), spec.exif);
  }
  EXPECT_EQ(scan_jpeg_headers(whole).icc_profile, profile);
  EXPECT_EQ(scan_jpeg_headers(broken_set).icc_profile, std::nullopt);

  const Bytes cut(whole.begin(), whole.begin() + long(first_scan_offset(whole)) - 3);
  EXPECT_TRUE(find_jpeg_frame(cut).frame.has_value());
  EXPECT_EQ(find_jpeg_frame(cut).first_scan, std::nullopt);
}

}  // namespace
}  // namespace zanbrel
