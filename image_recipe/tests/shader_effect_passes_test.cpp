// The point-effect, spacial-displacement and freeform passes on the software driver: small
// images compared texel by texel with values worked out here, caller inputs bound in each
// pass's group, shader errors in caller WGSL returned before anything is recorded, and the
// effect operations' fusion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/effect_shader_ops.hpp"
#include "image_recipe/src/shaders/effect_shader_passes.hpp"
#include "image_recipe/src/shaders/freeform_pass.hpp"
#include "image_recipe/tests/gpu_texels_support.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using testing::Color;
using Type = CustomTransformerShaderInputType;

// Wraps the single named input in a vector. The EXPECT reports when create rejects the name or
// value.
std::vector<CustomTransformerShaderInput> inputs_of(const char* name, Type value) {
  auto input = CustomTransformerShaderInput::create(name, std::move(value));
  EXPECT_TRUE(input.has_value());
  return {*input};
}

// Red rises 0, 0.25, 0.5, 0.75 from left to right while green and alpha stay 1, so a sampled
// colour tells which input texel it came from.
const std::vector<Color> kRow = {{0.0f, 1.0f, 0.0f, 1.0f},
                                 {0.25f, 1.0f, 0.0f, 1.0f},
                                 {0.5f, 1.0f, 0.0f, 1.0f},
                                 {0.75f, 1.0f, 0.0f, 1.0f}};
// Matches the 4 x 1 raster, so each output texel covers one input texel.
const Bounds2f kRowBounds{Point2f(0, 0), Point2f(4, 1)};

class EffectPassesGpu : public testing_ops::GpuSuite {
 protected:
  // Runs `pass` in a render of its own and reads back `width` x `height` texels.
  template <class Pass>
  std::vector<Color> texels_of(Pass pass, uint32_t width, uint32_t height) const {
    // Each call gets a fresh context, so no work from an earlier case is mixed in.
    RenderContext render = render_context();
    Result<TiledTexture> output = pass(render);
    EXPECT_TRUE(output.has_value()) << output.error().message();
    // On error an empty vector comes back, so expect_texels fails on the count instead of reading
    // a missing texture.
    if (!output) return {};
    { RenderContext submitted_when_dropped = std::move(render); }
    // Moving render into a block-local destroys it at the closing brace, before the read-back.
    // output is a separate local and is still alive here.
    return testing::read_half_texels(context(), *output, width, height);
  }
};

