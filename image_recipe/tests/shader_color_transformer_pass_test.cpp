// Colour-transformer passes on the software driver: a fused chain read back against the CPU
// evaluation of the same steps, render and compute paths agreeing, caller steps reading their
// uniform and array inputs, tiled inputs (first tile wins, atlas gaps read transparent), pipeline
// reuse, and the errors that stop a pass before anything is recorded.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_shader.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/tests/gpu_texels_support.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;
using testing::Color;
using testing::expect_near_color;

class ColorTransformerPassGpu : public testing_ops::GpuSuite {
 protected:
  TiledTexture raster(uint32_t width, uint32_t height, const std::vector<Color>& texels) const {
    return testing::raster(context(), width, height, texels);
  }

  std::vector<Color> read(const TiledTexture& output, uint32_t width, uint32_t height) const {
    return testing::read_half_texels(context(), output, width, height);
  }

  // Runs the chain in a render of its own, which submits and waits when it ends.
  Result<TiledTexture> run(const TiledTexture& input, const std::vector<Pass>& passes,
                           bool use_compute = false) const {
    RenderContext render = render_context();
    return color_transformer_shader_on_path(render, input, passes, use_compute);
  }

  // Runs `chain` over the 4 x 2 test image and compares every texel with `want` of its input.
  void expect_chain_maps(const std::vector<Pass>& chain,
                         const std::function<Color(const Color&)>& want) const;
};

SquareMatrix4 matrix(std::array<float, 16> entries) {
  SquareMatrix4 m;
  m.entries = entries;
  return m;
}

const std::vector<Color> kTexels = {
    {0.0f, 0.0f, 0.0f, 1.0f},  {1.0f, 0.5f, 0.25f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.5f},
    {0.9f, 0.1f, 0.3f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.0f},  {0.05f, 0.7f, 0.95f, 0.8f},
    {0.3f, 0.3f, 0.9f, 1.0f},  {0.75f, 0.6f, 0.1f, 0.6f},
};

// Each chain stays within the 12 uniform buffers a fragment stage may use, counting the three of
// the input and output tiles, as the colour-transformer operation's fusion ensures.
TEST_F(ColorTransformerPassGpu, FusedChainMatchesCpuEvaluationOnBothPaths) {
  struct Case {
    const char* name;
    std::vector<Pass> chain;
  };
  const std::vector<Case> cases = {
      {"matrices, offsets, inverts, alpha and a forward curve",
       {
           Pass::LinearTransform{
               matrix({0.9f, 0.1f, 0, 0, 0.05f, 0.8f, 0.1f, 0, 0, 0.2f, 0.7f, 0, 0, 0, 0, 1})},
           Pass::LinearTransform{matrix({1, 0, 0, 0.1f, 0, 1.1f, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 1})},
           Pass::ColorAdd{{0.05f, -0.02f, 0.01f, 0.0f}},
           Pass::ColorAdd{{0.01f, 0.03f, -0.01f, 0.0f}},
           Pass::ColorInvert{},
           Pass::ColorInvert{},
           Pass::PremultiplyAlpha{},
           Pass::RGBCurve{Gamma(2.2f), CurveType::identity(), Gamma(1.8f), CurveType::identity(),
                          true},
           Pass::UnpremultiplyAlpha{},
       }},
      {"steps without inputs: no group 2", {Pass::ColorInvert{}, Pass::Cubed{}}},
      {"inverse curve and cube roots",
       {
           Pass::RGBCurve{Gamma(2.2f), Gamma(1.5f), CurveType::identity(), CurveType::identity(),
                          false},
           Pass::ColorAdd{{-0.5f, -0.5f, -0.5f, 0.0f}},
           Pass::CubeRootSigned{},
           Pass::ColorInvert{},
           Pass::Cubed{},
       }},
  };
  const TiledTexture input = raster(4, 2, kTexels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Pass> fused = Pass::fuse(to_vec(c.chain));
    std::vector<std::vector<Color>> paths;
    for (bool compute : {false, true}) {
      SCOPED_TRACE(compute ? "compute" : "render");
      auto output = run(input, fused, compute);
      ASSERT_TRUE(output.has_value()) << output.error().message();
      EXPECT_EQ(output->tiles(), input.tiles());
      paths.push_back(read(*output, 4, 2));
      ASSERT_EQ(paths.back().size(), kTexels.size());
      for (size_t i = 0; i < kTexels.size(); ++i) {
        // The unfused chain: fusion must not change what the chain computes.
        auto cpu = cpu_evaluate_passes(
            c.chain, RGBA{kTexels[i][0], kTexels[i][1], kTexels[i][2], kTexels[i][3]});
        ASSERT_TRUE(cpu.has_value()) << cpu.error().message();
        expect_near_color(paths.back()[i], {cpu->r, cpu->g, cpu->b, cpu->a},
                          fmt::format("texel {}", i));
      }
    }
    EXPECT_EQ(paths[0], paths[1]);
  }
}

