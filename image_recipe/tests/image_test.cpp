// Images on the GPU: sniffing PNG from JPEG, which colour profile a PNG's chunks give, JPEG
// orientation, CMYK JPEGs rendered through real printer profiles, wrapping rendered textures
// for the PNG writer, and identities.
#include "image_recipe/src/image/image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/cpu/temporary_folder.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::exif_orientation;

// Appends each value as a big-endian 32-bit word, the layout gAMA and cHRM use for their
// fixed-point numbers: 45455 stands for 45455 / 100000 = 0.45455.
Bytes be32s(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) testing::put_be32(out, v);
  return out;
}

// The iCCP payload is a profile name ("p"), its null terminator, compression method 0, and then
// the profile as a zlib stream.
Bytes iccp_chunk(const Bytes& profile) {
  Bytes data = {'p', 0, 0};
  const Bytes z = testing::zlib_stored(profile);
  data.insert(data.end(), z.begin(), z.end());
  return testing::chunk("iCCP", data);
}

// A 2x2 RGBA PNG carrying the given colour chunks.
Bytes png_with(const Bytes& chunks) {
  // 2 × 2 pixels × 4 RGBA channels = 16 sample bytes, all 100, so only the inserted chunks differ
  // between cases; insert_before_idat puts them ahead of the image data, where colour chunks have
  // to appear.
  testing::PngSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.rows.assign(16, 100);
  return testing::insert_before_idat(testing::make_png(spec), chunks);
}

// Joins the parts in the order given, so a case's chunk order in the file is the order it lists
// them in.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Fixture whose helper hands each caller a fresh 2 × 2 RGBA8 render texture, owned only by the
// returned shared pointer, so tests can watch when it is released.
class ImageGpu : public testing::GpuContextSuite {
 protected:
  static SharedTexture small_texture() {
    auto handle = context_->get_texture_exact(
        TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 2, 2, 1});
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only return from functions
    // returning void.
    EXPECT_TRUE(handle) << handle.error().message();
    return std::make_shared<const TextureHandle>(std::move(*handle));
  }
};

TEST_F(ImageGpu, PngColourChunksChooseTheProfileByFirstMatchingRule) {
  ASSERT_NE(context_, nullptr);
  const Bytes srgb_chunk = testing::chunk("sRGB", {1});
  // 45455 / 100000 = 0.45455, the gamma checked below for the RGB case.
  const Bytes gama = testing::chunk("gAMA", be32s({45455}));
  // A wide-gamut set of primaries, so an RGB result cannot be mistaken for sRGB.
  const Bytes chrm =
      testing::chunk("cHRM", be32s({31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000}));
  // The same bytes are embedded in the iCCP case and compared against the decoded ICC profile, so
  // a round trip must keep them byte for byte.
  const Bytes p3 = ICCProfile::display_p3().write_to_bytes();
  struct Case {
    std::string name;
    Bytes chunks;
    // Index 0 is an RGB colour space, 1 an ICC profile and 2 PNG sRGB; the wrapping test below
    // uses the same 1 and 2.
    size_t variant;  // ColorProfile alternative
  };
  // gAMA and cHRM give an RGB space only together; either one alone falls back to index 2, the
  // same as a file with no colour chunk.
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
    // The cHRM words divided by 100000 give red x 68000 → 0.68, green y 69000 → 0.69 and white y
    // 32900 → 0.329.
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
    // Every case must still upload a 2-pixel-wide texture, whichever profile its chunks select.
    const SharedTexture texture = image->texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->texture().width(), 2u);
  }
}

TEST_F(ImageGpu, JpegImagesKeepTheirProfileAndOrientation) {
  ASSERT_NE(context_, nullptr);
  // A JPEG with no embedded profile reports the sRGB ICC profile, so every case can compare ICC
  // bytes.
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
    // EXIF orientations 6 and 2 are reported unchanged, and one with no EXIF reports 1.
    EXPECT_EQ(image->orientation(), c.orientation) << c.name;
    const ColorProfile profile = image->color_profile();
    ASSERT_NE(profile.icc(), nullptr) << c.name;
    EXPECT_EQ(profile.icc()->write_to_bytes(), c.profile) << c.name;
    // The width stays at the stored 16 even for orientation 6, so the rotation is recorded but not
    // applied to the upload.
    EXPECT_EQ(image->texture()->texture().width(), uint32_t(c.spec.width)) << c.name;
  }
}