// Centre (1.5, 0.5), radius 1: pixel centres 0.5, 1.5, 2.5 and 3.5 lie 1, 0, 1 and 2 away, so
// the first three (the outer two exactly on the radius) run the body and the last keeps the
// input.
TEST_F(EffectPassesGpu, PointEffectRunsTheBodyWithinTheRadiusOnly) {
  const TiledTexture input = testing::raster(context(), 4, 1, kRow);
  struct Case {
    const char* name;
    std::string body;
    std::vector<CustomTransformerShaderInput> inputs;
    std::vector<Color> want;
  };
  // Case one at texel 0 is distance 1 and radius 1, then centre (1.5, 0.5); texel 1 is distance 0.
  // Case two reads one texel to the right and doubles it, so texel 0 gets kRow[1] times 2 = (0.5,
  // 2, 0, 2). Texel 3, at distance 2, keeps kRow[3] in both cases.
  const std::vector<Case> cases = {
      {"distance and radius",
       "return vec4<f32>(distance_from_center, effect_radius, effect_center_point);",
       {},
       {{1, 1, 1.5f, 0.5f}, {0, 1, 1.5f, 0.5f}, {1, 1, 1.5f, 0.5f}, kRow[3]}},
      {"moved samples and a custom input after centre and radius",
       "return sample(position + vec2<f32>(1.0, 0.0)) * gain;",
       inputs_of("gain", Type::Float{2.0f}),
       {{0.5f, 2, 0, 2}, {1, 2, 0, 2}, {1.5f, 2, 0, 2}, kRow[3]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expect_texels(texels_of(
                               [&](RenderContext& render) {
                                 // The arguments are the body, empty helpers, centre (1.5, 0.5),
                                 // radius 1, the case's inputs, the identity transform and the
                                 // row's bounds.
                                 return point_effect_shader(render, input, c.body, "", {1.5f, 0.5f},
                                                            1.0f, c.inputs, Transform2::identity(),
                                                            kRowBounds);
                               },
                               4, 1),
                           c.want);
  }
}

TEST_F(EffectPassesGpu, SpacialDisplacementReadsDisplacedSamples) {
  const TiledTexture input = testing::raster(context(), 4, 1, kRow);
  const Color clear = {0, 0, 0, 0};
  struct Case {
    const char* name;
    std::string body;
    std::string helpers;
    std::vector<CustomTransformerShaderInput> inputs;
    std::vector<Color> want;
  };
  // For "one texel along", texel i reads i+1, so texel 3 reads past the right edge and gets clear.
  // For a shift of (2, 0), texel i reads i-2: texels 0 and 1 fall off the left edge, and texels 2
  // and 3 get kRow[0] and kRow[1]. The helper calls sample, so helpers can use it too.
  const std::vector<Case> cases = {
      {"itself", "return sample(position);", "", {}, kRow},
      {"one texel along, transparent past the edge",
       "return shifted(position);",
       "fn shifted(p: vec2<f32>) -> vec4<f32> { return sample(p + vec2<f32>(1.0, 0.0)); }",
       {},
       {kRow[1], kRow[2], kRow[3], clear}},
      {"the shift from an input",
       "return sample(position - vec2<f32>(f32(shift.x), 0.0));",
       "",
       inputs_of("shift", Type::Vector2i{{2, 0}}),
       {clear, clear, kRow[0], kRow[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expect_texels(texels_of(
                               [&](RenderContext& render) {
                                 return spacial_displacement_shader(
                                     render, input, c.body, c.helpers, c.inputs,
                                     Transform2::identity(), kRowBounds);
                               },
                               4, 1),
                           c.want);
  }
}

// The body sees canvas positions: screen texel centres carried through the transform.
TEST_F(EffectPassesGpu, FreeformQuadCoversTheBoundsInCanvasSpace) {
  struct Case {
    const char* name;
    Transform2 transform;
    Bounds2f bounds;
    std::vector<CustomTransformerShaderInput> inputs;
    std::string body;
    uint32_t width, height;
    std::function<Color(uint32_t, uint32_t)> want;
  };
  const std::string position_body = "return vec4<f32>(canvas_position, 0.0, 1.0);";
  const std::vector<Case> cases = {
      {"identity",
       Transform2::identity(),
       Bounds2f{Point2f(0, 0), Point2f(4, 2)},
       {},
       position_body,
       4,
       2,
       [](uint32_t x, uint32_t y) {
         // Under identity, output texel (x, y) sits at canvas (x+0.5, y+0.5).
         return Color{x + 0.5f, y + 0.5f, 0, 1};
       }},
      {"bounds away from the origin",
       Transform2::identity(),
       Bounds2f{Point2f(3, 1), Point2f(6, 3)},
       {},
       position_body,
       3,
       2,
       [](uint32_t x, uint32_t y) {
         // The output starts at the bounds' corner (3, 1), so texel (0, 0) is canvas (3.5, 1.5).
         // The output is 3 x 2, the size of the bounds.
         return Color{x + 3.5f, y + 1.5f, 0, 1};
       }},
      {"scaled and moved canvas",
       Transform2::translation(1.0f, 0.0f) * Transform2::scale(2.0f, 4.0f),
       Bounds2f{Point2f(0, 0), Point2f(2, 2)},
       {},
       position_body,
       2,
       2,
       [](uint32_t x, uint32_t y) {
         // The scale acts first, then the translation: texel (1, 1) has centre (1.5, 1.5), which
         // becomes (3, 6) and then (4, 6).
         return Color{2 * (x + 0.5f) + 1, 4 * (y + 0.5f), 0, 1};
       }},
      {"a colour input in group 1", Transform2::identity(), Bounds2f{Point2f(0, 0), Point2f(2, 1)},
       inputs_of("tint", Type::Vector4f{{0.25f, 0.5f, 0.75f, 1.0f}}), "return tint;", 2, 1,
       [](uint32_t, uint32_t) {
         // Every texel returns the uniform unchanged, so the output is constant.
         return Color{0.25f, 0.5f, 0.75f, 1.0f};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // want is filled row by row, y outside and x inside, in the order the read-back texels are
    // compared.
    std::vector<Color> want;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) want.push_back(c.want(x, y));
    testing::expect_texels(texels_of(
                               [&](RenderContext& render) {
                                 return freeform(render, c.body, "", c.inputs, c.transform,
                                                 c.bounds);
                               },
                               c.width, c.height),
                           want);
  }
}

// Caller WGSL is validated before a pipeline exists: the compiler's message comes back as an
// error, and the encoder holds nothing of the pass.
TEST_F(EffectPassesGpu, CallerWgslErrorsAreErrorsBeforeAnythingIsRecorded) {
  const TiledTexture input = testing::raster(context(), 4, 1, kRow);
  using Run = std::function<Result<TiledTexture>(RenderContext&, const std::string&)>;
  struct Case {
    const char* name;
    Run run;
  };
  const std::vector<Case> cases = {
      {"point effect",
       [&](RenderContext& r, const std::string& body) {
         return point_effect_shader(r, input, body, "", {1, 1}, 1, {}, Transform2::identity(),
                                    kRowBounds);
       }},
      {"spacial displacement",
       [&](RenderContext& r, const std::string& body) {
         return spacial_displacement_shader(r, input, body, "", {}, Transform2::identity(),
                                            kRowBounds);
       }},
      {"freeform",
       [&](RenderContext& r, const std::string& body) {
         return freeform(r, body, "", {}, Transform2::identity(), kRowBounds);
       }},
  };
  for (const Case& c : cases) {
    // One body names something undefined and the other leaves a parenthesis open. Either parse or
    // validation errors are accepted for both.
    for (const std::string body : {"return undefined_name;", "return vec4<f32>(1.0"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + body);
      // A fresh context for each attempt means encoder_has_work and retained_textures see only
      // this failed pass.
      RenderContext render = render_context();
      auto output = c.run(render, body);
      ASSERT_FALSE(output.has_value());
      const auto* validation = output.error().get_if<errors::WgslValidationError>();
      const auto* parse = output.error().get_if<errors::WgslParseError>();
      ASSERT_TRUE(validation || parse) << output.error().message();
      EXPECT_NE(output.error().message().find("error"), std::string::npos);
      // The error must come back before any command or texture reference is added to the context.
      EXPECT_FALSE(render.encoder_has_work());
      EXPECT_TRUE(render.retained_textures().empty());
    }
  }
}

TEST_F(EffectPassesGpu, FusionRebuildsOverTheFusedInputAndFreeformIsAFixedPoint) {
  const Bounds2f area{Point2f(0, 0), Point2f(4, 4)};
  // A freeform recipe has no input recipe. Fusing it must return a recipe with the same hash.
  const ImageRecipe freeform = ImageRecipe::make<FreeformShaderOp>(
      ShaderSnippet{"return vec4<f32>(1.0);", "", {}}, ColorRepresentation::srgb(), area);
  RenderContext render = render_context();
  auto fused = freeform.fuse(render);
  ASSERT_TRUE(fused.has_value()) << fused.error().message();
  EXPECT_EQ(fused->hash(), freeform.hash());

  // A point effect over the freeform recipe, carrying helpers, an input and radius 3. Fusion must
  // keep the hash and every argument.
  const ImageRecipe point = ImageRecipe::make<PointEffectShaderOp>(
      freeform, "return sample(position);", "h", std::array<float, 2>{1, 2},
      inputs_of("gain", Type::Float{1.0f}), 3.0f);
  auto fused_point = point.fuse(render);
  ASSERT_TRUE(fused_point.has_value()) << fused_point.error().message();
  EXPECT_EQ(fused_point->hash(), point.hash());
  const auto* op = fused_point->op_as<PointEffectShaderOp>();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->effect_radius(), 3.0f);
  EXPECT_EQ(op->snippet().helpers, "h");
}

}  // namespace
}  // namespace zanbrel
