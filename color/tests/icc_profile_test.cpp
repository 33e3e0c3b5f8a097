// ICC profiles: construction, tag lookup over damaged tables, the header questions, the profile's
// name, linearity, the colorant matrix and chromaticity comparison, the sharing of the bytes
// between copies, and the built-in profiles.
#include "color/src/icc/icc_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color/src/color_profile.hpp"
#include "color/src/rgb_color_space.hpp"
#include "color/tests/icc_test_bytes.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using icc_test::ByteWriter;
using icc_test::make_profile;
using icc_test::ProfileSpec;

// Parses the bytes that make_profile builds from the spec. A parse failure is recorded with a
// non-fatal EXPECT, so each caller gets the profile without checking the result itself.
ICCProfile profile_of(const ProfileSpec& spec) {
  auto profile = ICCProfile::from_bytes(make_profile(spec));
  EXPECT_TRUE(profile.has_value());
  return std::move(profile).value();
}

// Writes v big-endian over four existing bytes, most significant first. For example, 0xFFFFFF00 at
// 136 gives FF FF FF 00 at 136..139. There is no bounds check, so at + 4 must not exceed
// bytes.size().
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(ICCProfileTest, ConstructionChecksOnlyLengthAndSignature) {
  // 128 bytes is the header alone, and offset 36 is where the header carries "acsp". make_profile
  // writes 16 + 4 + 4 + 12 bytes before the signature for the same reason.
  std::vector<uint8_t> bytes(128, 0);
  std::memcpy(bytes.data() + 36, "acsp", 4);
  EXPECT_TRUE(ICCProfile::from_bytes(bytes).has_value());

  // One byte short of the header, all zeros without the signature, and empty input are each
  // rejected as corrupted. Nothing else in the header is checked at construction.
  std::vector<uint8_t> short_bytes(bytes.begin(), bytes.end() - 1);
  EXPECT_TRUE(ICCProfile::from_bytes(short_bytes).error().is<errors::ICCProfileCorrupted>());
  std::vector<uint8_t> unsigned_bytes(128, 0);
  EXPECT_TRUE(ICCProfile::from_bytes(unsigned_bytes).error().is<errors::ICCProfileCorrupted>());
  EXPECT_TRUE(ICCProfile::from_bytes({}).error().is<errors::ICCProfileCorrupted>());

  // A header alone has no tag table: no tag is found and asking for data reports the damage.
  ICCProfile bare = ICCProfile::from_bytes(bytes).value();
  // The tag count would sit at offset 128, which is past the end of a 128-byte profile.
  EXPECT_FALSE(bare.has_tag("desc"));
  EXPECT_TRUE(bare.data_for_tag("desc").error().is<errors::ICCProfileCorrupted>());
  // The bytes come back exactly as given, even though the tag table is missing.
  EXPECT_EQ(bare.write_to_bytes(), bytes);
}

TEST(ICCProfileTest, FirstMatchingTagEntryWins) {
  // Two entries share one signature. The lookup must return the first entry's data (x == 1), not
  // the second's.
  ICCProfile profile = profile_of(
      {.tags = {{"rXYZ", icc_test::xyz_tag(1, 2, 3)}, {"rXYZ", icc_test::xyz_tag(4, 5, 6)}}});
  EXPECT_TRUE(profile.has_tag("rXYZ"));
  EXPECT_FALSE(profile.has_tag("gXYZ"));
  auto data = profile.data_for_tag("rXYZ");
  // The outer result reports damage and the inner optional reports presence, so both layers must
  // hold a value here.
  ASSERT_TRUE(data.has_value() && data->has_value());
  EXPECT_EQ((*data)->get_if<ICCXYZNumber>()->x, 1);
  // A tag that is simply absent is a success with an empty optional. Only a damaged table turns
  // into an error.
  EXPECT_FALSE(profile.data_for_tag("gXYZ").value().has_value());
}

