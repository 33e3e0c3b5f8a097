// The position-changing pass runner on the software driver: output texels map through the
// pass's transform into working space and sample back through its inverse, on both paths; the
// pass's own group 3 is bound when it has entries and left out when empty; a shader error
// stops the pass before anything is recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"
#include "image_recipe/src/shaders/pixel_transformation_params.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/variant_transformation.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "image_recipe/tests/gpu_texels_support.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using testing::Color;

// A caller body in the spacial-effect template, with group-3 declarations of its own.
struct BodyParams final : ShaderSourceParams {
  // WGSL statements placed as the template's transform_content; the cases use `position` and
  // `sample(...)` inside them.
  std::string body;
  // Declarations rendered into the template through pipeline_inputs_value, so the shader declares
  // group-3 bindings only when this list is non-empty.
  std::vector<CustomShaderPipelineInput> inputs;
  // Passed to PixelTransformationParams to choose the compute or the render form of the template,
  // and also written into the cache key.
  bool use_compute = false;

  // The key joins the path, the body and each input's declaration. Params that differ in any of
  // these get separate cache entries, while equal ones share a key.
  std::string pipeline_cache_key() const override {
    std::string key = "test_variant_" + std::string(use_compute ? "compute_" : "render_") + body;
    for (const auto& input : inputs) key += "_" + input.declaration;
    return key;
  }
  // Renders variant.wgsl for RGBA16Float output with a non-array input, the caller's inputs and
  // body and no helpers, then validates the result on the device. ZB_TRY returns the first error,
  // so a bad body comes back as a WGSL error before any pipeline exists.
  Result<std::string> shader_source(const gpu::Device& device) const override {
    TemplateContext c;
    PixelTransformationParams{use_compute, TextureFormat::RGBA16Float}.add_to_template_context(c);
    c.set("input_is_array", false);
    c.set("pipeline_inputs", pipeline_inputs_value(inputs));
    c.set("transform_content", body);
    c.set("helper_content", "");
    std::string wgsl = ZB_TRY(render_shader_template("custom_transformer_shader/variant.wgsl", c));
    ZB_TRY_VOID(validate_shader(device, wgsl));
    return wgsl;
  }
};

// A GPU fixture that supplies context() and render_context() for the tests below.
class VariantTransformationGpu : public testing_ops::GpuSuite {};

// A 4x1 row whose red channel ramps 0, 0.25, 0.5, 0.75 while green and alpha stay at 1, so
// horizontal interpolation shows up in red alone.
const std::vector<Color> kRow = {{0.0f, 1.0f, 0.0f, 1.0f},
                                 {0.25f, 1.0f, 0.0f, 1.0f},
                                 {0.5f, 1.0f, 0.0f, 1.0f},
                                 {0.75f, 1.0f, 0.0f, 1.0f}};

// Each case is run on the render path and the compute path, and both paths must give the same
// texels.
TEST_F(VariantTransformationGpu, OutputTexelsMapThroughTheTransformOnBothPaths) {
  struct Case {
    const char* name;
    std::string body;
    Transform2 transform;
    Bounds2f bounds;
    uint32_t width, height;
    std::vector<Color> want;
  };
  // Screen x = 2.5 + i, y = 1.5 + j at texel (i, j) of bounds (2, 1)-(5, 3); working space is
  // screen scaled by (2, 3), then moved 1 along x.
  const Transform2 moved = Transform2::translation(1.0f, 0.0f) * Transform2::scale(2.0f, 3.0f);
  // Case two averages texel i and i+1, e.g. (0 + 0.25) / 2 = 0.125; the last texel mixes 0.75 with
  // transparent beyond the edge, giving (0.375, 0.5, 0, 0.5). In case three, texel (0, 0) is
  // screen (2.5, 1.5), which becomes (5, 4.5) after scaling and (6, 4.5) after the move; x grows
  // by 2 per texel and row 1 gets y = 2.5 * 3 = 7.5. In case four, position is doubled and sample
  // divides it back, so kRow comes out unchanged.
  const std::vector<Case> cases = {
      {"pixel centres read their texels", "return sample(position);", Transform2::identity(),
       Bounds2f{Point2f(0, 0), Point2f(4, 1)}, 4, 1, kRow},
      {"half a pixel right mixes neighbours; the last one fades to transparent",
       "return sample(position + vec2<f32>(0.5, 0.0));",
       Transform2::identity(),
       Bounds2f{Point2f(0, 0), Point2f(4, 1)},
       4,
       1,
       {{0.125f, 1, 0, 1}, {0.375f, 1, 0, 1}, {0.625f, 1, 0, 1}, {0.375f, 0.5f, 0, 0.5f}}},
      {"positions are the screen texel centres in working space",
       "return vec4<f32>(position, 0.0, 1.0);",
       moved,
       Bounds2f{Point2f(2, 1), Point2f(5, 3)},
       3,
       2,
       {{6, 4.5f, 0, 1},
        {8, 4.5f, 0, 1},
        {10, 4.5f, 0, 1},
        {6, 7.5f, 0, 1},
        {8, 7.5f, 0, 1},
        {10, 7.5f, 0, 1}}},
      {"sample goes back to the screen through the stored inverse", "return sample(position);",
       Transform2::scale(2.0f, 2.0f), Bounds2f{Point2f(0, 0), Point2f(4, 1)}, 4, 1, kRow},
  };
  // The input raster is built once and reused by every case on both paths.
  const TiledTexture input = testing::raster(context(), 4, 1, kRow);
  for (const bool use_compute : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (use_compute ? " (compute)" : " (render)"));
      BodyParams params;
      params.body = c.body;
      params.use_compute = use_compute;
      // Each case records into a fresh render context, so work from earlier cases cannot leak into
      // the one being checked.
      RenderContext render = render_context();
      // The empty braces pass no additional bind groups.
      auto output = variant_transformation_on_path(render, input, c.transform, c.bounds, {},
                                                   TextureFormat::RGBA16Float, params, use_compute);
      ASSERT_TRUE(output.has_value()) << output.error().message();
      { RenderContext submitted_when_dropped = std::move(render); }
      // The half-float texels of the width x height output are read back and compared with the
      // case's expected colours.
      testing::expect_texels(testing::read_half_texels(context(), *output, c.width, c.height),
                             c.want);
    }
  }
}

