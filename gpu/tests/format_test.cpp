// Texture formats: our values name the same formats in the library; copy row padding.
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

using FormatTest = GpuTest;

// The library names a texture's format in its messages; an incompatible view provokes one.
TEST_F(FormatTest, EveryFormatValueMeansTheSameFormatToTheLibrary) {
  for (TextureFormat format :
       {TextureFormat::R8Unorm, TextureFormat::R32Float, TextureFormat::RGBA8Unorm,
        TextureFormat::RGBA8UnormSrgb, TextureFormat::BGRA8Unorm, TextureFormat::RG32Float,
        TextureFormat::RGBA16Float, TextureFormat::RGBA32Float}) {
    SCOPED_TRACE(format_name(format));
    GPU_ASSERT_OK(texture, device().create_texture(
                               {"probe", 1, 1, 1, format, texture_usage::texture_binding}));
    TextureViewDesc desc;
    desc.format =
        format == TextureFormat::RGBA32Float ? TextureFormat::R8Unorm : TextureFormat::RGBA32Float;
    auto view = texture.create_view(desc);
    ASSERT_FALSE(view.has_value());
    const std::string expected =
        "texture format (TextureFormat::" + std::string(format_name(format)) + ")";
    EXPECT_NE(view.error().message.find(expected), std::string::npos) << view.error().message;
  }
}

TEST(CopyLayoutTest, RowsArePaddedTo256Bytes) {
  struct Case {
    uint32_t unpadded, padded;
  };
  for (const Case& c :
       {Case{0, 0}, Case{1, 256}, Case{256, 256}, Case{257, 512}, Case{8 * 300, 2560}}) {
    EXPECT_EQ(padded_bytes_per_row(c.unpadded), c.padded) << c.unpadded;
  }
}

}  // namespace
}  // namespace zanbrel::gpu::testing
