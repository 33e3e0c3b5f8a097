// Colour representations: which profile and encoding pairings are accepted, with the error text
// of a refused one, the named and painter representations, and the hash bytes.
#include "image_recipe/src/image_recipe/color_representation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "color/src/rgb_color_space.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/profile_bytes_builder.hpp"

namespace zanbrel {
namespace {

// Starts from the PNG sRGB space and changes only its gamma, so the cases differ only in that one
// value.
ColorProfile rgb_with_gamma(float gamma) {
  RGBColorSpace space = PNG_SRGB_COLOR_SPACE;
  space.gamma = gamma;
  return space;
}

ColorProfile icc_with(const std::vector<testing::Tag>& tags) {
  return ColorProfile(ICCProfile::from_bytes(testing::make_profile(tags)).value());
}

// Each tone curve holds a single entry. The 370 to 372 curves hold no entries, which ICC curveType
// defines as the identity.
const testing::Tag R_GAMMA{"rTRC", testing::curv_data({0x0233})};
const testing::Tag G_GAMMA{"gTRC", testing::curv_data({0x0233})};
const testing::Tag B_GAMMA{"bTRC", testing::curv_data({0x0233})};
const testing::Tag R_LINEAR{"rTRC", testing::curv_data({})};
const testing::Tag G_LINEAR{"gTRC", testing::curv_data({})};
const testing::Tag B_LINEAR{"bTRC", testing::curv_data({})};

constexpr PixelEncoding ENCODED = PixelEncoding::Encoded;
constexpr PixelEncoding LINEAR = PixelEncoding::Linear;
constexpr PixelEncoding PREMULTIPLIED = PixelEncoding::PremultipliedAlpha;

struct SupportCase {
  const char* name;
  std::function<ColorProfile()> profile;
  PixelEncoding encoding;
  bool accepted;
};

TEST(ColorRepresentation, SupportTableAcceptsOrRefusesWithItsMessage) {
  // The cases show that Encoded is refused for linear profiles. Gamma 1 and gamma 1.00005 are both
  // refused, while gamma 0.9998 is accepted. XYZ and LMS accept only linear encodings, OkLab
  // accepts only Encoded, and Unmanaged accepts all three.
  const std::vector<SupportCase> cases = {
      {"rgb gamma 0.45455 encoded", [] { return rgb_with_gamma(0.45455f); }, ENCODED, true},
      {"rgb gamma 1 encoded", [] { return rgb_with_gamma(1.0f); }, ENCODED, false},
      {"rgb gamma 1.00005 encoded", [] { return rgb_with_gamma(1.00005f); }, ENCODED, false},
      {"rgb gamma 0.9998 encoded", [] { return rgb_with_gamma(0.9998f); }, ENCODED, true},
      {"rgb gamma 1 linear", [] { return rgb_with_gamma(1.0f); }, LINEAR, true},
      {"rgb gamma 0.45455 premultiplied", [] { return rgb_with_gamma(0.45455f); }, PREMULTIPLIED,
       true},
      {"png srgb encoded", [] { return ColorProfile(ColorProfile::PNGSRGB{}); }, ENCODED, true},
      {"png srgb linear", [] { return ColorProfile(ColorProfile::PNGSRGB{}); }, LINEAR, true},
      {"png srgb premultiplied", [] { return ColorProfile(ColorProfile::PNGSRGB{}); },
       PREMULTIPLIED, true},
      {"oklab encoded", [] { return ColorProfile(ColorProfile::OkLab{}); }, ENCODED, true},
      {"oklab linear", [] { return ColorProfile(ColorProfile::OkLab{}); }, LINEAR, false},
      {"oklab premultiplied", [] { return ColorProfile(ColorProfile::OkLab{}); }, PREMULTIPLIED,
       false},
      {"xyz encoded", [] { return ColorProfile(ColorProfile::XYZ{}); }, ENCODED, false},
      {"xyz linear", [] { return ColorProfile(ColorProfile::XYZ{}); }, LINEAR, true},
      {"xyz premultiplied", [] { return ColorProfile(ColorProfile::XYZ{}); }, PREMULTIPLIED, true},
      {"lms encoded", [] { return ColorProfile(ColorProfile::LMS{}); }, ENCODED, false},
      {"lms linear", [] { return ColorProfile(ColorProfile::LMS{}); }, LINEAR, true},
      {"unmanaged encoded", [] { return ColorProfile(ColorProfile::Unmanaged{}); }, ENCODED, true},
      {"unmanaged linear", [] { return ColorProfile(ColorProfile::Unmanaged{}); }, LINEAR, true},
      {"unmanaged premultiplied", [] { return ColorProfile(ColorProfile::Unmanaged{}); },
       PREMULTIPLIED, true},
      {"icc gamma curves encoded",
       [] {
         return icc_with({R_GAMMA, G_GAMMA, B_GAMMA});
       },
       ENCODED, true},
      {"icc gamma curves linear",
       [] {
         return icc_with({R_GAMMA, G_GAMMA, B_GAMMA});
       },
       LINEAR, true},
      {"icc identity curves encoded",
       [] {
         // Identity ICC curves are refused as Encoded but accepted as premultiplied.
         return icc_with({R_LINEAR, G_LINEAR, B_LINEAR});
       },
       ENCODED, false},
      {"icc identity curves premultiplied",
       [] {
         return icc_with({R_LINEAR, G_LINEAR, B_LINEAR});
       },
       PREMULTIPLIED, true},
      {"icc without bTRC linear",
       [] {
         // With one tone curve missing, even Linear is refused.
         return icc_with({R_GAMMA, G_GAMMA});
       },
       LINEAR, false},
      // Linearity cannot be read without the curves: counted as not supporting Encoded, so the
      // refusal carries the support message rather than the profile's own error.
      {"icc without bTRC encoded",
       [] {
         return icc_with({R_GAMMA, G_GAMMA});
       },
       ENCODED, false},
      {"built-in acescg linear", [] { return ColorProfile(ICCProfile::aces_cg()); }, LINEAR, true},
      {"built-in srgb encoded", [] { return ColorProfile(ICCProfile::s_rgb()); }, ENCODED, true},
  };
  for (const SupportCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = ColorRepresentation::create(c.profile(), c.encoding);
    // On a mismatch, the refusal's message is shown so that the cause can be seen.
    ASSERT_EQ(made.has_value(), c.accepted) << (made ? "" : made.error().message());
    if (made) {
      EXPECT_EQ(made->encoding(), c.encoding);
      // Only the variant alternative is compared, not the profile's contents.
      EXPECT_EQ(made->profile().index(), c.profile().index());
    } else {
      EXPECT_TRUE(made.error().is<errors::InternalUnexpected>());
      // Every refusal has this same error kind and text, whatever the profile.
      EXPECT_EQ(made.error().message(), "Internal error: Color Profile Does Not Support Encoding");
    }
  }
}

TEST(ColorRepresentation, NamedRepresentations) {
  struct Named {
    const char* name;
    ColorRepresentation representation;
    size_t profile_index;
    PixelEncoding encoding;
  };
  // The indexes match profile_word's list: 2 is PNG sRGB, 3 OkLab, 4 XYZ and 5 LMS.
  const Named named[] = {
      {"srgb", ColorRepresentation::srgb(), 2, ENCODED},
      {"xyza", ColorRepresentation::xyza(), 4, LINEAR},
      {"lmsa", ColorRepresentation::lmsa(), 5, LINEAR},
      {"oklaba", ColorRepresentation::oklaba(), 3, ENCODED},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(n.representation.profile().index(), n.profile_index);
    EXPECT_EQ(n.representation.encoding(), n.encoding);
  }
}

TEST(ColorRepresentation, PainterRepresentationsShareOneAcesCgProfileAndAreBuiltOnce) {
  std::vector<const ColorRepresentation*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Eight threads make their first call at the same time, and each writes only its own slot.
    // Equal addresses afterwards show that a single representation was built and is shared.
    threads.emplace_back([&seen, i] { seen[i] = &painter_output_color_representation(); });
  }
  for (auto& t : threads) t.join();
  for (const ColorRepresentation* p : seen) EXPECT_EQ(p, seen[0]);

