// The GPU steps of colour conversion that have no CPU form: 3-D and 4-D lookup tables read from
// their uploaded textures, and the decoding of connection-space Lab, each run by the driver on
// a few colours and compared with the values the tables and formulas give.
#include "image_recipe/src/image_recipe/color_conversion_recipe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/src/buffer.hpp"
#include "gpu/src/encoder.hpp"
#include "gpu/src/pipeline.hpp"
#include "gpu/src/queue.hpp"
#include "gpu/src/shader.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/shaders/color_lookup_table.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "image_recipe/tests/color_conversion_steps.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using Colours = std::vector<std::array<float, 4>>;

class ColourStepGpu : public testing::GpuContextSuite {
 protected:
  // Runs `body` as a colour step on each input colour, with `clut` bound as the table texture.
  static Colours run(const std::string& body, const gpu::Texture& clut, const Colours& inputs) {
    // The test program binds the table at 0 and the colours at 1. `_ = clut;` makes the table a
    // used binding, so the layout taken from the pipeline has entry 0 even when the body never
    // reads the table.
    std::string wgsl =
        "@group(0) @binding(0) var clut: texture_2d<f32>;\n"
        "@group(0) @binding(1) var<storage, read_write> colours: array<vec4<f32>>;\n"
        "fn colour_step(input: vec4<f32>) -> vec4<f32> {\n" +
        body +
        "}\n"
        "@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) id: vec3<u32>) {\n"
        "  _ = clut;\n"
        "  colours[id.x] = colour_step(colours[id.x]);\n"
        "}\n";
    const gpu::Device& device = context_->device();
    // A failed module ends the run with no colours, and expect_near's size check then reports it.
    auto module = device.create_shader_module("colour step", wgsl);
    EXPECT_TRUE(module) << module.error().describe() << "\n" << wgsl;
    if (!module) return {};
    auto pipeline =
        device.create_compute_pipeline(gpu::ComputePipelineDesc{"colour step", *module, "main"});
    EXPECT_TRUE(pipeline) << pipeline.error().describe();
    // Each colour is four 32-bit floats, 16 bytes, the same layout as one vec4<f32> in the storage
    // array.
    const uint64_t size = inputs.size() * 16;
    std::vector<std::byte> bytes(size);
    std::memcpy(bytes.data(), inputs.data(), size);
    auto storage = device.create_buffer_init(
        "colours", gpu::buffer_usage::storage | gpu::buffer_usage::copy_src, bytes);
    // The results are copied into a separate buffer because WebGPU allows map_read only together
    // with copy_dst, so the storage buffer cannot be mapped itself.
    auto readback = device.create_buffer(
        gpu::BufferDesc{"colours readback", size,
                        gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst, false});
    auto view = clut.create_view();
    auto layout = pipeline->bind_group_layout(0);
    EXPECT_TRUE(storage && readback && view && layout);
    // The entry numbers match the binding numbers in the program.
    const gpu::BindGroupEntry entries[] = {{0, *view}, {1, gpu::BufferBinding{*storage}}};
    auto group = device.create_bind_group("colour step", *layout, entries);
    EXPECT_TRUE(group) << group.error().describe();
    auto encoder = device.create_command_encoder("colour step");
    auto pass = encoder.begin_compute_pass("colour step");
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    // The workgroup size is 1, so dispatching one workgroup per colour makes id.x that colour's
    // index.
    pass.dispatch_workgroups(uint32_t(inputs.size()));
    pass.end();
    // The copy is recorded after the pass ends and in the same encoder, so it sees the colours the
    // pass wrote.
    encoder.copy_buffer_to_buffer(*storage, 0, *readback, 0, size);
    auto commands = encoder.finish();
    EXPECT_TRUE(commands) << commands.error().describe();
    EXPECT_TRUE(context_->queue().submit(*commands));
    // Waits until the copied bytes can be read on the CPU.
    auto out = readback->read_blocking(0, size);
    EXPECT_TRUE(out) << out.error().describe();
    Colours result(inputs.size());
    std::memcpy(result.data(), out->data(), size);
    return result;
  }

  static void expect_near(const Colours& got, const Colours& expected, float tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(got[i][c], expected[i][c], tolerance) << "colour " << i << " channel " << c;
  }
};