TEST(ICCProfileTest, DamagedTagTablesAreNeverReadPastTheEnd) {
  // With one tag, the count is at 128 and the single entry is at 132: signature 132..135, offset
  // 136..139, size 140..143. The tag data starts at 144.
  const std::vector<uint8_t> good = make_profile({.tags = {{"desc", icc_test::desc_tag("x")}}});
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool tag_still_found;
  };
  // In every case parsing still succeeds, because construction reads only the header. Every
  // damaged case must also end in ICCProfileCorrupted when the data is fetched, even when has_tag
  // still finds the entry.
  const std::vector<Case> cases = {
      {"huge tag count", [](auto& b) { put_u32(b, 128, 0xFFFFFFFF); }, true},
      {"table cut short", [](auto& b) { b.resize(140); }, false},
      {"offset past the end", [](auto& b) { put_u32(b, 136, 0xFFFFFF00); }, true},
      {"size past the end", [](auto& b) { put_u32(b, 140, 0x1000); }, true},
      // 32-bit offset + size would wrap to a small number.
      {"offset plus size wraps",
       [](auto& b) {
         // 0xFFFFFFF0 + 0x20 = 0x1_0000_0010, which wraps to 0x10 in 32 bits and looks as if it
         // fits inside the file. The expected error means the bounds check cannot rest on that
         // wrapped sum.
         put_u32(b, 136, 0xFFFFFFF0);
         put_u32(b, 140, 0x20);
       },
       true},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no case sees an earlier case's damage.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ICCProfile profile = ICCProfile::from_bytes(bytes).value();
    EXPECT_EQ(profile.has_tag("desc"), c.tag_still_found) << c.name;
    // A signature that is not in the table must be reported absent without reading entries past
    // the end, whatever the damage.
    EXPECT_FALSE(profile.has_tag("wtpt")) << c.name;
    auto data = profile.data_for_tag("desc");
    ASSERT_FALSE(data.has_value()) << c.name;
    EXPECT_TRUE(data.error().is<errors::ICCProfileCorrupted>()) << c.name;
    EXPECT_FALSE(profile.display_description().has_value()) << c.name;
  }
}

TEST(ICCProfileTest, ColorSpacesOfTheHeader) {
  struct Case {
    std::string signature;
    std::string result;  // the profile type, or the error message
  };
  // Each signature must be exactly 4 bytes, because make_profile writes the text as given and a
  // shorter one would shift the rest of the header. The NUL case is built with an explicit length
  // because a plain literal would stop at the first NUL. "\xc2\x9b" is split from "2J" so that the
  // hex escape does not swallow the '2'.
  const std::vector<Case> cases = {
      {"RGB ", "RGBA"},
      {"GRAY", "RGBA"},
      {"XYZ ", "XYZA"},
      {"CMYK", "CMYK"},
      {"CMY ", "CMYK"},
      {"Lab ", "Unsupported ICC color profile type for color space: Lab"},
      {"YCbr", "Unsupported ICC color profile type for color space: YCbCr"},
      {"rgb ", "Unknown color space: rgb "},
      // The profile's bytes, escaped: a line break or a terminal's control sequence shows as such.
      {std::string("\xFF\0\0\0", 4), R"(Unknown color space: \xff\0\0\0)"},
      {"\x1b\n[2", R"(Unknown color space: \u{1b}\n[2)"},
      {"\xc2\x9b"
       "2J",
       R"(Unknown color space: \u{9b}2J)"},
  };
  for (const Case& c : cases) {
    auto type = profile_of({.data_color_space = c.signature, .tags = {}}).color_profile_type();
    // A supported type prints through to_string. Otherwise the error's message is compared, and it
    // keeps the trailing space of "rgb ".
    EXPECT_EQ(type ? std::string(to_string(*type)) : type.error().message(), c.result)
        << c.signature;
  }
  // The data colour space itself, and its signature as text whether ICC defines it or not.
  const ICCProfile cmyk = profile_of({.data_color_space = "CMYK", .tags = {}});
  // Known signatures map to ColorSpace values. An unknown one such as "2CLR" is an error from
  // data_color_space but still has a name from data_color_space_name.
  EXPECT_EQ(cmyk.data_color_space().value(), ColorSpace::Cmyk);
  EXPECT_EQ(cmyk.data_color_space_name(), "CMYK");
  const ICCProfile unknown = profile_of({.data_color_space = "2CLR", .tags = {}});
  EXPECT_EQ(unknown.data_color_space().error().message(), "Unknown color space: 2CLR");
  EXPECT_EQ(unknown.data_color_space_name(), "2CLR");
  EXPECT_EQ(profile_of({.data_color_space = "RGB ", .tags = {}}).data_color_space_name(), "RGB");
  EXPECT_EQ(profile_of({.data_color_space = "\x1b\n\xc2\x9b", .tags = {}}).data_color_space_name(),
            R"(\u{1b}\n\u{9b})");
  // The PCS field uses the same signature table, so "Lab?" is unknown while "Lab " maps to Lab.
  EXPECT_EQ(profile_of({.pcs = "Lab ", .tags = {}}).profile_connection_color_space().value(),
            ColorSpace::Lab);
  EXPECT_EQ(
      profile_of({.pcs = "Lab?", .tags = {}}).profile_connection_color_space().error().message(),
      "Unknown color space: Lab?");
  EXPECT_STREQ(to_string(ColorSpace::Hls), "Hls");
}

