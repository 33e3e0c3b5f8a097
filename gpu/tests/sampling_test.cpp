// Drawing with vertex buffers, a sampled texture and a sampler bound as a group, clipped by a
// scissor.
#include <array>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

// The vertex stage turns a clip corner into uv and flips y, so the top edge of clip space reads
// the texture's first row: corner (-1, 1) gives uv (0, 0), and (1, -1) gives (1, 1).
constexpr std::string_view kSampleShader = R"(
@group(0) @binding(0) var source: texture_2d<f32>;
@group(0) @binding(1) var source_sampler: sampler;

struct Varyings {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@location(0) corner: vec2<f32>) -> Varyings {
  var out: Varyings;
  out.position = vec4<f32>(corner, 0.0, 1.0);
  out.uv = vec2<f32>(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
  return out;
}

@fragment
fn fs_main(in: Varyings) -> @location(0) vec4<f32> {
  return textureSample(source, source_sampler, in.uv);
}
)";

using SamplingTest = GpuTest;

TEST_F(SamplingTest, NearestSampledTextureFillsTheScissoredHalf) {
  // 2x2 source, 4x4 target: every source texel covers a 2x2 block; the scissor keeps the left half.
  const std::vector<uint8_t> source_texels{255, 0, 0,   255, 0,   255, 0,   255,
                                           0,   0, 255, 255, 255, 255, 255, 255};
  GPU_ASSERT_OK(
      source, device().create_texture({"source", 2, 2, 1, TextureFormat::RGBA8Unorm,
                                       texture_usage::texture_binding | texture_usage::copy_dst}));
  // The row layout is 8 bytes per row (2 texels of 4 bytes) and 2 rows, which matches the 16 bytes
  // given.
  ASSERT_TRUE(
      device().queue().write_texture(source, {}, bytes_of(source_texels), {0, 8, 2}, {2, 2, 1}));
  GPU_ASSERT_OK(source_view, source.create_view());
  GPU_ASSERT_OK(sampler, device().create_sampler({"nearest"}));

  // Two triangles of 2 floats per vertex cover the whole clip square, 6 vertices in all.
  const std::vector<float> corners{-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  GPU_ASSERT_OK(vertices,
                device().create_buffer_init("corners", buffer_usage::vertex, bytes_of(corners)));
  GPU_ASSERT_OK(module, device().create_shader_module("sample", kSampleShader));
  RenderPipelineDesc desc;
  desc.label = "sample";
  desc.vertex_module = module;
  desc.vertex_buffers = {
      VertexBufferLayout{8, false, {VertexAttribute{VertexFormat::Float32x2, 0, 0}}}};
  desc.targets = {ColorTarget{TextureFormat::RGBA8Unorm, std::nullopt, color_write_all}};
  GPU_ASSERT_OK(pipeline, device().create_render_pipeline(desc));
  // The group layout comes from the pipeline, and the entries bind the view at 0 and the sampler
  // at 1 to match the shader's declarations.
  GPU_ASSERT_OK(layout, pipeline.bind_group_layout(0));
  std::vector<BindGroupEntry> entries{{0, source_view}, {1, sampler}};
  GPU_ASSERT_OK(group, device().create_bind_group("sample", layout, entries));

  GPU_ASSERT_OK(target, device().create_texture(
                            {"target", 4, 4, 1, TextureFormat::RGBA8Unorm,
                             texture_usage::render_attachment | texture_usage::copy_src}));
  GPU_ASSERT_OK(target_view, target.create_view());
  auto encoder = device().create_command_encoder("sample");
  auto pass = encoder.begin_render_pass(
      {"sample",
       {ColorAttachment{target_view, {}, LoadOp::Clear, StoreOp::Store, Color{0, 0, 0, 0}}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.set_vertex_buffer(0, vertices);
  pass.set_viewport(0, 0, 4, 4);
  // Only columns 0 and 1 of all four rows are drawn. The right half keeps the clear colour, all
  // zero.
  pass.set_scissor_rect(0, 0, 2, 4);
  pass.draw(6);
  pass.end();
  GPU_ASSERT_OK(commands, encoder.finish());
  ASSERT_TRUE(device().queue().submit(commands));

  GPU_ASSERT_OK(pixels, read_texture_layer_blocking(device(), target, 0));
  auto bytes = values_of<uint8_t>(pixels);
  ASSERT_EQ(bytes.size(), 4u * 4u * 4u);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      for (uint32_t channel = 0; channel < 4; ++channel) {
        // Target pixel (x, y) shows source texel (x / 2, y / 2). For x = 1, y = 3 that is source
        // texel 2, so channel c is byte 8 + c. Pixels in the right half are expected to be 0.
        const uint8_t expected = x < 2 ? source_texels[((y / 2) * 2 + x / 2) * 4 + channel] : 0;
        EXPECT_EQ(bytes[(y * 4 + x) * 4 + channel], expected)
            << x << "," << y << " channel " << channel;
      }
    }
  }
}

}  // namespace
}  // namespace zanbrel::gpu::testing
