// JPEG decoding: pixel layouts, embedded and default profiles, EXIF orientation, and the
// failures of non-JPEG, cut-short and oversized input.
#include "image_recipe/src/jpeg/jpeg_decode.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"

namespace zanbrel {
namespace {

using testing::exif_orientation;
using testing::JpegSpec;
using testing::make_jpeg;
using testing::padded;
using testing::with_frame_size;

// Turns a result into one comparable string: "ok" on success, otherwise the error's message, so
// the profile test's table can hold successes and failures in a single column and every assertion
// prints why a decode failed.
std::string error_text(const Result<DecodedJpeg>& r) { return r ? "ok" : r.error().message(); }

std::vector<uint8_t> cmyk_profile() {
  // Takes the Display P3 profile and changes only its data colour space to "CMYK"; the
  // profile-check table below shows this relabelled profile is accepted on four-component pixels.
  return testing::with_data_color_space(ICCProfile::display_p3().write_to_bytes(), "CMYK");
}

TEST(JpegDecode, LayoutsProfilesAndOrientation) {
  const auto p3 = ICCProfile::display_p3().write_to_bytes();
  const auto srgb = ICCProfile::s_rgb().write_to_bytes();
  const auto cmyk = cmyk_profile();
  struct Case {
    std::string label;
    JpegSpec spec;
    ColorType type;
    std::vector<uint8_t> profile;
    uint8_t orientation;
  };
  // Files without an embedded profile come back with sRGB, and an EXIF value of 9 comes back as 1,
  // the same as a file with no EXIF at all.
  const Case cases[] = {
      {"RGB without profile", {16, 8, 3, {}, {}}, ColorType::RGB, srgb, 1},
      {"RGB with profile", {16, 8, 3, p3, {}}, ColorType::RGB, p3, 1},
      {"grey", {9, 7, 1, {}, {}}, ColorType::Grayscale, srgb, 1},
      {"CMYK with profile", {8, 8, 4, cmyk, {}}, ColorType::CMYK, cmyk, 1},
      {"EXIF orientation 6", {16, 8, 3, {}, exif_orientation(6)}, ColorType::RGB, srgb, 6},
      {"EXIF orientation 9 is unusable",
       {16, 8, 3, {}, exif_orientation(9)},
       ColorType::RGB,
       srgb,
       1},
      {"EXIF orientation 1", {16, 8, 3, {}, exif_orientation(1)}, ColorType::RGB, srgb, 1},
  };
  // Every case must decode; each field is then compared, and the label names the failing case.
  for (const Case& c : cases) {
    auto file = make_jpeg(c.spec);
    auto decoded = decode_jpeg(file);
    ASSERT_TRUE(decoded.has_value()) << c.label << ": " << error_text(decoded);
    const DecodedSamples& s = decoded->samples;
    EXPECT_EQ(s.color_type, c.type) << c.label;
    EXPECT_EQ(s.bit_depth, 8) << c.label;
    EXPECT_EQ(s.width, uint32_t(c.spec.width)) << c.label;
    EXPECT_EQ(s.height, uint32_t(c.spec.height)) << c.label;
    // Eight bits per sample gives one byte per sample, so the buffer is width × height ×
    // components bytes: 16 × 8 × 3 = 384 for the RGB cases and 9 × 7 × 1 = 63 for grey.
    EXPECT_EQ(s.bytes.size(), size_t(c.spec.width * c.spec.height * c.spec.components)) << c.label;
    // One sample from the middle is checked against 200 within ±3, allowing for lossy coding
    // error.
    EXPECT_NEAR(s.bytes[s.bytes.size() / 2], 200, 3) << c.label;
    // Profiles are compared by their serialised bytes, so the decoder must return exactly the
    // embedded profile or the sRGB default.
    EXPECT_EQ(decoded->profile.write_to_bytes(), c.profile) << c.label;
    EXPECT_EQ(decoded->orientation, c.orientation) << c.label;
  }
}

// The same ink values are stored three ways (inverted with an Adobe marker, inverted YCCK, plain
// without a marker), and each must decode back to the original amounts within ±1.
TEST(JpegDecode, CmykComesBackAsInkAmountsHoweverItWasStored) {
  const auto cmyk = cmyk_profile();
  // Paper white, black ink alone, full cyan, a mixed ink.
  const std::vector<uint8_t> inks =
      testing::cmyk_patches({{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {20, 90, 160, 230}});
  struct Case {
    std::string label;
    JpegSpec spec;
  };
  const Case cases[] = {
      {"inverted behind an Adobe marker", {.width = 32, .components = 4, .icc = cmyk}},
      {"inverted YCCK behind an Adobe marker",
       {.width = 32, .components = 4, .icc = cmyk, .ycck = true}},
      {"as they are without an Adobe marker",
       {.width = 32, .components = 4, .icc = cmyk, .adobe_marker = false}},
  };
  // Each case is copied so its samples can be filled in without touching the const table.
  for (Case c : cases) {
    c.spec.samples = inks;
    auto decoded = decode_jpeg(make_jpeg(c.spec));
    ASSERT_TRUE(decoded.has_value()) << c.label << ": " << error_text(decoded);
    const std::vector<uint8_t>& got = decoded->samples.bytes;
    ASSERT_EQ(got.size(), inks.size()) << c.label;
    for (size_t i = 0; i < inks.size(); ++i)
      ASSERT_NEAR(got[i], inks[i], 1) << c.label << ", sample " << i;
  }
}

// Offset of the n-th (from 0) start-of-scan marker; 0xFF 0xDA never occurs inside scan data,
// where 0xFF is always followed by 0x00 or a restart marker.
size_t scan_start(const std::vector<uint8_t>& file, int n) {
  // `n-- == 0` counts down on each start-of-scan marker, so n = 0 returns the first and n = 1
  // skips one and returns the second.
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA && n-- == 0) return i;
  }
  ADD_FAILURE() << "no scan " << n;
  // When no such scan exists, the file size is returned, and the test is marked failed but keeps
  // running.
  return file.size();
}

// Offset of the n-th scan's entropy-coded data, just after its header.
size_t scan_data_start(const std::vector<uint8_t>& file, int n) {
  const size_t sos = scan_start(file, n);
  // The big-endian length after the marker counts itself and the header but not the two marker
  // bytes, so a three-component header of length 12 puts the data at sos + 14.
  return sos + 2 + ((size_t(file[sos + 2]) << 8) | file[sos + 3]);
}

// The file up to `end`, closed with an end-of-image marker.
std::vector<uint8_t> ended_at(const std::vector<uint8_t>& file, size_t end) {
  std::vector<uint8_t> out(file.begin(), file.begin() + long(end));
  // Closing with an end-of-image marker makes the decoder meet a proper end rather than running
  // out of bytes, so the failure comes from the scan being short.
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The file without the segment [from, to).
std::vector<uint8_t> without(std::vector<uint8_t> file, size_t from, size_t to) {
  // The file is taken by value, so the caller's copy is left whole.
  file.erase(file.begin() + long(from), file.begin() + long(to));
  return file;
}

TEST(JpegDecode, DamagedScanDataFails) {
  // The default spec gives a 16 × 8 RGB file, the size every message below reports.
  const auto good = make_jpeg({});
  const auto progressive = make_jpeg({.progressive = true, .varied = true});
  const auto per_component = make_jpeg({.varied = true, .scan_per_component = true});
  const size_t sos_header_end = scan_data_start(good, 0);
  std::vector<uint8_t> damaged = good;
  // Every byte from the scan data up to the two-byte end marker becomes 0xFF, so the scan holds no
  // decodable bits yet the file still ends properly.
  for (size_t i = sos_header_end; i < good.size() - 2; ++i) damaged[i] = 0xFF;
  struct Case {
    std::string label;
    std::vector<uint8_t> file;
    std::string message;
  };
  const std::string premature = "Corrupt JPEG data: premature end of data segment";
  // The needed size for 16385 × 16385: 2049 × 2049 = 4,198,401 luma bits plus 2 × 1025 × 1025 =
  // 2,101,250 chroma bits make 6,299,651 bits, which is 787,457 bytes after rounding up.
  const Case cases[] = {
      {"scan header followed by the end marker", ended_at(good, sos_header_end),
       premature + " (width=16, height=8, pixel_format=RGB24)"},
      // Within the bound on the scans' size (24 blocks, 3 bytes): the decoder finds the lie.
      {"header claims 32 x 32 over a 16 x 8 scan", with_frame_size(good, 32, 32),
       premature + " (width=32, height=32, pixel_format=RGB24)"},
      // One bit per 8 x 8 block of each component: 2049 x 2049 of luma and twice 1025 x 1025
      // of chroma (sampled 2 x 2, 1 x 1, 1 x 1), / 8, rounded up.
      {"header claims 16385 x 16385 over a 16 x 8 scan", with_frame_size(good, 16385, 16385),
       fmt::format("JPEG data too short for its frame: {} bytes of scans, at least 787457 needed "
                   "(width=16385, height=16385, pixel_format=RGB24)",
                   good.size() - sos_header_end)},
      {"file cut inside the scan", std::vector<uint8_t>(good.begin(), good.end() - 3),
       "Premature end of JPEG file (width=16, height=8, pixel_format=RGB24)"},
      {"scan data replaced by fill bytes", damaged,
       premature + " (width=16, height=8, pixel_format=RGB24)"},
      {"progressive file ending inside its first scan",
       ended_at(progressive, scan_data_start(progressive, 0) + 1),
       premature + " (width=16, height=8, pixel_format=RGB24)"},
      {"progressive file without its DC scan",
       without(progressive, scan_start(progressive, 0), scan_start(progressive, 1)),
       "Inconsistent progression sequence for component 0 coefficient 0 (width=16, height=8, "
       "pixel_format=RGB24)"},
      {"progressive file ending after the first component's DC scan",
       ended_at(per_component, scan_start(per_component, 1)),
       "scan data missing for a colour component (width=16, height=8, pixel_format=RGB24)"},
  };
  for (const Case& c : cases) {
    // Each failure here is reported from the decode stage, after the header has been read.
    EXPECT_EQ(error_text(decode_jpeg(c.file)), "JPEG decode failed during decode: " + c.message)
        << c.label;
  }
}

// The DC scan first, alone, at full precision, then each component's AC coefficients: every
// block of a flat image costs about one bit, which is as little as a Huffman-coded file spends.
const std::vector<jpeg_scan_info> kDcFirst = {{3, {0, 1, 2}, 0, 0, 0, 0},
                                              {1, {0}, 1, 63, 0, 0},
                                              {1, {1}, 1, 63, 0, 0},
                                              {1, {2}, 1, 63, 0, 0}};
// The greyscale counterpart: the single component's DC scan, then its AC coefficients 1 to 63.
const std::vector<jpeg_scan_info> kGreyDcFirst = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};

// Legal files whose scans come close to the fewest bytes their frames allow decode, whatever
// their components' sampling: a component codes only the blocks its own factors give it.
TEST(JpegDecode, LegalFilesDecodeWhateverTheirSampling) {
  using Sampling = std::vector<std::pair<int, int>>;
  // With factors up to 4 in both directions, an MCU covers 32 × 32 pixels; in a 1024 × 1024 image
  // component 0 codes 32 × 128 blocks and component 1 codes 128 × 32.
  const Sampling tall_wide{{1, 4}, {4, 1}, {1, 1}};
  const Sampling thirds{{1, 3}, {3, 1}, {1, 1}};
  struct Case {
    std::string label;
    JpegSpec spec;
  };
  const Case cases[] = {
      {"progressive, sampled 1x4, 4x1, 1x1, DC scan first",
       {.width = 1024,
        .height = 1024,
        .progressive = true,
        .sampling = tall_wide,
        .scans = kDcFirst}},
      {"progressive, sampled 1x3, 3x1, 1x1, DC scan first",
       {.width = 2048, .height = 2048, .progressive = true, .sampling = thirds, .scans = kDcFirst}},
      {"progressive, sampled 1x4, 4x1, 1x1, odd size",
       {.width = 1001,
        .height = 777,
        .progressive = true,
        .sampling = tall_wide,
        .scans = kDcFirst}},
      {"progressive, sampled 1x4, 4x1, 1x1, libjpeg's scans",
       {.width = 640, .height = 480, .progressive = true, .sampling = tall_wide}},
      {"4:2:0 with a restart marker after every MCU",
       {.width = 640, .height = 480, .sampling = {{2, 2}, {1, 1}, {1, 1}}, .restart_interval = 1}},
      {"progressive 4:2:0 with restart markers",
       {.width = 640,
        .height = 480,
        .progressive = true,
        .sampling = {{2, 2}, {1, 1}, {1, 1}},
        .restart_interval = 3}},
      {"grey, progressive, DC scan first",
       {.width = 2048,
        .height = 2048,
        .components = 1,
        .progressive = true,
        .scans = kGreyDcFirst}},
      {"grey, sequential", {.width = 2048, .height = 2048, .components = 1}},
      {"4:4:4, DC scan first",
       {.width = 1024,
        .height = 1024,
        .progressive = true,
        .sampling = {{1, 1}, {1, 1}, {1, 1}},
        .scans = kDcFirst}},
  };
  // Each case is copied so quality and fill value can be set once for all of them.
  for (Case c : cases) {
    // Flat mid-grey: every DC coefficient is 0, which the lowest quality keeps exact.
    c.spec.quality = 1;
    c.spec.value = 128;
    auto decoded = decode_jpeg(make_jpeg(c.spec));
    ASSERT_TRUE(decoded.has_value()) << c.label << ": " << error_text(decoded);
    const DecodedSamples& s = decoded->samples;
    EXPECT_EQ(s.width, uint32_t(c.spec.width)) << c.label;
    EXPECT_EQ(s.height, uint32_t(c.spec.height)) << c.label;
    // The buffer size is asserted, not only expected, because the count below would be meaningless
    // on a wrong-sized buffer.
    ASSERT_EQ(s.bytes.size(), size_t(c.spec.width * c.spec.height * c.spec.components)) << c.label;
    // Every byte must be exactly 128, with no tolerance, since a flat image at DC 0 has no coding
    // error.
    EXPECT_EQ(std::count(s.bytes.begin(), s.bytes.end(), 128), std::ptrdiff_t(s.bytes.size()))
        << c.label;
  }
}

// Hierarchical files, lossless arithmetic coding and arithmetic coding above 8 bits are refused
// from the frame header, however large the frame says it is; 8-bit arithmetic DCT files are read.
TEST(JpegDecode, CodingsNotReadAreRefusedFromTheFrameHeader) {
  using testing::with_frame_marker;
  std::vector<uint16_t> ramp;
  // Sixty-four samples stepping by 1000, up to 63000, fill an 8 × 8 frame at 16-bit precision.
  for (int i = 0; i < 64; ++i) ramp.push_back(uint16_t(i * 1000));
  const auto lossless =
      with_frame_size(testing::make_lossless_jpeg({16, 8, 8, ramp}), 23000, 23000);
  const auto lossless8 = with_frame_size(
      testing::make_lossless_jpeg({8, 8, 8, std::vector<uint16_t>(64, 9)}), 18000, 18000);
  const std::vector<uint16_t> flat12(64, 1000);
  // A flat 12-bit 8 × 8 image at value 1000; its frame is then enlarged so that only the header
  // can tell the refusal apart from a size failure.
  const auto dct12 = with_frame_size(testing::make_dct12_jpeg(8, 8, flat12, false), 18000, 18000);
  const auto dct12_progressive =
      with_frame_size(testing::make_dct12_jpeg(8, 8, flat12, true), 23000, 23000);
  const auto rgb = with_frame_size(make_jpeg({}), 18000, 18000);
  const auto rgb_progressive = with_frame_size(make_jpeg({.progressive = true}), 18000, 18000);
  // A DHP segment (the frame header's layout) before the frame of a hierarchical file's first
  // image, which is itself an ordinary one.
  std::vector<uint8_t> with_dhp = make_jpeg({});
  // Inserted at offset 2, just after the start-of-image marker, so the segment comes before every
  // other one.
  with_dhp.insert(with_dhp.begin() + 2,
                  {0xFF, 0xDE, 0, 17, 8, 0, 8, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  const std::string hierarchical = "hierarchical JPEG files are not read";
  const std::string above_8_bits = "arithmetic-coded JPEG files above 8 bits are not read";
  struct Case {
    std::string label;
    std::vector<uint8_t> file;
    std::string message;
  };
  // Each case changes the frame marker code passed to with_frame_marker (0xC5 for SOF5, 0xCB for
  // SOF11, and so on); the file is otherwise the one it was built from.
  const Case cases[] = {
      {"differential sequential (SOF5)", with_frame_marker(rgb, 0xC5), hierarchical},
      {"differential progressive (SOF6)", with_frame_marker(rgb_progressive, 0xC6), hierarchical},
      {"differential lossless (SOF7)", with_frame_marker(lossless, 0xC7), hierarchical},
      {"differential arithmetic sequential (SOF13)", with_frame_marker(rgb, 0xCD), hierarchical},
      {"differential arithmetic progressive (SOF14)", with_frame_marker(dct12, 0xCE), hierarchical},
      {"differential arithmetic lossless (SOF15)", with_frame_marker(lossless, 0xCF), hierarchical},
      {"a DHP segment before the frame", with_dhp, hierarchical},
      {"16-bit lossless arithmetic (SOF11)", with_frame_marker(lossless, 0xCB),
       "lossless arithmetic-coded JPEG files are not read"},
      {"8-bit lossless arithmetic (SOF11)", with_frame_marker(lossless8, 0xCB),
       "lossless arithmetic-coded JPEG files are not read"},
      {"12-bit arithmetic sequential (SOF9)", with_frame_marker(dct12, 0xC9), above_8_bits},
      {"12-bit arithmetic progressive (SOF10)", with_frame_marker(dct12_progressive, 0xCA),
       above_8_bits},
  };
  for (const Case& c : cases) {
    // The stage named is read_info, so each refusal comes while the header is read and before any
    // scan data is touched.
    EXPECT_EQ(error_text(decode_jpeg(c.file)), "JPEG decode failed during read_info: " + c.message)
        << c.label;
  }
  // Arithmetic coding at 8 bits is read, whether sequential or progressive, and its first sample
  // lands near 200.
  for (const bool progressive : {false, true}) {
    auto decoded = decode_jpeg(make_jpeg({.progressive = progressive, .arithmetic = true}));
    ASSERT_TRUE(decoded.has_value()) << "8-bit arithmetic: " << error_text(decoded);
    EXPECT_NEAR(decoded->samples.bytes[0], 200, 3);
  }
}

TEST(JpegDecode, HarmlessWarningsDecode) {
  const auto good = make_jpeg({.varied = true});
  const auto per_component = make_jpeg({.varied = true, .scan_per_component = true});
  const auto expected = decode_jpeg(good);
  ASSERT_TRUE(expected.has_value()) << error_text(expected);
  // Bytes between the APP0 segment and the next marker, which libjpeg skips with a warning.
  const size_t app0_end = 4 + ((size_t(good[4]) << 8) | good[5]);
  std::vector<uint8_t> extraneous = good;
  extraneous.insert(extraneous.begin() + long(app0_end), {0x12, 0x34, 0x56});
  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {"extraneous bytes before a marker", extraneous},
      {"bytes after the end marker", [&] {
         auto file = good;
         file.insert(file.end(), {0x00, 0x11, 0x22});
         return file;
       }()}};
  for (const auto& [label, file] : cases) {
    auto decoded = decode_jpeg(file);
    ASSERT_TRUE(decoded.has_value()) << label << ": " << error_text(decoded);
    // Both damaged files must decode to exactly the same bytes as the clean file, so skipped bytes
    // neither fail the decode nor alter the pixels.
    EXPECT_EQ(decoded->samples.bytes, expected->samples.bytes) << label;
  }
  // A complete file with one scan per component decodes; its truncated form fails in the
  // damaged-scan test above.
  auto whole = decode_jpeg(per_component);
  EXPECT_TRUE(whole.has_value()) << "one scan per component: " << error_text(whole);
}

TEST(JpegDecode, Failures) {
  const auto good = make_jpeg({});
  struct Case {
    std::string label;
    std::vector<uint8_t> file;
    std::string starts_with;
  };
  // Only a message prefix is checked for most cases, naming the stage where decoding stopped; the
  // profile cases give whole messages or the profile library's own.
  const Case cases[] = {
      {"a GIF",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
       "JPEG decode failed during read_info: "},
      {"empty", {}, "JPEG decode failed during read_info: "},
      {"headers cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100),
       "JPEG decode failed during read_info: "},
      {"end marker missing", std::vector<uint8_t>(good.begin(), good.end() - 2),
       "JPEG decode failed during decode: "},
      {"pixels cut short", std::vector<uint8_t>(good.begin(), good.end() - 8),
       "JPEG decode failed during decode: "},
      {"CMYK without profile", make_jpeg({8, 4, 4, {}, {}}),
       "JPEG decode failed during icc_profile: CMYK JPEG is missing an embedded ICC profile "
       "(width=8, height=4)"},
      {"corrupt profile", make_jpeg({8, 4, 3, std::vector<uint8_t>(100, 1), {}}),
       "ICC Profile corrupted"},
      // Zero bytes after the end let the frame past the bound on its scans' size.
      {"header claims 20000 x 18000", padded(with_frame_size(good, 20000, 18000), 1100000),
       "JPEG decode failed during decode: image larger than the decode limit of 1073741824 bytes "
       "(width=20000, height=18000, pixel_format=RGB24)"},
  };
  for (const Case& c : cases) {
    std::string text = error_text(decode_jpeg(c.file));
    EXPECT_TRUE(text.starts_with(c.starts_with)) << c.label << ": " << text;
  }
  // The "pixels cut short" file is decoded again to check that the message ends with the frame's
  // size and pixel format.
  std::string cut = error_text(decode_jpeg(std::vector<uint8_t>(good.begin(), good.end() - 8)));
  EXPECT_TRUE(cut.ends_with("(width=16, height=8, pixel_format=RGB24)")) << cut;
}

// A profile must be able to describe the pixels: ink profiles only CMYK ones, and CMYK pixels
// only ink profiles. Grey and RGB profiles serve both grey and RGB pixels.
TEST(JpegDecode, EmbeddedProfileMustDescribeThePixels) {
  const auto rgb = ICCProfile::display_p3().write_to_bytes();
  // Grey and CMY profiles are made by relabelling the P3 profile's data colour space, just as the
  // CMYK one is.
  const auto grey = testing::with_data_color_space(rgb, "GRAY");
  const auto cmyk = cmyk_profile();
  const auto cmy = testing::with_data_color_space(rgb, "CMY ");
  const std::string failed = "JPEG decode failed during icc_profile: embedded ICC profile is for ";
  struct Case {
    std::string label;
    std::vector<uint8_t> file;
    std::string message;  // "ok" when it decodes
  };
  // The deeper-grey case uses a 12-bit lossless file at the LosslessSpec default size of 4 × 2;
  // its pixels are reported as L16.
  const Case cases[] = {
      {"CMYK profile on grey", make_jpeg({8, 4, 1, cmyk, {}}),
       failed + "CMYK colour, but the pixels are L8 (width=8, height=4)"},
      {"CMYK profile on RGB", make_jpeg({8, 4, 3, cmyk, {}}),
       failed + "CMYK colour, but the pixels are RGB24 (width=8, height=4)"},
      {"CMY profile on RGB", make_jpeg({8, 4, 3, cmy, {}}),
       failed + "CMY colour, but the pixels are RGB24 (width=8, height=4)"},
      {"RGB profile on CMYK", make_jpeg({8, 4, 4, rgb, {}}),
       failed + "RGB colour, but the pixels are CMYK32 (width=8, height=4)"},
      {"grey profile on CMYK", make_jpeg({8, 4, 4, grey, {}}),
       failed + "GRAY colour, but the pixels are CMYK32 (width=8, height=4)"},
      {"CMYK profile on deeper grey",
       testing::make_lossless_jpeg(
           {.precision = 12, .samples = std::vector<uint16_t>(8, 9), .icc = cmyk}),
       failed + "CMYK colour, but the pixels are L16 (width=4, height=2)"},
      {"RGB profile on grey", make_jpeg({8, 4, 1, rgb, {}}), "ok"},
      {"grey profile on RGB", make_jpeg({8, 4, 3, grey, {}}), "ok"},
      {"grey profile on grey", make_jpeg({8, 4, 1, grey, {}}), "ok"},
      {"CMYK profile on CMYK", make_jpeg({8, 4, 4, cmyk, {}}), "ok"},
  };
  // Each file's result is compared whole, with "ok" standing for a successful decode.
  for (const Case& c : cases) EXPECT_EQ(error_text(decode_jpeg(c.file)), c.message) << c.label;
}

}  // namespace
}  // namespace zanbrel