TEST(ICCProfileTest, DisplayDescriptionPrefersEnglish) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;
    std::string result;  // the text, or the error message
  };
  // "\xC3\x89" is split from "cran" so that 'c' is not read as a further hex digit. It is the
  // UTF-8 form of the U+00C9 in the French record.
  const std::vector<Case> cases = {
      {"no desc", {}, "Unnamed Profile"},
      {"German then English",
       {{"desc", icc_test::mluc_tag({{"de", "DE", u"Anzeige"}, {"en", "GB", u"Display"}})}},
       "Display"},
      {"French only",
       {{"desc", icc_test::mluc_tag({{"fr", "FR", u"\u00c9cran"}})}},
       "\xC3\x89"
       "cran"},
      {"no records",
       {{"desc", icc_test::mluc_tag({})}},
       "Internal error: ICC Profile has no name when had a multi localized unicode type"},
      {"desc text",
       {{"desc", icc_test::desc_tag(std::string_view("Mine\0", 5))}},
       std::string("Mine\0", 5)},
      {"text", {{"desc", icc_test::tag("text", {'T'})}}, "T"},
      {"XYZ",
       {{"desc", icc_test::xyz_tag(1, 1, 1)}},
       "Internal error: ICC Profile had an unexpected type for it's description"},
      {"broken desc", {{"desc", icc_test::tag("desc", {0, 0})}}, "ICC Profile corrupted"},
  };
  for (const Case& c : cases) {
    auto text = profile_of({.tags = c.tags}).display_description();
    EXPECT_EQ(text ? *text : text.error().message(), c.result) << c.name;
  }
}

// Gives the same curve to all three channels, so the linearity check sees three identical TRCs.
std::vector<std::pair<std::string, std::vector<uint8_t>>> trcs(const std::vector<uint8_t>& curve) {
  return {{"rTRC", curve}, {"gTRC", curve}, {"bTRC", curve}};
}

std::vector<uint8_t> a2b0_tag() {
  ByteWriter body;
  // The first offset, 32, counts from the tag start: the 8-byte type prefix, 4 bytes of channel
  // counts and padding, then five 4-byte offsets. The three curves therefore follow directly. The
  // other four offsets are zero, so that set of curves is the table's only content.
  body.u8(3).u8(3).u16(0).u32(32).zeros(16);
  for (int k = 0; k < 3; ++k) body.append(icc_test::para_gamma_tag(0x10000));
  return icc_test::tag("mAB ", body.take());
}

