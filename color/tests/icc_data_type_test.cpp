// ICC tag data types: dispatch on the type signature, text tags, XYZ, sig, cicp, sf32 and the
// conversions to curves and lookup tables, with the errors of damaged data.
#include "color/src/icc/icc_data_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/src/icc/color_type.hpp"
#include "color/src/icc/icc_text.hpp"
#include "color/tests/icc_test_bytes.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using icc_test::ByteWriter;
using icc_test::tag;

// One damaged tag: name labels the failure output, data is the whole tag starting at its
// signature, and message is the exact error text expected.
struct FailureCase {
  const char* name;
  std::vector<uint8_t> data;
  std::string message;
};

// Every case must fail to parse, and the error's message must match in full, so a change in which
// error is raised or in its wording breaks the test.
TEST(ICCDataTypeTest, DamagedOrUnsupportedDataFailsWithItsMessage) {
  const std::string corrupted = "ICC Profile corrupted";
  const std::vector<FailureCase> cases = {
      {"shorter than a signature", {'X', 'Y', 'Z'}, corrupted},
      {"XYZ with two XYZNumbers", tag("XYZ ", ByteWriter().zeros(24).take()), corrupted},
      {"XYZ one byte short", tag("XYZ ", ByteWriter().zeros(11).take()), corrupted},
      {"sig of 13 bytes", tag("sig ", ByteWriter().zeros(5).take()), corrupted},
      {"cicp of 11 bytes", tag("cicp", ByteWriter().zeros(3).take()), corrupted},
      {"text of 6 bytes (no body)", ByteWriter().text("text").zeros(2).take(), corrupted},
      {"curv of 4 bytes", ByteWriter().text("curv").take(), corrupted},
      {"curv count past the body", tag("curv", ByteWriter().u32(3).u16(0).u16(1).take()),
       corrupted},
      {"curv with a huge count", tag("curv", ByteWriter().u32(0xFFFFFFFF).zeros(8).take()),
       corrupted},
      {"para type 5", tag("para", ByteWriter().u16(5).zeros(30).take()),
       "ICC Parametric Curve Type: 5"},
      {"para type 4 of 28 bytes", tag("para", ByteWriter().u16(4).zeros(26).take()), corrupted},
      {"desc body of 3 bytes", tag("desc", ByteWriter().zeros(3).take()), corrupted},
      {"desc count past the body", tag("desc", ByteWriter().u32(10).text("sRGB").take()),
       corrupted},
      {"desc with a huge count", tag("desc", ByteWriter().u32(0xFFFFFFFF).text("ab").take()),
       corrupted},
      {"desc that is not UTF-8", tag("desc", ByteWriter().u32(3).u8('a').u8(0xFF).u8(0).take()),
       "ICC profile failed to parse ascii"},
      {"mluc body of 5 bytes", tag("mluc", ByteWriter().u32(1).u8(0).take()), corrupted},
      {"mluc record size 16",
       tag("mluc", ByteWriter().u32(1).u32(16).text("enUS").u32(0).u32(40).zeros(4).take()),
       corrupted},
      {"mluc table past the body",
       tag("mluc", ByteWriter().u32(2).u32(12).text("enUS").u32(0).u32(16).take()), corrupted},
      {"mluc with a huge count", tag("mluc", ByteWriter().u32(0xFFFFFFFF).u32(12).zeros(12).take()),
       corrupted},
      {"mluc unknown language", icc_test::mluc_tag({{"xx", "US", u"hi"}}),
       "Unknown language code: xx"},
      {"mluc offset below 8",
       tag("mluc", ByteWriter().u32(1).u32(12).text("enUS").u32(2).u32(4).zeros(4).take()),
       corrupted},
      {"mluc string past the body",
       tag("mluc", ByteWriter().u32(1).u32(12).text("enUS").u32(4).u32(28).u16('a').take()),
       corrupted},
      {"mluc string of huge length",
       tag("mluc", ByteWriter().u32(1).u32(12).text("enUS").u32(0xFFFFFFFE).u32(28).take()),
       corrupted},
      {"mluc unpaired surrogate", icc_test::mluc_tag({{"en", "US", u"a\xD800"}}),
       "ICC profile failed to parse unicode"},
      {"mluc string of odd length",
       tag("mluc", ByteWriter().u32(1).u32(12).text("enUS").u32(3).u32(28).text("abcd").take()),
       "ICC profile failed to parse unicode"},
      {"upper-case DESC", tag("DESC", {}), "ICC profile unexpected data type: DESC"},
      // The signature as the profile holds it, escaped.
      {"XYZ with a NUL", tag(std::string_view("XYZ\0", 4), ByteWriter().zeros(12).take()),
       R"(ICC profile unexpected data type: XYZ\0)"},
      {"signature that is not UTF-8", ByteWriter().u8(0xFF).text("abc").zeros(4).take(),
       R"(ICC profile unexpected data type: \xffabc)"},
      {"signature with control characters", tag("\x1b\n\xc2\x9b", {}),
       R"(ICC profile unexpected data type: \u{1b}\n\u{9b})"},
      {"mluc language with control characters", icc_test::mluc_tag({{"\x1b\n", "US", u"hi"}}),
       R"(Unknown language code: \u{1b}\n)"},
      {"mluc language of one C1 control", icc_test::mluc_tag({{"\xc2\x9b", "US", u"hi"}}),
       R"(Unknown language code: \u{9b})"},
  };
  for (const FailureCase& c : cases) {
    auto parsed = ICCDataType::from_bytes(c.data);
    // ASSERT stops this test at the first case that parses, so error() below is only reached on a
    // failed parse.
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().message(), c.message) << c.name;
  }
}

