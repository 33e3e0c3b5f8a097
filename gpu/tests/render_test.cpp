// Render passes into texture array layers, multisample resolve, and texture uploads.
#include <cmath>
#include <cstdint>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

// The vertex stage emits one triangle with corners (-1,-1), (3,-1) and (-1,3), which covers the
// whole clip square with three vertices. fs_gradient divides the fragment's pixel-centre position
// by the 8x4 target size: x = 3 gives 3.5 / 8 = 0.4375. fs_solid writes one constant colour
// everywhere.
constexpr std::string_view kFullScreenShader = R"(
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  let corners = array(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  return vec4<f32>(corners[index], 0.0, 1.0);
}

@fragment
fn fs_gradient(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
  return vec4<f32>(position.x / 8.0, position.y / 4.0, 0.25, 1.0);
}

@fragment
fn fs_solid() -> @location(0) vec4<f32> {
  return vec4<f32>(0.25, 0.5, 0.75, 1.0);
}
)";

// Decodes half precision: a 5-bit exponent and a 10-bit mantissa. Exponent 0 is subnormal,
// mantissa * 2^-24. Otherwise the implicit bit is added: 0x3C00 has exponent 15, giving 1024 *
// 2^-10 = 1.0, and 0x3400 has exponent 13, giving 1024 * 2^-12 = 0.25. Exponent 31 means infinity
// or NaN, and the top bit sets the sign.
float half_to_float(uint16_t half) {
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  float magnitude = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                  : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  if (exponent == 31) magnitude = mantissa == 0 ? INFINITY : NAN;
  return (half & 0x8000) ? -magnitude : magnitude;
}

// Reads the bytes as 16-bit values and decodes each one, so one RGBA16Float texel becomes four
// floats.
std::vector<float> decode_halves(const std::vector<std::byte>& bytes) {
  std::vector<float> values;
  for (uint16_t half : values_of<uint16_t>(bytes)) values.push_back(half_to_float(half));
  return values;
}

class RenderTest : public GpuTest {
 protected:
  // A helper that returns a value cannot use ASSERT, so failures are reported with EXPECT and a
  // default pipeline is returned. The test goes on and fails at a later step.
  RenderPipeline make_pipeline(std::string_view fragment_entry, uint32_t samples) {
    auto module = device().create_shader_module("full screen", kFullScreenShader);
    EXPECT_TRUE(module) << module.error().describe();
    RenderPipelineDesc desc;
    desc.label = "full screen";
    desc.vertex_module = *module;
    desc.fragment_entry = std::string(fragment_entry);
    desc.targets = {ColorTarget{TextureFormat::RGBA16Float, std::nullopt, color_write_all}};
    desc.sample_count = samples;
    auto pipeline = device().create_render_pipeline(desc);
    EXPECT_TRUE(pipeline) << pipeline.error().describe();
    return pipeline.value_or(RenderPipeline{});
  }

  // 8x4 matches the divisors in fs_gradient, which keeps each expected value at an exact
  // half-precision texel centre.
  Texture make_array(uint32_t layers) {
    auto texture =
        device().create_texture({"array", 8, 4, layers, TextureFormat::RGBA16Float,
                                 texture_usage::render_attachment | texture_usage::copy_src});
    EXPECT_TRUE(texture) << texture.error().describe();
    return texture.value_or(Texture{});
  }

  // A GPU_ASSERT_OK failure here returns only from this helper, and the calling test keeps
  // running.
  void draw_and_submit(const RenderPipeline& pipeline, ColorAttachment attachment) {
    auto encoder = device().create_command_encoder("draw");
    auto pass = encoder.begin_render_pass({"draw", {std::move(attachment)}});
    pass.set_pipeline(pipeline);
    pass.draw(3);
    pass.end();
    GPU_ASSERT_OK(commands, encoder.finish());
    ASSERT_TRUE(device().queue().submit(commands));
  }
};

// The gradient is drawn into layer 1 only. A layer reads back as 8 * 4 texels of 4 channels, which
// is 128 floats, and layers 0 and 2 must stay all zero.
TEST_F(RenderTest, PassIntoOneArrayLayerWritesOnlyThatLayer) {
  auto pipeline = make_pipeline("fs_gradient", 1);
  auto texture = make_array(3);
  GPU_ASSERT_OK(layer_view, texture.create_layer_view(1));
  draw_and_submit(pipeline,
                  ColorAttachment{layer_view, {}, LoadOp::Clear, StoreOp::Store, Color{}});

  GPU_ASSERT_OK(layer1, read_texture_layer_blocking(device(), texture, 1));
  auto texels = decode_halves(layer1);
  ASSERT_EQ(texels.size(), 8u * 4u * 4u);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // The texel at x = 2, y = 1 starts at float (1 * 8 + 2) * 4 = 40.
      const float* texel = &texels[(y * 8 + x) * 4];
      // Texel centres are exact in half precision.
      EXPECT_EQ(texel[0], (x + 0.5f) / 8.0f) << x << "," << y;
      EXPECT_EQ(texel[1], (y + 0.5f) / 4.0f) << x << "," << y;
      EXPECT_EQ(texel[2], 0.25f);
      EXPECT_EQ(texel[3], 1.0f);
    }
  }
  for (uint32_t untouched : {0u, 2u}) {
    GPU_ASSERT_OK(other, read_texture_layer_blocking(device(), texture, untouched));
    for (float value : decode_halves(other)) ASSERT_EQ(value, 0.0f) << "layer " << untouched;
  }
}