TEST(ICCProfileTest, LinearityFromToneCurvesOrLookupTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;
    std::string result;
  };
  // An empty curv, with zero samples, is the identity curve.
  auto two_curves = trcs(icc_test::curv_tag({}));
  // Dropping bTRC leaves only red and green, too few for the curves to decide alone.
  two_curves.pop_back();
  auto two_curves_and_table = two_curves;
  two_curves_and_table.push_back({"A2B0", a2b0_tag()});
  auto identity_then_gamma = trcs(icc_test::curv_tag({}));
  // Only green gets a single-sample curve, so one channel out of three is enough to make the
  // profile non-linear.
  identity_then_gamma[1].second = icc_test::curv_tag({0x0233});
  // The order of decisions follows from the cases. Three TRCs decide when present. Otherwise a
  // present A2B0 gives false, even though its three curves here are gamma 1. With neither, the
  // result is an internal error. A tag of the wrong type is corrupted.
  const std::vector<Case> cases = {
      {"identity curv", trcs(icc_test::curv_tag({})), "true"},
      {"two-sample identity", trcs(icc_test::curv_tag({0, 65535})), "true"},
      {"para gamma 1", trcs(icc_test::para_gamma_tag(0x10000)), "true"},
      {"para gamma 2.2", trcs(icc_test::para_gamma_tag(0x23333)), "false"},
      {"green not identity", identity_then_gamma, "false"},
      {"A2B0 only", {{"A2B0", a2b0_tag()}}, "false"},
      {"two curves and A2B0", two_curves_and_table, "false"},
      {"neither", two_curves, "Internal error: icc profile is linear not handled or this profile"},
      {"A2B0 of the wrong type", {{"A2B0", icc_test::curv_tag({})}}, "ICC Profile corrupted"},
      {"XYZ as a TRC", trcs(icc_test::xyz_tag(1, 1, 1)), "ICC Profile corrupted"},
  };
  for (const Case& c : cases) {
    auto linear = profile_of({.tags = c.tags}).is_linear();
    EXPECT_EQ(linear ? (*linear ? "true" : "false") : linear.error().message(), c.result) << c.name;
  }
  // A gamma of 0x26666, a raw s15Fixed16 value above 0x10000, is not identity.
  auto blue = profile_of({.tags = trcs(icc_test::para_gamma_tag(0x26666))}).b_trc();
  ASSERT_TRUE(blue.has_value() && blue->has_value());
  EXPECT_FALSE((*blue)->is_identity());
  // A profile with no tags answers b_trc and a_to_b0 with success and an empty optional, not an
  // error.
  EXPECT_FALSE(profile_of({}).b_trc().value().has_value());
  EXPECT_FALSE(profile_of({}).a_to_b0().value().has_value());
  auto table = profile_of({.tags = {{"A2B0", a2b0_tag()}}}).a_to_b0();
  ASSERT_TRUE(table.has_value() && table->has_value());
  // An "mAB " tag is parsed into the LutAToB alternative of the returned variant.
  EXPECT_TRUE(std::holds_alternative<LutAToB>(**table));
}

TEST(ICCProfileTest, ColorantMatrixHasTheColorantsAsColumns) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> colorants = {
      {"rXYZ", icc_test::xyz_tag(0x10000, 0x8000, 0x4000)},
      {"gXYZ", icc_test::xyz_tag(0x20000, 0, 0)},
      {"bXYZ", icc_test::xyz_tag(0, 0, 0x30000)},
  };
  auto matrix = profile_of({.tags = colorants}).make_xyz_from_rgb_matrix();
  ASSERT_TRUE(matrix.has_value() && matrix->has_value());
  // The entries are row-major and each colorant is a column. Red (1, 0.5, 0.25) becomes column 0:
  // entries 0, 3 and 6 are 1, 0.5 and 0.25. Green and blue fill columns 1 and 2.
  EXPECT_EQ(**matrix, (SquareMatrix3{{1.0f, 2.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.25f, 0.0f, 3.0f}}));

  auto missing_blue = colorants;
  missing_blue.pop_back();
  // One missing colorant gives success with no matrix, not an error.
  EXPECT_FALSE(profile_of({.tags = missing_blue}).make_xyz_from_rgb_matrix().value().has_value());

  auto wrong_type = colorants;
  wrong_type[0].second = icc_test::curv_tag({});
  EXPECT_TRUE(profile_of({.tags = wrong_type})
                  .make_xyz_from_rgb_matrix()
                  .error()
                  .is<errors::ICCProfileCorrupted>());

  // D65 as the PCS illuminant: the colorants cannot be PCS-relative.
  ProfileSpec d65{.illuminant = {0xF351, 0x10000, 0x116CC}, .tags = colorants};
  // The same colorants succeed under the default D50 header. So the header's illuminant is checked
  // before any matrix is returned.
  EXPECT_TRUE(profile_of(d65).make_xyz_from_rgb_matrix().error().is<errors::ICCProfileCorrupted>());
}