void ColorTransformerPassGpu::expect_chain_maps(
    const std::vector<Pass>& chain, const std::function<Color(const Color&)>& want) const {
  auto output = run(raster(4, 2, kTexels), chain);
  ASSERT_TRUE(output.has_value()) << output.error().message();
  const auto texels = read(*output, 4, 2);
  ASSERT_EQ(texels.size(), kTexels.size());
  for (size_t i = 0; i < kTexels.size(); ++i)
    expect_near_color(texels[i], want(kTexels[i]), fmt::format("texel {}", i));
}

TEST_F(ColorTransformerPassGpu, EmptyChainCopiesTheInput) {
  expect_chain_maps({}, [](const Color& c) { return c; });
}

std::shared_ptr<const CustomTransformerShaderInputList> inputs(
    std::vector<CustomTransformerShaderInput> list) {
  return std::make_shared<const CustomTransformerShaderInputList>(std::move(list));
}

CustomTransformerShaderInput input(const char* name, CustomTransformerShaderInputType value) {
  auto made = CustomTransformerShaderInput::create(name, std::move(value));
  EXPECT_TRUE(made.has_value()) << made.error().message();
  return std::move(*made);
}

// The array's values sit in 16-byte slots with the count after 64 of them; a wrong layout shows
// as wrong colours here.
TEST_F(ColorTransformerPassGpu, CustomStepsReadTheirUniformAndArrayInputs) {
  using Type = CustomTransformerShaderInputType;
  const std::vector<std::array<float, 4>> palette = {
      {9, 9, 9, 9}, {8, 8, 8, 8}, {0.125f, 0.25f, 0.5f, 0.0f}};
  const std::vector<Pass> chain = {
      Pass::Custom{"return input * tint;", "",
                   inputs({input("tint", Type(Type::Vector4f{{0.5f, 2.0f, 1.0f, 1.0f}}))})},
      Pass::Custom{"return input + palette.values[2] * f32(palette.count) + vec4<f32>(0.0, 0.0, "
                   "0.0, last());",
                   "fn last() -> f32 { return palette.values[63].w; }",
                   inputs({input("palette", Type(Type::Vector4fArray{palette}))})},
      Pass::ColorAdd{{0.0f, 0.0f, 0.0f, 0.25f}},
  };
  expect_chain_maps(chain, [](const Color& c) {
    return Color{c[0] * 0.5f + 0.375f, c[1] * 2.0f + 0.75f, c[2] + 1.5f, c[3] + 0.25f};
  });
}

// An image input is rendered within the same render and read through its generated loader and
// sampler; here the other image's texel (1, 0) is added to every pixel.
TEST_F(ColorTransformerPassGpu, CustomStepsReadImageInputs) {
  using Type = CustomTransformerShaderInputType;
  const TiledTexture other = raster(4, 2, kTexels);
  auto recipe = std::make_shared<const ImageRecipe>(ImageRecipe::make<TextureRootOp>(
      TiledOrHandle(other.texture()), ColorRepresentation::srgb()));
  const std::vector<Pass> chain = {Pass::Custom{
      "return input + _textureLoadOther(vec2<i32>(1, 0)) + sampleOther(vec2<f32>(2.5, 1.5)) * 0.0;",
      "", inputs({input("other", Type(Type::Image{recipe, recipe->hash()}))})}};
  expect_chain_maps(chain, [](const Color& c) {
    return Color{c[0] + kTexels[1][0], c[1] + kTexels[1][1], c[2] + kTexels[1][2],
                 c[3] + kTexels[1][3]};
  });
}