// Greyscale JPEGs of more than 8 bits upload as half floats whose white is the top of the
// file's own precision: 4095 at 12 bits and 65535 at 16 bits both read back as 1.0.
TEST_F(ImageGpu, DeepGreyJpegsUploadWithTheTopOfTheirRangeAsWhite) {
  ASSERT_NE(context_, nullptr);
  struct Case {
    std::string name;
    testing::LosslessSpec spec;
  };
  // Each spec lists precision, width, height, the samples and the EXIF bytes; the three samples
  // are black, middle and top of the range.
  const Case cases[] = {
      {"12 bits", {12, 3, 1, {0, 2048, 4095}, exif_orientation(6)}},
      {"16 bits", {16, 3, 1, {0, 32768, 65535}, {}}},
  };
  for (const Case& c : cases) {
    auto image = Image::new_from_bytes(*context_, testing::make_lossless_jpeg(c.spec));
    ASSERT_TRUE(image) << c.name << ": " << image.error().message();
    // Only the 12-bit case carries EXIF orientation 6.
    EXPECT_EQ(image->orientation(), c.spec.exif.empty() ? 1 : 6) << c.name;
    const gpu::Texture& texture = image->texture()->texture();
    EXPECT_EQ(texture.format(), gpu::TextureFormat::RGBA16Float) << c.name;
    auto pixels = block_on(cpu_texture_from_gpu(*context_, texture));
    ASSERT_TRUE(pixels) << c.name << ": " << pixels.error().message();
    // 2048 / 4095 = 0.50012 and 32768 / 65535 = 0.500008 both round to exactly 0.5 as half floats,
    // whose step near 0.5 is 2^-11 ≈ 0.00049, so exact comparison holds.
    const float expected[] = {0.0f, 0.5f, 1.0f};
    for (int32_t x = 0; x < 3; ++x) {
      const Rgba got = pixels->rgba(x, 0).value();
      for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(got[k], expected[x]) << c.name << ", pixel " << x << ", channel " << k;
      EXPECT_EQ(got[3], 1.0f) << c.name << ", pixel " << x;
    }
  }
}

// An unopenable file yields an empty vector, which the caller reports as a missing package instead
// of failing to decode.
Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using testing::Ink;
using Srgb8 = std::array<int, 3>;