TEST(ICCProfileTest, ChromaticityComparison) {
  // Colorants whose chromaticities are exactly sRGB's, and a D65 white.
  auto at = [](float x, float y) {
    // Rounds to the nearest s15Fixed16 value. The cast to unsigned makes this valid only for
    // non-negative v.
    const auto s15 = [](float v) { return static_cast<uint32_t>(v * 65536.0f + 0.5f); };
    // Builds XYZ with Y = 1, so X = x / y and Z = (1 - x - y) / y. For red (0.64, 0.33), X is
    // about 1.939 and Z is about 0.091.
    return icc_test::xyz_tag(s15(x / y), s15(1.0f), s15((1.0f - x - y) / y));
  };
  const RGBColorSpace& srgb = PNG_SRGB_COLOR_SPACE;
  ICCProfile nominal = profile_of({.tags = {{"rXYZ", at(0.64f, 0.33f)},
                                            {"gXYZ", at(0.30f, 0.60f)},
                                            {"bXYZ", at(0.15f, 0.06f)},
                                            {"wtpt", at(0.3127f, 0.3290f)}}});
  // The profile's white comes from its wtpt tag, and the colour space's white is compared against
  // it.
  EXPECT_TRUE(nominal.are_colors_effectively_same_rgb(srgb).value());
  RGBColorSpace moved_white = srgb;
  moved_white.white.x += 0.011f;
  // A shift of 0.011 in the white's x fails, while the shift of 0.009 in y below still passes. The
  // tolerance therefore lies between the two.
  EXPECT_FALSE(nominal.are_colors_effectively_same_rgb(moved_white).value());
  RGBColorSpace close_white = srgb;
  close_white.white.y -= 0.009f;
  EXPECT_TRUE(nominal.are_colors_effectively_same_rgb(close_white).value());

  // A profile without colorant tags compares as the same. A colorant tag of the wrong type is
  // corrupted instead.
  EXPECT_TRUE(profile_of({}).are_colors_effectively_same_rgb(srgb).value());
  EXPECT_TRUE(profile_of({.tags = {{"gXYZ", icc_test::desc_tag("g")}}})
                  .are_colors_effectively_same_rgb(srgb)
                  .error()
                  .is<errors::ICCProfileCorrupted>());
  // Colorants adapted to D50 are not the nominal primaries: green lies too far away.
  EXPECT_FALSE(ICCProfile::s_rgb().are_colors_effectively_same_rgb(srgb).value());
}