// Bindings are numbered across the steps in step order; an RGB curve takes five of them.
TEST_F(ColorTransformerPassGpu, BindingsRunAcrossStepsInOrder) {
  using Type = CustomTransformerShaderInputType;
  RenderContext render = render_context();
  const std::vector<Pass> chain = {
      Pass::RGBCurve{Gamma(2.0f), {}, {}, {}, true},
      Pass::ColorAdd{{0, 0, 0, 0}},
      Pass::LinearTransform{SquareMatrix4::identity()},
      Pass::Custom{"return input * gain;", "", inputs({input("gain", Type(Type::Float{2.0f}))})},
  };
  std::vector<std::string> declarations;
  for (size_t i = 0; i < chain.size(); ++i) {
    auto bindings = color_transformer_pass_bindings(chain[i], render, static_cast<uint32_t>(i + 1));
    ASSERT_TRUE(bindings.has_value()) << bindings.error().message();
    for (const auto& b : *bindings) declarations.push_back(b.declaration);
  }
  const std::vector<std::string> want = {
      "var<uniform> _bc_redUniforms_1: _BcRgbCurveUniforms",
      "var<uniform> _bc_blueUniforms_1: _BcRgbCurveUniforms",
      "var<uniform> _bc_greenUniforms_1: _BcRgbCurveUniforms",
      "var<uniform> _bc_alphaUniforms_1: _BcRgbCurveUniforms",
      "var<uniform> _bc_params_1: _BcRgbCurveParams",
      "var<uniform> _bc_offset_2: vec4<f32>",
      "var<uniform> _bc_transform_3: mat4x4<f32>",
      "var<uniform> gain: f32",
  };
  EXPECT_EQ(declarations, want);
}

// A custom input's value is a uniform: another value keeps the key, another kind changes it.
TEST_F(ColorTransformerPassGpu, KeysFollowInputKindsNotValues) {
  using Type = CustomTransformerShaderInputType;
  RenderContext render = render_context();
  auto key_for = [&](Type value) {
    const std::vector<Pass> chain = {
        Pass::Custom{"return input;", "", inputs({input("gain", std::move(value))})}};
    auto bindings = color_transformer_pass_bindings(chain[0], render, 1);
    EXPECT_TRUE(bindings.has_value());
    return make_color_transformer_params(chain, *bindings, false, false)->pipeline_cache_key();
  };
  const std::string key = key_for(Type(Type::Float{2.0f}));
  EXPECT_EQ(key_for(Type(Type::Float{-7.5f})), key);
  EXPECT_NE(key_for(Type(Type::Int{2})), key);
}

TEST_F(ColorTransformerPassGpu, ErrorsStopThePassBeforeAnythingIsRecorded) {
  using Type = CustomTransformerShaderInputType;
  struct Case {
    const char* name;
    std::vector<Pass> chain;
    std::function<void(const Error&)> check;
  };
  const std::vector<Case> cases = {
      {"65 array values",
       {Pass::Custom{"return input;", "",
                     inputs({input("palette", Type(Type::Vector4fArray{
                                                  std::vector<std::array<float, 4>>(65)}))})}},
       [](const Error& e) {
         ASSERT_TRUE(e.is<errors::InternalUnexpected>());
         EXPECT_NE(
             e.message().find("Vector4fArray input has 65 values, but the maximum supported is 64"),
             std::string::npos)
             << e.message();
       }},
      {"undeclared name in a caller body",
       {Pass::ColorInvert{}, Pass::Custom{"return input * not_declared;", "", nullptr}},
       [](const Error& e) {
         const auto* parse = e.get_if<errors::WgslParseError>();
         const auto* validation = e.get_if<errors::WgslValidationError>();
         ASSERT_TRUE(parse || validation) << e.message();
         const std::string& shader = parse ? parse->shader : validation->shader;
         // The whole generated shader, template parts included.
         EXPECT_NE(shader.find("fn color_on_input_for_output_position"), std::string::npos);
         EXPECT_NE(shader.find("return input * not_declared;"), std::string::npos);
       }},
      {"curve without a GPU form",
       {Pass::RGBCurve{Line({0, 0}, {1, 1}), CurveType::identity(), CurveType::identity(),
                       CurveType::identity(), true}},
       [](const Error& e) { EXPECT_TRUE(e.is<errors::CurveNotMonotonic>()) << e.message(); }},
  };
  const TiledTexture input_texture = raster(4, 2, kTexels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderContext render = render_context();
    auto output = color_transformer_shader(render, input_texture, c.chain);
    ASSERT_FALSE(output.has_value());
    c.check(output.error());
    EXPECT_FALSE(render.encoder_has_work());
    EXPECT_TRUE(render.retained_textures().empty());
  }
}