// Grid positions sit at 0, 1 and 2, and the r samples there are 0, 0.25 and 1. So r is exact only
// at grid points and linear between them.
TEST_F(ColourStepGpu, ThreeInputTablesInterpolateTrilinearlyInsideTheirDomain) {
  ASSERT_NE(context_, nullptr);
  // Grid 3 over the domain 0..2; each sample holds (r^2, g, 1 - b) of its grid position, so the
  // interpolation is exact for g and b and piecewise linear for r.
  Clut table;
  table.grid_size = 3;
  table.domain_max = {2.0f, 2.0f, 2.0f};
  for (int r = 0; r < 3; ++r)
    for (int g = 0; g < 3; ++g)
      for (int b = 0; b < 3; ++b)
        table.samples.push_back({float(r * r) / 4.0f, float(g) / 2.0f, 1.0f - float(b) / 2.0f});
  auto texture = make_clut_texture(context_->device(), table.grid_size, table.samples);
  ASSERT_TRUE(texture) << texture.error().message();
  // Worked values: (0.5, 1.5, 2) reads r halfway between 0 and 0.25, g 0.75, and b 1 - 1 = 0. (5,
  // -1, 1) is clamped to (2, 0, 1), giving 1, 0 and 0.5. Alpha passes through in every case.
  const Colours got = run(clut_3_channel_wgsl(table), *texture,
                          {{0.0f, 0.0f, 0.0f, 0.3f},
                           {2.0f, 1.0f, 0.5f, 1.0f},
                           {0.5f, 1.5f, 2.0f, 0.0f},
                           {5.0f, -1.0f, 1.0f, 0.7f}});
  expect_near(got,
              {{0.0f, 0.0f, 1.0f, 0.3f},
               {1.0f, 0.5f, 0.75f, 1.0f},
               {0.125f, 0.75f, 0.0f, 0.0f},  // r: halfway between 0 and 1/4
               {1.0f, 0.0f, 0.5f, 0.7f}},    // clamped to the domain
              1e-5f);
}

TEST_F(ColourStepGpu, FourInputTablesReadCmykFromTheFourChannelsAndGiveOpaqueResults) {
  ASSERT_NE(context_, nullptr);
  // Grid 2; the output is (c, m, k) with y ignored, so quadrilinear interpolation is exact.
  Clut4ChannelTo3Channel table;
  table.grid_size = 2;
  // In the sample list k varies fastest, then y, then m, then c.
  for (int c = 0; c < 2; ++c)
    for (int m = 0; m < 2; ++m)
      for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 2; ++k) table.samples.push_back({float(c), float(m), float(k)});
  table.sample_count = table.samples.size();
  auto texture =
      make_clut4_channel_to_3_channel_texture(context_->device(), table.grid_size, table.samples);
  ASSERT_TRUE(texture) << texture.error().message();
  // The fourth input channel is k. So (0.25, 0.5, 0.9, 0.75) gives (0.25, 0.5, 0.75), with y 0.9
  // ignored. (2, -1, 0.5, 0.1) clamps to c 1 and m 0. Alpha becomes 1 whatever it was.
  const Colours got =
      run(clut_4_channel_wgsl(table), *texture,
          {{0.25f, 0.5f, 0.9f, 0.75f}, {1.0f, 0.0f, 0.0f, 0.0f}, {2.0f, -1.0f, 0.5f, 0.1f}});
  expect_near(got, {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.1f, 1.0f}},
              1e-5f);
}

TEST_F(ColourStepGpu, ConnectionSpaceLabDecodesToD50Xyz) {
  ASSERT_NE(context_, nullptr);
  // A 1×1 table is made only because run always binds one. The Lab decoding never reads it.
  auto texture = make_clut_texture(context_->device(), 1, std::vector<ClutEntry>{{0, 0, 0}});
  ASSERT_TRUE(texture) << texture.error().message();
  const float zero = 128.0f / 255.0f;  // a = b = 0
  // L 1 means 100 and gives the D50 white, and L 0 gives black. L 0.5 means 50, which is above the
  // linear segment, so Y is the cube computed below.
  const Colours got =
      run(pcs_lab_to_xyz_wgsl(), *texture,
          {{1.0f, zero, zero, 0.25f}, {0.0f, zero, zero, 1.0f}, {0.5f, zero, zero, 1.0f}});
  // L = 50: Y = ((50 + 16) / 116)^3.
  const float y50 = std::pow(66.0f / 116.0f, 3.0f);
  expect_near(got,
              {{0.96421199f, 1.0f, 0.82518828f, 0.25f},
               {0, 0, 0, 1},
               {0.96421199f * y50, y50, 0.82518828f * y50, 1.0f}},
              1e-5f);
}