// Effects without custom inputs hand over an empty group 3 their shader does not declare.
TEST_F(VariantTransformationGpu, Group3IsBoundWithEntriesAndLeftOutWhenEmpty) {
  // The tint holds four floats uploaded as a uniform buffer that binds at group 3, binding 0 in
  // the second case.
  const std::array<float, 4> tint = {0.5f, 0.25f, 1.0f, 1.0f};
  auto buffer =
      gpu_buffer::create_uniform_buffer(context().device(), "tint", std::as_bytes(std::span(tint)));
  ASSERT_TRUE(buffer.has_value());
  struct Case {
    const char* name;
    std::vector<CustomShaderPipelineInput> inputs;
    std::vector<gpu::BindGroupEntry> entries;
    std::vector<Color> want;
  };
  // In the uniform case the output is kRow multiplied by the tint per channel: red 0.25 * 0.5 =
  // 0.125 and so on, green 1 * 0.25 = 0.25, blue 0 and alpha 1.
  const std::vector<Case> cases = {
      {"empty group", {}, {}, kRow},
      {"a uniform",
       {{"tint", "var<uniform> tint: vec4<f32>"}},
       {{0, gpu::BufferBinding{buffer->buffer()}}},
       {{0, 0.25f, 0, 1}, {0.125f, 0.25f, 0, 1}, {0.25f, 0.25f, 0, 1}, {0.375f, 0.25f, 0, 1}}},
  };
  const TiledTexture input = testing::raster(context(), 4, 1, kRow);
  for (const bool use_compute : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (use_compute ? " (compute)" : " (render)"));
      BodyParams params;
      // The body reads tint only when the case declares it, because with no inputs the shader
      // contains no such variable.
      params.body =
          c.inputs.empty() ? "return sample(position);" : "return sample(position) * tint;";
      params.inputs = c.inputs;
      params.use_compute = use_compute;
      RenderContext render = render_context();
      // Group 3 is always handed over, and in the first case it has no entries.
      std::vector<AdditionalBindGroup> groups = {{c.entries, 3}};
      auto output = variant_transformation_on_path(
          render, input, Transform2::identity(), Bounds2f{Point2f(0, 0), Point2f(4, 1)},
          std::move(groups), TextureFormat::RGBA16Float, params, use_compute);
      ASSERT_TRUE(output.has_value()) << output.error().message();
      { RenderContext submitted_when_dropped = std::move(render); }
      testing::expect_texels(testing::read_half_texels(context(), *output, 4, 1), c.want);
    }
  }
  // The driver tolerates a stray empty group where the automatic layout is empty, but a
  // layout without that group rejects it: none is made.
  BodyParams params;
  // A plain sample body declares nothing in group 3, so the render pipeline built from it has no
  // such group in its layout.
  params.body = "return sample(position);";
  RenderContext render = render_context();
  auto pipeline = variant_render_pipeline(render, params, gpu::TextureFormat::RGBA16Float);
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().message();
  const std::vector<AdditionalBindGroup> empty = {{{}, 3}};
  // make_additional_bind_groups is given an empty group 3 for that pipeline and must succeed while
  // creating no bind group.
  auto bound = make_additional_bind_groups(context().device(), **pipeline, empty);
  ASSERT_TRUE(bound.has_value()) << bound.error().message();
  EXPECT_TRUE(bound->empty());
}

// An unresolved name fails validation and an unclosed call fails parsing. Either way the pass must
// end before recording, leaving the encoder empty and no textures retained.
TEST_F(VariantTransformationGpu, ShaderErrorsRecordNothing) {
  const TiledTexture input = testing::raster(context(), 4, 1, kRow);
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"unknown identifier", "return nope;"},
      {"does not parse", "return sample(position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyParams params;
    params.body = c.body;
    RenderContext render = render_context();
    auto output = variant_transformation(render, input, Transform2::identity(),
                                         Bounds2f{Point2f(0, 0), Point2f(4, 1)}, {},
                                         TextureFormat::RGBA16Float, params);
    // Both failures come from validate_shader inside shader_source, so either WGSL error kind is
    // accepted.
    ASSERT_FALSE(output.has_value());
    EXPECT_TRUE(output.error().is<errors::WgslValidationError>() ||
                output.error().is<errors::WgslParseError>())
        << output.error().message();
    EXPECT_FALSE(render.encoder_has_work());
    EXPECT_TRUE(render.retained_textures().empty());
  }
}

}  // namespace
}  // namespace zanbrel