// Output tiles are the input's: texels of the second tile whose image positions the first tile
// also covers read the first tile's texels, and texels in the atlas gap read transparent black
// before the chain runs.
TEST_F(ColorTransformerPassGpu, TiledInputsFirstTileWinsAndGapsReadTransparent) {
  std::vector<Color> texels;
  for (int x = 0; x < 8; ++x) texels.push_back({0.1f * static_cast<float>(x), 0.0f, 0.0f, 1.0f});
  const std::vector<Tile> tiles = {
      {0, 0, 3, 1, 0, 0, 0, 0},  // image x 0..2 at texels 0..2
      {2, 0, 3, 1, 0, 5, 0, 0},  // image x 2..4 at texels 5..7; texels 3 and 4 are a gap
  };
  auto input = TiledTexture::create(context(), testing::texture_of(context(), 8, 1, texels), tiles,
                                    Transform2::identity());
  ASSERT_TRUE(input.has_value()) << input.error().message();
  const Color offset = {0.0f, 0.5f, 0.0f, 0.0f};
  auto output = run(*input, {Pass::ColorAdd{offset}});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  const auto got = read(*output, 8, 1);
  ASSERT_EQ(got.size(), 8u);
  const std::vector<Color> want = {
      {0.0f, 0.5f, 0, 1}, {0.1f, 0.5f, 0, 1}, {0.2f, 0.5f, 0, 1},  // first tile
      {0.0f, 0.5f, 0, 0}, {0.0f, 0.5f, 0, 0},  // gap: transparent black, then the offset
      {0.2f, 0.5f, 0, 1},                      // image x 2: the first tile's texel 2
      {0.6f, 0.5f, 0, 1}, {0.7f, 0.5f, 0, 1},
  };
  for (size_t i = 0; i < want.size(); ++i)
    expect_near_color(got[i], want[i], fmt::format("texel {}", i));
}

// Parameters that count how often their shader is rendered.
struct CountingParams final : ShaderSourceParams {
  ColorTransformerShaderParams inner;
  std::string key;
  mutable int sources = 0;
  std::string pipeline_cache_key() const override { return key; }
  Result<std::string> shader_source(const gpu::Device& device) const override {
    ++sources;
    return inner.shader_source(device);
  }
};

TEST_F(ColorTransformerPassGpu, PipelinesAreBuiltOncePerKeyAndFailedBuildsAreRetried) {
  const TiledTexture input = raster(4, 2, kTexels);
  CountingParams good;
  good.inner =
      make_color_transformer_params(std::vector<Pass>{Pass::ColorInvert{}}, {}, false, false)
          .value();
  good.key = "counting_good_" + good.inner.pipeline_cache_key();
  CountingParams bad;
  bad.inner = make_color_transformer_params(
                  std::vector<Pass>{Pass::Custom{"return nope;", "", nullptr}}, {}, false, false)
                  .value();
  bad.key = "counting_bad";
  for (int call = 1; call <= 2; ++call) {
    RenderContext render = render_context();
    EXPECT_TRUE(
        invariant_transformation(render, input, {}, TextureFormat::RGBA16Float, good).has_value());
    EXPECT_FALSE(
        invariant_transformation(render, input, {}, TextureFormat::RGBA16Float, bad).has_value());
    EXPECT_EQ(good.sources, 1) << "call " << call;
    EXPECT_EQ(bad.sources, call);
  }
}

TEST(ColorTransformerPassParams, DeclarationsHelpersAndBindingNumbers) {
  const std::vector<Pass> chain = {
      Pass::RGBCurve{Gamma(2.0f), {}, {}, {}, true},
      Pass::ColorAdd{{0, 0, 0, 0}},
      Pass::RGBCurve{Gamma(2.0f), {}, {}, {}, false},
  };
  const auto params = make_color_transformer_params(chain, {}, false, true).value();
  EXPECT_EQ(params.transformers.size(), 3u);
  EXPECT_EQ(params.transformers[1], "return input + _bc_offset_2;");
  // One declarations text and the numbered functions of both curve steps.
  ASSERT_EQ(params.helpers.size(), 3u);
  EXPECT_NE(params.helpers[1].find("_bc_rgb_curve_evaluate_forward_1"), std::string::npos);
  EXPECT_NE(params.helpers[2].find("_bc_rgb_curve_evaluate_inverse_3"), std::string::npos);
  EXPECT_EQ(params.pipeline_cache_key().rfind("color_transformer_shader_rgba16float_render_", 0),
            0u);
  EXPECT_TRUE(params.pipeline_cache_key().ends_with("_inarr_true"));
}

TEST(DispatchSize, CoversTheBoxOfEveryTile) {
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
    DispatchSize want;
  };
  const Case cases[] = {
      {"no tiles", {}, {1, 1, 1}},
      {"two layers", {{0, 0, 100, 50, 0, 0, 0, 0}, {0, 0, 64, 64, 1, 128, 0, 0}}, {192, 64, 2}},
      {"negative width adds nothing", {{0, 0, -5, 3, 0, 7, 2, 0}}, {7, 5, 1}},
      {"empty tile at the origin", {{0, 0, 0, 0, 0, 0, 0, 0}}, {1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch_size_for_tiles(c.tiles), c.want) << c.name;
}

}  // namespace
}  // namespace zanbrel