  const ColorRepresentation& in = painter_input_color_representation();
  const ColorRepresentation& out = painter_output_color_representation();
  EXPECT_EQ(in.encoding(), LINEAR);
  EXPECT_EQ(out.encoding(), PREMULTIPLIED);
  ASSERT_NE(in.profile().icc(), nullptr);
  ASSERT_NE(out.profile().icc(), nullptr);
  auto aces = ICCProfile::aces_cg();
  // Both painter representations must hold the built-in ACEScg bytes and differ only in encoding.
  EXPECT_TRUE(std::ranges::equal(in.profile().icc()->bytes(), aces.bytes()));
  EXPECT_TRUE(std::ranges::equal(out.profile().icc()->bytes(), aces.bytes()));
}

uint64_t hash_of(const ColorRepresentation& r) {
  Hasher h;
  r.hash(h);
  return h.digest64();
}

TEST(ColorRepresentation, HashIsProfileHashThenEncodingAsEightBytes) {
  for (PixelEncoding e : {ENCODED, LINEAR, PREMULTIPLIED}) {
    auto r = ColorRepresentation::create(ColorProfile::PNGSRGB{}, e).value();
    Hasher expected;
    ColorProfile(ColorProfile::PNGSRGB{}).hash(expected);
    // The expected digest hashes the profile first, then the encoding's enum value as eight bytes.
    // The value sits in the first byte and the other seven are zero.
    const uint8_t encoding_bytes[8] = {static_cast<uint8_t>(e), 0, 0, 0, 0, 0, 0, 0};
    expected.write_bytes(encoding_bytes, sizeof encoding_bytes);
    EXPECT_EQ(hash_of(r), expected.digest64()) << static_cast<int>(e);
  }
}

TEST(ColorRepresentation, HashesTellApartProfilesAndEncodings) {
  const std::vector<std::pair<const char*, ColorRepresentation>> all = {
      {"png srgb encoded", ColorRepresentation::srgb()},
      {"png srgb linear", ColorRepresentation::create(ColorProfile::PNGSRGB{}, LINEAR).value()},
      {"png srgb premultiplied",
       ColorRepresentation::create(ColorProfile::PNGSRGB{}, PREMULTIPLIED).value()},
      {"icc srgb encoded", ColorRepresentation::create(ICCProfile::s_rgb(), ENCODED).value()},
      {"xyz", ColorRepresentation::xyza()},
      {"lms", ColorRepresentation::lmsa()},
      {"oklab", ColorRepresentation::oklaba()},
      {"painter in", painter_input_color_representation()},
      {"painter out", painter_output_color_representation()},
      {"rgb gamma 0.45455", ColorRepresentation::create(rgb_with_gamma(0.45455f), ENCODED).value()},
      {"rgb gamma 0.5", ColorRepresentation::create(rgb_with_gamma(0.5f), ENCODED).value()},
  };
  std::set<uint64_t> hashes;
  // insert returns false for a hash that is already in the set, which flags the case that
  // collides. Painter in and out share a profile, so their encoding alone must separate them. PNG
  // sRGB and ICC sRGB must also differ.
  for (const auto& [name, r] : all) EXPECT_TRUE(hashes.insert(hash_of(r)).second) << name;
  // A copy hashes like its original.
  ColorRepresentation copy = all[3].second;
  EXPECT_EQ(hash_of(copy), hash_of(all[3].second));
}

}  // namespace
}  // namespace zanbrel