TEST(ICCDataTypeTest, FixedLayoutTypesKeepTheirRawValues) {
  // The arguments are raw s15Fixed16 values: 0x10000 stands for 1.0 and 0xFFFF0000 is -65536 once
  // read as a signed 32-bit value.
  auto xyz = ICCDataType::from_bytes(icc_test::xyz_tag(0xF6D6, 0x10000, 0xFFFF0000));
  ASSERT_TRUE(xyz.has_value());
  const auto* number = xyz->get_if<ICCXYZNumber>();
  ASSERT_NE(number, nullptr);
  // The number keeps the signed raw value. Scaling happens only in to_xyz.
  EXPECT_EQ(number->z, -65536);
  // to_xyz divides each raw value by 65536, so 0x10000 becomes 1.0f and -65536 becomes -1.0f.
  EXPECT_EQ(number->to_xyz(), (XYZ{0xF6D6 / 65536.0f, 1.0f, -1.0f}));

  // cicp keeps bytes 8 to 11 whatever follows; sig must be exactly 12 bytes.
  auto cicp = ICCDataType::from_bytes(tag("cicp", {9, 16, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD}));
  ASSERT_TRUE(cicp.has_value());
  const auto* c = cicp->get_if<ICCCicp>();
  ASSERT_NE(c, nullptr);
  // The body bytes 9, 16, 0, 1 map in order onto the four cicp fields. The trailing 0xAA to 0xDD
  // bytes are ignored.
  EXPECT_EQ(c->color_primaries, 9);
  EXPECT_EQ(c->transfer_characteristics, 16);
  EXPECT_EQ(c->video_full_range_flag, 1);
  // A sig body of exactly 4 bytes makes the 12-byte tag this type requires.
  auto sig = ICCDataType::from_bytes(tag("sig ", {'C', 'R', 'T', ' '}));
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(sig->get_if<ICCSignature>()->value, (std::array<uint8_t, 4>{'C', 'R', 'T', ' '}));

  // sf32 reads whole values only: 7 bytes give one, an empty body none.
  auto seven = ICCDataType::from_bytes(tag("sf32", {0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3}));
  ASSERT_TRUE(seven.has_value());
  // FF FF FF FE read big-endian as a signed 32-bit value is -2. The last 3 bytes make no whole
  // value and are dropped.
  EXPECT_EQ(seven->get_if<S15Fixed16Array>()->values, std::vector<int32_t>{-2});
  auto empty = ICCDataType::from_bytes(tag("sf32", {}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->get_if<S15Fixed16Array>()->values.empty());
}

TEST(ICCDataTypeTest, TextTypesKeepTheStoredText) {
  // The counted NUL of a desc stays part of the text; the Unicode part is ignored.
  auto desc = ICCDataType::from_bytes(icc_test::desc_tag(std::string_view("sRGB2014\0", 9)));
  ASSERT_TRUE(desc.has_value());
  // All 9 counted bytes are kept, including the trailing NUL.
  EXPECT_EQ(desc->get_if<ICCTextDescription>()->text, std::string("sRGB2014\0", 9));

  // text: the whole body, NUL kept, invalid UTF-8 replaced rather than refused.
  auto text = ICCDataType::from_bytes(tag("text", {'C', 0xFF, 'x', 0}));
  ASSERT_TRUE(text.has_value());
  // The 0xFF byte becomes U+FFFD, which is EF BF BD in UTF-8. With 'C', 'x' and the NUL that makes
  // 6 bytes.
  EXPECT_EQ(text->get_if<ICCText>()->text, std::string("C\xEF\xBF\xBDx\0", 6));
}

TEST(ICCDataTypeTest, MultiLocalizedUnicodeKeepsRecordsInTableOrder) {
  auto parsed = ICCDataType::from_bytes(icc_test::mluc_tag({
      {"de", "DE", u"Farbraum"},
      {"en", "ZZ", u"G clef \xD834\xDD1E"},  // a surrogate pair; ZZ is no country
      {"fr", "us", u""},                     // lower-case country codes are not codes
  }));
  // The error message is printed on failure so that a parse problem is visible rather than only a
  // false.
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  const auto& strings = parsed->get_if<ICCMultiLocalizedUnicode>()->strings;
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_EQ(strings[0].text, "Farbraum");
  EXPECT_EQ(strings[0].language.code(), "de");
  ASSERT_TRUE(strings[0].country.has_value());
  EXPECT_EQ(strings[0].country->code(), "DE");
  // The UTF-16 pair D834 DD1E decodes to U+1D11E, which is F0 9D 84 9E in UTF-8.
  EXPECT_EQ(strings[1].text, "G clef \xF0\x9D\x84\x9E");
  // An unrecognised country leaves country empty but keeps the record and its text.
  EXPECT_FALSE(strings[1].country.has_value());
  EXPECT_EQ(strings[2].text, "");
  EXPECT_FALSE(strings[2].country.has_value());

  // A record count of 0 with the usual 12-byte record size gives an empty list, not an error.
  auto none = ICCDataType::from_bytes(tag("mluc", ByteWriter().u32(0).u32(12).take()));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->get_if<ICCMultiLocalizedUnicode>()->strings.empty());
}

