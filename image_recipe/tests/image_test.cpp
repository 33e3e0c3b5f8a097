// Images on the GPU: sniffing PNG from JPEG, which colour profile a PNG's chunks give, JPEG
// orientation, wrapping rendered textures for the PNG writer, and identities.
#include "image_recipe/src/image/image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/tests/jpeg_test_files.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::exif_orientation;

Bytes be32s(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) testing::put_be32(out, v);
  return out;
}

Bytes iccp_chunk(const Bytes& profile) {
  Bytes data = {'p', 0, 0};
  const Bytes z = testing::zlib_stored(profile);
  data.insert(data.end(), z.begin(), z.end());
  return testing::chunk("iCCP", data);
}

// A 2x2 RGBA PNG carrying the given colour chunks.
Bytes png_with(const Bytes& chunks) {
  testing::PngSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.rows.assign(16, 100);
  return testing::insert_before_idat(testing::make_png(spec), chunks);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ImageGpu : public testing::GpuContextSuite {
 protected:
  static SharedTexture small_texture() {
    auto handle = context_->get_texture_exact(
        TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 2, 2, 1});
    EXPECT_TRUE(handle) << handle.error().message();
    return std::make_shared<const TextureHandle>(std::move(*handle));
  }
};

TEST_F(ImageGpu, PngColourChunksChooseTheProfileByFirstMatchingRule) {
  ASSERT_NE(context_, nullptr);
  const Bytes srgb_chunk = testing::chunk("sRGB", {1});
  const Bytes gama = testing::chunk("gAMA", be32s({45455}));
  // A wide-gamut set of primaries, so an RGB result cannot be mistaken for sRGB.
  const Bytes chrm =
      testing::chunk("cHRM", be32s({31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000}));
  const Bytes p3 = ICCProfile::display_p3().write_to_bytes();
  struct Case {
    std::string name;
    Bytes chunks;
    size_t variant;  // ColorProfile alternative
  };
  const Case cases[] = {
      {"iCCP wins over sRGB", concat({iccp_chunk(p3), srgb_chunk}), 1},
      {"sRGB wins over cHRM and gAMA", concat({srgb_chunk, gama, chrm}), 2},
      {"cHRM and gAMA without sRGB", concat({gama, chrm}), 0},
      {"cHRM alone", chrm, 2},
      {"gAMA alone", gama, 2},
      {"no colour chunk", {}, 2},
  };
  for (const Case& c : cases) {
    auto image = Image::new_from_bytes(*context_, png_with(c.chunks));
    ASSERT_TRUE(image) << c.name << ": " << image.error().message();
    ASSERT_NE(image->png(), nullptr) << c.name;
    const ColorProfile profile = image->color_profile();
    EXPECT_EQ(profile.index(), c.variant) << c.name;
    EXPECT_EQ(image->orientation(), 1) << c.name;
    if (c.variant == 0) {
      const RGBColorSpace* space = profile.rgb();
      EXPECT_FLOAT_EQ(space->gamma, 0.45455f);
      EXPECT_FLOAT_EQ(space->red.x, 0.68f);
      EXPECT_FLOAT_EQ(space->green.y, 0.69f);
      EXPECT_FLOAT_EQ(space->white.y, 0.329f);
    }
    if (c.variant == 1) {
      EXPECT_EQ(profile.icc()->write_to_bytes(), p3) << c.name;
    }
    const SharedTexture texture = image->texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->texture().width(), 2u);
  }
}

TEST_F(ImageGpu, JpegImagesKeepTheirProfileAndOrientation) {
  ASSERT_NE(context_, nullptr);
  const Bytes p3 = ICCProfile::display_p3().write_to_bytes();
  struct Case {
    std::string name;
    testing::JpegSpec spec;
    Bytes profile;
    uint8_t orientation;
  };
  const Case cases[] = {
      {"no profile, no EXIF", {16, 8, 3, {}, {}}, ICCProfile::s_rgb().write_to_bytes(), 1},
      {"embedded profile, rotated", {16, 8, 3, p3, exif_orientation(6)}, p3, 6},
      {"grey, mirrored",
       {4, 4, 1, {}, exif_orientation(2)},
       ICCProfile::s_rgb().write_to_bytes(),
       2},
  };
  for (const Case& c : cases) {
    auto image = Image::new_from_bytes(*context_, testing::make_jpeg(c.spec));
    ASSERT_TRUE(image) << c.name << ": " << image.error().message();
    ASSERT_NE(image->jpeg(), nullptr) << c.name;
    EXPECT_EQ(image->orientation(), c.orientation) << c.name;
    const ColorProfile profile = image->color_profile();
    ASSERT_NE(profile.icc(), nullptr) << c.name;
    EXPECT_EQ(profile.icc()->write_to_bytes(), c.profile) << c.name;
    EXPECT_EQ(image->texture()->texture().width(), uint32_t(c.spec.width)) << c.name;
  }
}