// Profiles are held by every colour representation, conversion step and recipe node that
// mentions them; a copy that duplicated the bytes would make long chains cost a profile each.
TEST(ICCProfileTest, CopiesShareTheBytes) {
  // Copying a parsed profile and calling a built-in factory twice must both hand back the same
  // byte buffer.
  const ICCProfile parsed = profile_of({.tags = {{"rXYZ", icc_test::xyz_tag(1, 2, 3)}}});
  struct Case {
    const char* name;
    std::function<ICCProfile()> make;
  };
  const std::vector<Case> cases = {
      {"from bytes", [&] { return parsed; }}, {"display_p3", &ICCProfile::display_p3},
      {"s_rgb", &ICCProfile::s_rgb},          {"bt_709", &ICCProfile::bt_709},
      {"aces_cg", &ICCProfile::aces_cg},      {"bt_2020", &ICCProfile::bt_2020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ICCProfile original = c.make();
    const uint8_t* const bytes = original.bytes().data();
    // A second call to the factory returns the same buffer address, so the built-in bytes are
    // shared rather than rebuilt.
    EXPECT_EQ(c.make().bytes().data(), bytes);

    // A profile passed on by move still has its bytes to answer from.
    ICCProfile moved = c.make();
    const ICCProfile taken = std::move(moved);
    EXPECT_EQ(taken.bytes().data(), bytes);
    // The moved-from profile is read on purpose. It must still hold bytes equal to the original's.
    EXPECT_TRUE(std::ranges::equal(moved.bytes(), original.bytes()));
    ICCProfile assigned = ICCProfile::from_bytes(make_profile({})).value();
    // Assignment replaces the profile's own bytes with a reference to the original's buffer.
    assigned = original;
    EXPECT_EQ(assigned.bytes().data(), bytes);

    // Wrapping the profile in a ColorProfile and copying that must keep the same buffer all the
    // way down.
    const ColorProfile profile(original);
    const ColorProfile profile_copy = profile;
    ASSERT_NE(profile_copy.icc(), nullptr);
    EXPECT_EQ(profile_copy.icc()->bytes().data(), bytes);
  }
}

// One row per built-in profile. size is the total byte count, and version is the raw header word
// at offset 8. description is the expected text, with the NUL kept for desc-type tags.
// description_type and trc_type are the type signatures at the start of those tags' data.
struct BuiltIn {
  const char* name;
  ICCProfile (*make)();
  size_t size;
  uint32_t version;
  std::string description;
  std::string description_type;
  std::string trc_type;
  bool linear;
};

TEST(ICCProfileTest, BuiltInProfilesHaveTheirPublishedProperties) {
  const std::vector<BuiltIn> cases = {
      {"display_p3", &ICCProfile::display_p3, 536, 0x04000000, "Display P3", "mluc", "para", false},
      {"s_rgb", &ICCProfile::s_rgb, 3024, 0x02000000, std::string("sRGB2014\0", 9), "desc", "curv",
       false},
      {"bt_709", &ICCProfile::bt_709, 596, 0x02000000, std::string("ITU-R BT.709\0", 13), "desc",
       "curv", false},
      {"aces_cg", &ICCProfile::aces_cg, 1092, 0x04300000, "ACEScg", "mluc", "para", true},
      {"bt_2020", &ICCProfile::bt_2020, 732, 0x04300000, "ITU-R BT.2020", "mluc", "para", false},
  };
  for (const BuiltIn& c : cases) {
    SCOPED_TRACE(c.name);
    const ICCProfile profile = c.make();
    const std::vector<uint8_t> bytes = profile.write_to_bytes();
    ASSERT_EQ(bytes.size(), c.size);
    // Reads big-endian without a bounds check. It relies on the size assertion above and on the
    // table's offsets lying inside the bytes.
    auto u32_at = [&](size_t at) {
      return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
             (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    auto text_at = [&](size_t at) {
      return std::string(bytes.begin() + at, bytes.begin() + at + 4);
    };
    // The header's size field at offset 0 must agree with the byte count.
    EXPECT_EQ(u32_at(0), c.size);
    // The version's top byte is the major version and the next byte holds the minor and bug-fix
    // digits. 0x04300000 reads as 4.3.0.
    EXPECT_EQ(u32_at(8), c.version);
    // The device class at offset 12 is "mntr" for every built-in profile.
    EXPECT_EQ(text_at(12), "mntr");
    EXPECT_EQ(profile.color_profile_type().value(), ColorProfileType::RGBA);
    EXPECT_EQ(profile.profile_connection_color_space().value(), ColorSpace::XYZ);
    EXPECT_TRUE(profile.pcs_illuminant().is_illuminant_pcs());
    EXPECT_NE(profile.profile_id(), (std::array<uint8_t, 16>{}));
    for (const char* tag : {"rXYZ", "gXYZ", "bXYZ", "wtpt", "chad", "rTRC", "gTRC", "bTRC"}) {
      EXPECT_TRUE(profile.has_tag(tag)) << tag;
    }
    EXPECT_EQ(profile.display_description().value(), c.description);
    EXPECT_EQ(profile.is_linear().value(), c.linear);
    EXPECT_TRUE(profile.make_xyz_from_rgb_matrix().value().has_value());

    // One TRC shared by the three channels, of the expected type; desc of the expected type.
    std::array<uint32_t, 3> trc_offsets{};
    // Walks the tag table: the count is at 128 and 12-byte entries start at 132, each holding a
    // signature, an offset and a size.
    for (uint32_t i = 0; i < u32_at(128); ++i) {
      const size_t entry = 132 + 12 * i;
      const std::string signature = text_at(entry);
      if (signature == "rTRC") trc_offsets[0] = u32_at(entry + 4);
      if (signature == "gTRC") trc_offsets[1] = u32_at(entry + 4);
      if (signature == "bTRC") trc_offsets[2] = u32_at(entry + 4);
      if (signature == "desc") {
        EXPECT_EQ(text_at(u32_at(entry + 4)), c.description_type);
      }
    }
    // Equal offsets mean the three TRC entries point at one shared block of tag data.
    EXPECT_EQ(trc_offsets[0], trc_offsets[1]);
    EXPECT_EQ(trc_offsets[1], trc_offsets[2]);
    EXPECT_EQ(text_at(trc_offsets[0]), c.trc_type);
  }
}

TEST(ICCProfileTest, BuiltInColorantsUndoTheirAdaptationToTheStandardPrimaries) {
  struct Case {
    const char* name;
    ICCProfile (*make)();
    std::array<float, 8> xy;  // red, green, blue, white chromaticities
  };
  const std::vector<Case> cases = {
      {"display_p3",
       &ICCProfile::display_p3,
       {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f}},
      {"s_rgb", &ICCProfile::s_rgb, {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f}},
      {"bt_709", &ICCProfile::bt_709, {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f}},
      {"aces_cg",
       &ICCProfile::aces_cg,
       {0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f}},
      {"bt_2020",
       &ICCProfile::bt_2020,
       {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ICCProfile profile = c.make();
    // data_for_tag gives a result of an optional, so one value() checks for damage and the next
    // for presence.
    const ICCDataType chad_data = std::move(profile.data_for_tag("chad").value()).value();
    const auto* chad = chad_data.get_if<S15Fixed16Array>();
    ASSERT_NE(chad, nullptr);
    ASSERT_EQ(chad->values.size(), 9u);
    SquareMatrix3 adaptation;
    // The chad tag's nine s15Fixed16 values are read into the matrix in row-major order.
    for (size_t k = 0; k < 9; ++k) adaptation.entries[k] = s15_fixed16_to_float(chad->values[k]);
    const SquareMatrix3 undo = adaptation.inverse().value();
    // Left-multiplying by the inverse maps each column, one colorant, back from the adapted white
    // to the profile's native white.
    const SquareMatrix3 colorants = undo * profile.make_xyz_from_rgb_matrix().value().value();
    const XYZ white =
        std::move(profile.data_for_tag("wtpt").value()).value().get_if<ICCXYZNumber>()->to_xyz();
    // The same inverse is applied to the wtpt white, written out as a matrix-vector product.
    const std::array<float, 3> native_white = {
        undo(0, 0) * white.x + undo(0, 1) * white.y + undo(0, 2) * white.z,
        undo(1, 0) * white.x + undo(1, 1) * white.y + undo(1, 2) * white.z,
        undo(2, 0) * white.x + undo(2, 1) * white.y + undo(2, 2) * white.z};
    // Columns 0..2 are the red, green and blue colorants, and column 3 is the native white. Their
    // expected x and y sit at 2 * column and 2 * column + 1.
    for (size_t column = 0; column < 4; ++column) {
      const std::array<float, 3> v =
          column < 3 ? std::array<float, 3>{colorants(0, column), colorants(1, column),
                                            colorants(2, column)}
                     : native_white;
      // Chromaticity is x = X / (X + Y + Z) and y = Y / (X + Y + Z), checked to within 0.0015.
      const float sum = v[0] + v[1] + v[2];
      EXPECT_NEAR(v[0] / sum, c.xy[2 * column], 0.0015f) << "column " << column;
      EXPECT_NEAR(v[1] / sum, c.xy[2 * column + 1], 0.0015f) << "column " << column;
    }
  }
}

TEST(ICCProfileTest, BuiltInCurvesAreTheStandardOnes) {
  auto trc = [](const ICCProfile& p) { return std::move(p.data_for_tag("rTRC").value()).value(); };
  const ICCDataType p3_data = trc(ICCProfile::display_p3());
  const auto* p3 = p3_data.get_if<ParametricCurve>();
  ASSERT_NE(p3, nullptr);
  // Function type 3 is the piecewise curve, and parameters[4] is the threshold between its two
  // pieces.
  EXPECT_EQ(p3->function_type, 3u);
  EXPECT_EQ(p3->parameters[0], 0x26666);  // 2.4
  EXPECT_EQ(p3->parameters[4], 2651);     // 0.04045

  const ICCDataType bt2020_data = trc(ICCProfile::bt_2020());
  const auto* bt2020 = bt2020_data.get_if<ParametricCurve>();
  ASSERT_NE(bt2020, nullptr);
  // Type 0 has only the gamma, so parameters[0] is the only value checked.
  EXPECT_EQ(bt2020->function_type, 0u);
  EXPECT_EQ(bt2020->parameters[0], 0x26666);
  const ICCDataType aces_data = trc(ICCProfile::aces_cg());
  const auto* aces = aces_data.get_if<ParametricCurve>();
  ASSERT_NE(aces, nullptr);
  // ACEScg's curve has a gamma of exactly 1.0, which agrees with its linear flag in the table
  // above.
  EXPECT_EQ(aces->parameters[0], 0x10000);

  const ICCDataType srgb_data = trc(ICCProfile::s_rgb());
  const auto* srgb = srgb_data.get_if<MonotoneSampledCurve>();
  ASSERT_NE(srgb, nullptr);
  // sRGB's curve is sampled, with 1024 entries.
  EXPECT_EQ(srgb->samples.size(), 1024u);
  const ICCDataType bt709_data = trc(ICCProfile::bt_709());
  const auto* bt709 = bt709_data.get_if<MonotoneSampledCurve>();
  ASSERT_NE(bt709, nullptr);
  // BT.709's curv tag holds a single sample, which makes it a pure gamma curve rather than a
  // sampled one.
  EXPECT_EQ(bt709->samples, std::vector<uint16_t>{0x0266});  // 2.3984375
}

}  // namespace
}  // namespace zanbrel