// Conversions rendered on the GPU give what the same chain gives one colour on the CPU.
TEST_F(ColourStepGpu, RenderedConversionsMatchTheChainOnTheCpu) {
  ASSERT_NE(context_, nullptr);
  const uint32_t width = 4, height = 2;
  Colours source;
  // Each value lies in 0..1. Alpha is 0.5 for even i and 1 for odd i.
  for (uint32_t i = 0; i < width * height; ++i)
    source.push_back(
        {float(i) / 8.0f, 1.0f - float(i) / 10.0f, float(i % 3) / 2.0f, i % 2 ? 1.0f : 0.5f});
  // Each row is padded to 256 bytes. Only the first 32 bytes of a row hold its four half-float
  // RGBA pixels.
  std::vector<uint8_t> rows(size_t(256) * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < width * 4; ++i) {
      // Each half float is stored low byte first.
      const uint16_t h = float_to_half_bits(source[y * width + i / 4][i % 4]);
      rows[y * 256 + i * 2] = uint8_t(h & 0xFF);
      rows[y * 256 + i * 2 + 1] = uint8_t(h >> 8);
    }
  auto handle = generate_texture(*context_, rows, TextureFormat::RGBA16Float, width, height, 256);
  ASSERT_TRUE(handle) << handle.error().message();
  // One shared handle serves as the root texture for every target.
  const auto texture = std::make_shared<const TextureHandle>(std::move(*handle));
  const RGBColorSpace wide{
      {0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.3127f, 0.329f}, 0.5f};

  for (const ColorRepresentation& target :
       {ColorRepresentation::xyza(), ColorRepresentation::oklaba(), ColorRepresentation::lmsa(),
        ColorRepresentation::create(wide, PixelEncoding::Encoded).value()}) {
    const ImageRecipe root =
        ImageRecipe::make<TextureRootOp>(TiledOrHandle(texture), ColorRepresentation::srgb());
    // The same conversion is built once as a GPU recipe here and once, below, as a CPU chain from
    // sRGB to the target.
    auto converted = color_convert_if_needed(*context_, root, target);
    ASSERT_TRUE(converted) << converted.error().message();
    auto output = block_on(ImageRecipe::render_to_texture_raw(*converted, *context_));
    ASSERT_TRUE(output) << output.error().message();
    ASSERT_TRUE(output->texture.has_value());
    // Reads the rendered texture back to the CPU so it can be compared pixel by pixel.
    auto cpu = block_on(cpu_texture_from_gpu(*context_, (*output->texture)->texture()));
    ASSERT_TRUE(cpu) << cpu.error().message();
    const auto chain =
        color_convert_if_needed(ColorConversionChain(ColorRepresentation::srgb()), target);
    ASSERT_TRUE(chain);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const auto& s = source[y * width + x];
        const RGBA expected = chain->cpu_evaluate(RGBA{s[0], s[1], s[2], s[3]}).value();
        const Rgba got = cpu->rgba(int32_t(x), int32_t(y)).value();
        const float want[4] = {expected.r, expected.g, expected.b, expected.a};
        // The CPU evaluates the unrounded source floats, while the GPU read half-float values. The
        // tolerance is therefore an absolute part plus 2e-3 per unit of magnitude, which comes to
        // 0.006 for an expected 1.0.
        for (size_t c = 0; c < 4; ++c)
          EXPECT_NEAR(got[c], want[c], 4e-3f + 2e-3f * std::abs(want[c]))
              << testing::step_words(*chain).size() << " steps, pixel " << x << "," << y
              << " channel " << c;
      }
  }
}

}  // namespace
}  // namespace zanbrel