TEST_F(ImageGpu, SniffingSendsOnlyPngSignaturesToThePngDecoder) {
  ASSERT_NE(context_, nullptr);
  const Bytes signature(kPngSignature, kPngSignature + 8);
  Bytes corrupt_png = png_with({});
  corrupt_png.resize(30);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string message_start;
  };
  const Case cases[] = {
      {"seven bytes", Bytes(signature.begin(), signature.begin() + 7),
       "Internal error: Image has less than 8 bytes"},
      {"bare PNG signature", signature, "Internal error: Could not read PNG info"},
      {"corrupt PNG is not retried as JPEG", corrupt_png,
       "Internal error: Could not read PNG info"},
      {"GIF goes to the JPEG decoder", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
       ""},
  };
  for (const Case& c : cases) {
    auto image = Image::new_from_bytes(*context_, c.bytes);
    ASSERT_FALSE(image) << c.name;
    if (c.message_start.empty()) {
      EXPECT_TRUE(image.error().is<errors::JPEGDecodeFailed>())
          << c.name << ": " << image.error().message();
    } else {
      EXPECT_EQ(image.error().message().rfind(c.message_start, 0), 0u)
          << c.name << ": " << image.error().message();
    }
  }
}

TEST_F(ImageGpu, WrappingARenderedTextureKeepsOnlyWhatThePngWriterCanRecord) {
  ASSERT_NE(context_, nullptr);
  RGBColorSpace near_srgb = PNG_SRGB_COLOR_SPACE;
  near_srgb.gamma = 0.455f;
  RGBColorSpace gamma_22 = PNG_SRGB_COLOR_SPACE;
  gamma_22.gamma = 2.2f;
  struct Case {
    std::string name;
    ColorProfile profile;
    bool icc;
    std::optional<uint8_t> intent;
    std::string error;  // empty: succeeds
  };
  const Case cases[] = {
      {"ICC", ICCProfile::display_p3(), true, std::nullopt, ""},
      {"PNG sRGB", ColorProfile::PNGSRGB{}, false, 0, ""},
      {"RGB near sRGB", near_srgb, false, 0, ""},
      {"unmanaged", ColorProfile::Unmanaged{}, false, std::nullopt, ""},
      {"RGB with gamma 2.2", gamma_22, false, std::nullopt,
       "Internal error: Incomplete code, not expecting to a different srgb here."},
      {"OkLab", ColorProfile::OkLab{}, false, std::nullopt, "OkLab cannot be used"},
      {"XYZ", ColorProfile::XYZ{}, false, std::nullopt, "XYZ cannot be used"},
      {"LMS", ColorProfile::LMS{}, false, std::nullopt, "LMS cannot be used"},
  };
  for (const Case& c : cases) {
    SharedTexture texture = small_texture();
    std::weak_ptr<const TextureHandle> watch = texture;
    auto image = PngImage::make_with_texture(std::move(texture), c.profile);
    if (!c.error.empty()) {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error().message(), c.error) << c.name;
      EXPECT_TRUE(watch.expired()) << c.name << ": the texture must be released on failure";
      continue;
    }
    ASSERT_TRUE(image) << c.name << ": " << image.error().message();
    EXPECT_EQ(image->icc_profile().has_value(), c.icc) << c.name;
    EXPECT_EQ(image->srgb_intent(), c.intent) << c.name;
    EXPECT_FALSE(image->gamma().has_value()) << c.name;
    EXPECT_FALSE(image->chromaticities().has_value()) << c.name;
    EXPECT_EQ(image->color_profile().index(), c.icc ? 1u : 2u) << c.name;
    EXPECT_EQ(image->texture(), watch.lock()) << c.name;
  }
}

TEST_F(ImageGpu, EveryImageHasItsOwnIdentityAndSharedHandlesShareIt) {
  ASSERT_NE(context_, nullptr);
  const Bytes file = png_with({});
  auto first = Image::new_from_bytes(*context_, file);
  auto second = Image::new_from_bytes(*context_, file);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id(), second->id());
  auto wrapped_a = PngImage::make_with_texture(small_texture(), ColorProfile::PNGSRGB{});
  auto wrapped_b = PngImage::make_with_texture(small_texture(), ColorProfile::PNGSRGB{});
  ASSERT_TRUE(wrapped_a && wrapped_b);
  EXPECT_NE(wrapped_a->id(), wrapped_b->id());

  const UniqueId id = first->id();
  SharedImage shared = share_image(std::move(*first));
  SharedImage copy = shared;
  EXPECT_EQ(copy->id(), id);
  EXPECT_EQ(copy->texture(), shared->texture());
}

}  // namespace
}  // namespace zanbrel