// CMYK JPEGs stored the common way (inverted behind an Adobe marker, as libjpeg's writers and
// Pillow store them) with two printer profiles from Debian's libgs-common: ps_cmyk.icc, whose
// 16-bit tables end in XYZ, and default_cmyk.icc, whose 16-bit tables end in legacy-encoded Lab.
// The expected sRGB values were computed once with LittleCMS 2.14: perceptual intent (the A2B0
// table rendered here), no black-point compensation, no precalculated transform, to the
// version 2 sRGB profile of Debian's icc-profiles-free (with a version 4 profile in perceptual
// intent LittleCMS would also scale the black point, which this conversion does not do).
TEST_F(ImageGpu, CmykJpegsRenderThroughTheirProfilesAsAReferenceEngineDoes) {
  ASSERT_NE(context_, nullptr);
  // Each patch holds its ink and the 8-bit sRGB the reference gave for it under each of the two
  // profiles.
  struct Patch {
    Ink ink;
    Srgb8 xyz_profile;
    Srgb8 lab_profile;
  };
  // clang-format off
  const std::vector<Patch> patches = {
      {{0, 0, 0, 0},         {255, 255, 255}, {255, 255, 255}},  // paper white
      {{0, 0, 0, 255},       {0, 0, 0},       {55, 53, 53}},
      {{255, 255, 255, 255}, {0, 0, 0},       {32, 31, 31}},
      {{255, 0, 0, 0},       {0, 255, 255},   {0, 176, 240}},
      {{0, 255, 0, 0},       {255, 0, 255},   {237, 39, 144}},
      {{0, 0, 255, 0},       {255, 255, 0},   {255, 242, 21}},
      {{0, 0, 0, 128},       {187, 187, 187}, {150, 152, 155}},
      {{0, 0, 0, 230},       {88, 88, 88},    {76, 76, 77}},
      // Deep shadows.
      {{128, 128, 128, 230}, {0, 0, 0},       {50, 47, 46}},
      {{200, 180, 180, 255}, {0, 0, 0},       {34, 34, 34}},
      {{64, 64, 64, 255},    {0, 0, 0},       {45, 43, 43}},
      {{100, 80, 80, 200},   {0, 0, 0},       {68, 70, 71}},
      {{160, 140, 140, 240}, {0, 0, 0},       {41, 41, 42}},
  };
  // clang-format on
  std::vector<Ink> inks;
  for (const Patch& p : patches) inks.push_back(p.ink);
  // The patches are laid side by side in list order, each 8 pixels wide.
  const Bytes samples = testing::cmyk_patches(inks);
  // 1.5 of 255 levels leaves room for rounding in the GPU pipeline and in the 8-bit reference
  // values.
  const float kTolerance = 1.5f;
  for (const char* name : {"ps_cmyk.icc", "default_cmyk.icc"}) {
    const std::string path = std::string("/usr/share/color/icc/ghostscript/") + name;
    // Selects which expected column applies: the XYZ-ending profile or the Lab-ending one.
    const bool xyz = name == std::string("ps_cmyk.icc");
    // 13 patches × 8 pixels = 104 pixels wide, four components for CMYK.
    testing::JpegSpec spec{.width = int(8 * inks.size()), .components = 4};
    spec.icc = read_file(path.c_str());
    ASSERT_FALSE(spec.icc.empty()) << path << " is missing (package libgs-common)";
    spec.samples = samples;
    auto image = Image::new_from_bytes(*context_, testing::make_jpeg(spec));
    ASSERT_TRUE(image) << name << ": " << image.error().message();
    // The image is rendered through a root op, so the values checked are the colour-managed output
    // rather than the raw upload.
    const ImageRecipe root = ImageRecipe::make<ImageRootOp>(share_image(std::move(*image)));
    auto rendered = block_on(ImageRecipe::render_to_image(root, *context_));
    ASSERT_TRUE(rendered) << name << ": " << rendered.error().message();
    auto pixels = block_on(cpu_texture_from_gpu(*context_, rendered->texture()->texture()));
    ASSERT_TRUE(pixels) << pixels.error().message();
    for (size_t i = 0; i < patches.size(); ++i) {
      const Ink& ink = patches[i].ink;
      const Srgb8& expected = xyz ? patches[i].xyz_profile : patches[i].lab_profile;
      // Pixel 8i + 4 on row 4 lies inside patch i, away from its edges: patch 3 is sampled at x =
      // 28.
      const Rgba got = pixels->rgba(int32_t(8 * i + 4), 4).value();
      // The render keeps colours outside sRGB (full cyan has negative red); eight-bit output
      // clips them, as the reference did.
      for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(std::clamp(got[k], 0.0f, 1.0f) * 255.0f, float(expected[k]), kTolerance)
            << name << ", ink " << int(ink[0]) << "," << int(ink[1]) << "," << int(ink[2]) << ","
            << int(ink[3]) << ", channel " << k;
    }
  }
}

TEST_F(ImageGpu, SniffingSendsOnlyPngSignaturesToThePngDecoder) {
  ASSERT_NE(context_, nullptr);
  // The eight signature bytes are the whole test the sniffer applies; anything else goes to the
  // JPEG decoder.
  const Bytes signature(kPngSignature, kPngSignature + 8);
  Bytes corrupt_png = png_with({});
  // A PNG's signature and IHDR chunk take 8 + 4 + 4 + 13 + 4 = 33 bytes, so cutting at 30 leaves a
  // PNG signature but a damaged header.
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
    // An empty expected prefix marks the case expected to fail as a JPEG decode error; the others
    // must start with their message.
    if (c.message_start.empty()) {
      EXPECT_TRUE(image.error().is<errors::JPEGDecodeFailed>())
          << c.name << ": " << image.error().message();
    } else {
      // rfind with position 0 can only match at the start, so this is a starts-with check.
      EXPECT_EQ(image.error().message().rfind(c.message_start, 0), 0u)
          << c.name << ": " << image.error().message();
    }
  }
}

TEST_F(ImageGpu, WrappingARenderedTextureKeepsOnlyWhatThePngWriterCanRecord) {
  ASSERT_NE(context_, nullptr);
  // A gamma of 0.455 is close enough to sRGB to be written as an sRGB chunk with intent 0, while
  // 2.2 is refused.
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
    // A fresh texture per case, so that the expiry check concerns only the texture this case
    // handed over.
    SharedTexture texture = small_texture();
    // The weak pointer shows whether the image or anything else still owns the texture after it is
    // moved in.
    std::weak_ptr<const TextureHandle> watch = texture;
    auto image = PngImage::make_with_texture(std::move(texture), c.profile);
    if (!c.error.empty()) {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error().message(), c.error) << c.name;
      EXPECT_TRUE(watch.expired()) << c.name << ": the texture must be released on failure";
      continue;
    }
    ASSERT_TRUE(image) << c.name << ": " << image.error().message();
    // Successful wraps never record gamma or chromaticities: they keep either the ICC profile or
    // an sRGB intent.
    EXPECT_EQ(image->icc_profile().has_value(), c.icc) << c.name;
    EXPECT_EQ(image->srgb_intent(), c.intent) << c.name;
    EXPECT_FALSE(image->gamma().has_value()) << c.name;
    EXPECT_FALSE(image->chromaticities().has_value()) << c.name;
    EXPECT_EQ(image->color_profile().index(), c.icc ? 1u : 2u) << c.name;
    // On success the image holds the very texture passed in, not a copy.
    EXPECT_EQ(image->texture(), watch.lock()) << c.name;
  }
}