// The 4-sample texture is discarded after the pass, so the colour survives only through the
// resolve into layer 1 of a 2-layer array. Layer 0 must stay zero.
TEST_F(RenderTest, FourSampleTargetResolvesIntoOneLayer) {
  ASSERT_TRUE(supports_multisample_x4(TextureFormat::RGBA16Float));
  auto pipeline = make_pipeline("fs_solid", 4);
  GPU_ASSERT_OK(msaa, device().create_texture({"msaa", 8, 4, 1, TextureFormat::RGBA16Float,
                                               texture_usage::render_attachment, 4}));
  GPU_ASSERT_OK(msaa_view, msaa.create_view());
  auto resolved = make_array(2);
  GPU_ASSERT_OK(resolve_view, resolved.create_layer_view(1));
  draw_and_submit(
      pipeline, ColorAttachment{msaa_view, resolve_view, LoadOp::Clear, StoreOp::Discard, Color{}});

  GPU_ASSERT_OK(layer1, read_texture_layer_blocking(device(), resolved, 1));
  auto texels = decode_halves(layer1);
  ASSERT_EQ(texels.size(), 8u * 4u * 4u);
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    EXPECT_EQ(texels[i + 0], 0.25f);
    EXPECT_EQ(texels[i + 1], 0.5f);
    EXPECT_EQ(texels[i + 2], 0.75f);
    EXPECT_EQ(texels[i + 3], 1.0f);
  }
  GPU_ASSERT_OK(layer0, read_texture_layer_blocking(device(), resolved, 0));
  for (float value : decode_halves(layer0)) ASSERT_EQ(value, 0.0f);
}

// A 3x2 RGBA8 texture has 12-byte rows. Layer 0 is filled by write_texture with tight rows, and
// layer 1 by a buffer copy with rows padded to copy_row_alignment.
TEST_F(RenderTest, UploadsByQueueWriteAndByBufferCopyReachTheirLayers) {
  constexpr uint32_t width = 3, height = 2, row = width * 4;
  GPU_ASSERT_OK(texture,
                device().create_texture({"upload", width, height, 2, TextureFormat::RGBA8Unorm,
                                         texture_usage::copy_dst | texture_usage::copy_src}));
  std::vector<uint8_t> first(row * height), second(row * height);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The two patterns differ, so swapped layers would be caught. The casts wrap modulo 256: entry
    // 11 is 78 in the first pattern and 200 in the second.
    first[i] = static_cast<uint8_t>(i * 7 + 1);
    second[i] = static_cast<uint8_t>(255 - i * 5);
  }
  ASSERT_TRUE(device().queue().write_texture(texture, {0, 0, 0, 0}, bytes_of(first),
                                             {0, row, height}, {width, height, 1}));
  // Buffer copies need 256-byte rows.
  std::vector<uint8_t> staged(copy_row_alignment * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    // Each 12-byte row starts at y * copy_row_alignment, and the bytes after it stay zero as
    // padding.
    std::copy_n(second.begin() + y * row, row, staged.begin() + y * copy_row_alignment);
  }
  GPU_ASSERT_OK(staging,
                device().create_buffer_init("staging", buffer_usage::copy_src, bytes_of(staged)));
  auto encoder = device().create_command_encoder("upload");
  // This copy is aimed at the layer that is read back as layer1 and compared with second.
  encoder.copy_buffer_to_texture(staging, {0, copy_row_alignment, height}, texture, {0, 0, 1, 0},
                                 {width, height, 1});
  GPU_ASSERT_OK(commands, encoder.finish());
  ASSERT_TRUE(device().queue().submit(commands));

  GPU_ASSERT_OK(layer0, read_texture_layer_blocking(device(), texture, 0));
  GPU_ASSERT_OK(layer1, read_texture_layer_blocking(device(), texture, 1));
  EXPECT_EQ(values_of<uint8_t>(layer0), first);
  EXPECT_EQ(values_of<uint8_t>(layer1), second);
}

}  // namespace
}  // namespace zanbrel::gpu::testing
