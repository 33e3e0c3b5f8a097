// Sniffing image files: short input, PNG never retried as JPEG, anything else read as JPEG.
#include <gtest/gtest.h>

#include "image_recipe/src/pixel/decode_image_file.hpp"
#include "image_recipe/tests/png_test_files.hpp"

namespace zanbrel {
namespace {

TEST(DecodeImageFile, Sniffing) {
  testing::PngSpec spec;
  spec.rows.assign(5 * 4 * 3, 9);
  auto png = testing::make_png(spec);
  auto damaged_png = png;
  // Cutting to 20 bytes keeps the 8-byte signature but leaves the header incomplete, so sniffing
  // still chooses PNG and the info read fails instead of falling back to JPEG.
  damaged_png.resize(20);
  // Only the 8 signature bytes: enough to be sniffed as PNG, with nothing after them for the
  // reader to parse.
  const std::vector<uint8_t> signature(png.begin(), png.begin() + 8);
  struct Case {
    std::string label;
    std::vector<uint8_t> bytes;
    std::string message;  // empty: decodes as PNG
  };
  const Case cases[] = {
      {"7 bytes",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A},
       "Internal error: Image has less than 8 bytes"},
      {"PNG", png, ""},
      {"exactly the signature", signature, "Internal error: Could not read PNG info"},
      {"damaged PNG stays PNG", damaged_png, "Internal error: Could not read PNG info"},
      {"GIF goes to JPEG",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0},
       "JPEG decode failed during read_info: "},
  };
  for (const Case& c : cases) {
    auto decoded = decode_image_file(c.bytes);
    if (c.message.empty()) {
      ASSERT_TRUE(decoded.has_value()) << c.label;
      EXPECT_TRUE(std::holds_alternative<DecodedPng>(*decoded)) << c.label;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.label;
      // Only the prefix is compared, because the JPEG failure appends further text after the colon
      // that this test does not pin.
      EXPECT_TRUE(decoded.error().message().starts_with(c.message))
          << c.label << ": " << decoded.error().message();
    }
  }
}

}  // namespace
}  // namespace zanbrel