TEST_F(ImageGpu, EveryImageHasItsOwnIdentityAndSharedHandlesShareIt) {
  ASSERT_NE(context_, nullptr);
  const Bytes file = png_with({});
  auto first = Image::new_from_bytes(*context_, file);
  // Decoding identical bytes twice must still give two distinct identities.
  auto second = Image::new_from_bytes(*context_, file);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id(), second->id());
  auto wrapped_a = PngImage::make_with_texture(small_texture(), ColorProfile::PNGSRGB{});
  auto wrapped_b = PngImage::make_with_texture(small_texture(), ColorProfile::PNGSRGB{});
  ASSERT_TRUE(wrapped_a && wrapped_b);
  EXPECT_NE(wrapped_a->id(), wrapped_b->id());

  // Taken before the move, since first is moved-from afterwards.
  const UniqueId id = first->id();
  SharedImage shared = share_image(std::move(*first));
  // Copying the shared handle keeps the identity and the texture of the one image it points to.
  SharedImage copy = shared;
  EXPECT_EQ(copy->id(), id);
  EXPECT_EQ(copy->texture(), shared->texture());
}

TEST_F(ImageGpu, PngFilesDecodeLikeTheirBytesAndUnopenableOnesFailToOpen) {
  ASSERT_NE(context_, nullptr);
  TemporaryFolder folder;
  // Every pixel differs, and the colour chunks make a profile of their own.
  testing::PngSpec spec;
  spec.width = 3;
  spec.height = 2;
  // 3 × 2 pixels × 4 channels = 24 bytes with values 5, 15, …, 235, all different.
  for (uint8_t i = 0; i < 24; ++i) spec.rows.push_back(uint8_t(i * 10 + 5));
  const Bytes file = testing::insert_before_idat(
      testing::make_png(spec),
      concat({testing::chunk("gAMA", be32s({45455})),
              testing::chunk("cHRM",
                             be32s({31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000}))}));
  const std::string path = (folder.path() / "frame.png").string();
  // The temporary stream is flushed and closed at the end of this statement, before the file is
  // read back.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

  auto from_file = PngImage::new_from_file(*context_, path);
  auto from_bytes = PngImage::new_from_bytes(*context_, file);
  ASSERT_TRUE(from_file) << from_file.error().message();
  ASSERT_TRUE(from_bytes) << from_bytes.error().message();
  EXPECT_EQ(from_file->gamma(), from_bytes->gamma());
  EXPECT_EQ(from_file->chromaticities(), from_bytes->chromaticities());
  // Index 0 because the file has both gAMA and cHRM, as in the first test.
  ASSERT_EQ(from_file->color_profile().index(), 0u);
  EXPECT_FLOAT_EQ(from_file->color_profile().rgb()->red.x, 0.68f);
  auto read_back = [&](const PngImage& image) {
    return block_on(cpu_texture_from_gpu(*context_, image.texture()->texture()));
  };
  auto file_pixels = read_back(*from_file);
  auto byte_pixels = read_back(*from_bytes);
  ASSERT_TRUE(file_pixels && byte_pixels);
  // Each pixel compared separately, so a mismatch reports its position.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(file_pixels->rgba(x, y).value(), byte_pixels->rgba(x, y).value()) << x << "," << y;

  // Missing, a folder, and a FIFO without a writer (refused at once rather than waited on).
  const std::string fifo = (folder.path() / "frame.fifo").string();
  // Asserted, since without the FIFO the third unopenable case would test nothing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& unopenable :
       {(folder.path() / "missing.png").string(), folder.path().string(), fifo}) {
    auto image = PngImage::new_from_file(*context_, unopenable);
    ASSERT_FALSE(image) << unopenable;
    // All three cases, including the directory and the FIFO, report the same error kind and
    // message.
    EXPECT_TRUE(image.error().is<errors::FileOpenFailed>()) << unopenable;
    EXPECT_EQ(image.error().message(), "Failed to open the file") << unopenable;
  }
}

}  // namespace
}  // namespace zanbrel