TEST(ICCDataTypeTest, ConversionsAcceptOnlyTheMatchingTypes) {
  // A curv of two entries, 0 and 65535, converts to a monotone sampled curve.
  auto curve = ICCDataType::from_bytes(icc_test::curv_tag({0, 65535})).value().curve_type();
  ASSERT_TRUE(curve.has_value());
  EXPECT_EQ(curve->kind(), CurveType::Kind::MonotoneSampled);
  auto para = ICCDataType::from_bytes(icc_test::para_gamma_tag(0x10000)).value().curve_type();
  ASSERT_TRUE(para.has_value());
  EXPECT_EQ(para->kind(), CurveType::Kind::Parametric);

  // Asking a non-curve type for a curve reports ICCProfileCorrupted, not an unexpected-type error.
  auto not_a_curve = ICCDataType::from_bytes(icc_test::xyz_tag(1, 2, 3)).value().curve_type();
  ASSERT_FALSE(not_a_curve.has_value());
  EXPECT_TRUE(not_a_curve.error().is<errors::ICCProfileCorrupted>());
  auto not_a_lut = ICCDataType::from_bytes(icc_test::curv_tag({})).value().lut_a_to_b();
  ASSERT_FALSE(not_a_lut.has_value());
  EXPECT_TRUE(not_a_lut.error().is<errors::ICCProfileCorrupted>());
}

TEST(ICCTextTest, Utf16DecodingRejectsUnpairedSurrogates) {
  // Bytes are big-endian UTF-16, so D8 34 is the unit 0xD834.
  const std::vector<std::pair<std::vector<uint8_t>, bool>> cases = {
      {{0xD8, 0x34, 0xDD, 0x1E}, true},   // pair
      {{0xDD, 0x1E, 0xD8, 0x34}, false},  // reversed pair
      {{0xD8, 0x34}, false},              // high surrogate at the end
      {{0xD8, 0x34, 0x00, 0x41}, false},  // high surrogate before a plain unit
      {{0x00, 0x41, 0x00}, false},        // odd byte count
  };
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(utf16be_to_utf8(bytes).has_value(), ok);
  // C3 A9 is a valid two-byte sequence.
  EXPECT_TRUE(is_valid_utf8(std::vector<uint8_t>{'a', 0xC3, 0xA9}));
  EXPECT_FALSE(is_valid_utf8(std::vector<uint8_t>{0xC0, 0x80}));        // overlong NUL
  EXPECT_FALSE(is_valid_utf8(std::vector<uint8_t>{0xED, 0xA0, 0x80}));  // surrogate
}

TEST(ColorTypeTest, DisplaysItsText) {
  const std::vector<std::pair<ColorType, std::string>> cases = {
      {ColorType::Grayscale, "Grayscale"}, {ColorType::RGB, "RGB"},
      {ColorType::Palette, "Palette"},     {ColorType::GrayscaleAlpha, "Grayscale Alpha"},
      {ColorType::RGBAlpha, "RGB Alpha"},  {ColorType::CMYK, "CMYK"},
  };
  // The two-word types are shown with a space between the words.
  for (const auto& [type, text] : cases) EXPECT_EQ(to_string(type), text);
}

}  // namespace
}  // namespace zanbrel
