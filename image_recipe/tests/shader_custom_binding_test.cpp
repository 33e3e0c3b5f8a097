// Custom shader inputs as a pass uses them: bindings flattened in input order (an image gives its
// texture, then its tiles), declarations placed by the templates, extra WGSL and the array struct
// appended to the helpers, and bind-group entries numbered from the pass's first binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/shaders/custom_shader_binding.hpp"
#include "image_recipe/src/shaders/pixel_transformation_params.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using Type = CustomTransformerShaderInputType;

// Builds image inputs from plain one-tile textures and turns a list of inputs into their flattened
// bindings, so the tests need no real rendering.
class CustomShaderBindingGpu : public testing_ops::GpuSuite {
 protected:
  // A one-tile RGBA16Float image of `layers` layers standing for a rendered image input.
  TiledTexture image(uint32_t layers) const {
    // A one-layer texture is declared as texture_2d and a multi-layer one as texture_2d_array, as
    // the first test checks for inputs "a" and "b".
    auto handle = context().get_texture_exact(
        TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 4, 4, layers});
    EXPECT_TRUE(handle.has_value());
    auto tiled = TiledTexture::new_for_raster_image(
        context(), std::make_shared<const TextureHandle>(std::move(*handle)),
        Transform2::identity());
    EXPECT_TRUE(tiled.has_value());
    return std::move(*tiled);
  }

  // The bindings of all inputs, flattened in input order; images render to `rendered`.
  std::vector<CustomShaderBinding> bindings_of(
      const std::vector<CustomTransformerShaderInput>& inputs,
      const std::vector<TiledTexture>& rendered) const {
    // Each image input takes the next texture from `rendered`, in input order. `rendered`
    // therefore needs one entry per image input.
    size_t next_image = 0;
    ImageInputRenderer render_image = [&](const std::shared_ptr<const ImageRecipe>&) {
      return Result<std::optional<TiledTexture>>(rendered[next_image++]);
    };
    std::vector<CustomShaderBinding> all;
    for (const auto& input : inputs) {
      // One input may give several bindings (an image gives its texture, then its tiles uniform),
      // so the results are appended into one flat list.
      auto made = input.to_binding(context().device(), render_image);
      EXPECT_TRUE(made.has_value()) << made.error().message();
      if (made) std::move(made->begin(), made->end(), std::back_inserter(all));
    }
    return all;
  }
};

// Builds a named input, recording a test failure if the name or value is refused.
CustomTransformerShaderInput named(const char* name, Type value) {
  auto made = CustomTransformerShaderInput::create(name, std::move(value));
  EXPECT_TRUE(made.has_value()) << made.error().message();
  return std::move(*made);
}

// Two images and a colour array in a spacial effect: the declarations, the generated loaders and
// the array struct together must make a module the device accepts.
TEST_F(CustomShaderBindingGpu, FlattenedBindingsMakeAValidEffectShader) {
  const std::vector<CustomTransformerShaderInput> inputs = {
      named("a", Type(Type::Image{})),
      named("palette", Type(Type::Vector4fArray{{{1, 2, 3, 4}}})),
      named("b", Type(Type::Image{})),
  };
  // "a" gets one layer and "b" three, so their texture declarations differ.
  const auto bindings = bindings_of(inputs, {image(1), image(3)});
  const auto pipeline = pipeline_inputs(bindings);
  // Each image adds its own name and a "_tiles" binding, and the array adds one: five bindings
  // from three inputs.
  const std::vector<std::string> names = {"a", "a_tiles", "palette", "b", "b_tiles"};
  ASSERT_EQ(pipeline.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(pipeline[i].name, names[i]);
  EXPECT_EQ(pipeline[0].declaration, "var a: texture_2d<f32>");
  EXPECT_EQ(pipeline[3].declaration, "var b: texture_2d_array<f32>");

  // The caller's WGSL comes first, then each image's loaders in input order, then the array
  // struct, which `true` asks for.
  const std::string helpers =
      helpers_with_binding_wgsl("fn mine() -> f32 { return 1.0; }", bindings, true);
  EXPECT_EQ(helpers.rfind("fn mine() -> f32 { return 1.0; }\n", 0), 0u);
  for (const char* fn : {"fn _loadA(", "fn _textureLoadA(", "fn sampleA(", "fn _loadB(",
                         "fn _textureLoadB(", "fn sampleB("}) {
    EXPECT_NE(helpers.find(fn), std::string::npos) << fn;
  }
  EXPECT_LT(helpers.find("fn sampleA("), helpers.find("fn _loadB("));
  EXPECT_TRUE(helpers.ends_with(vector4f_array_wgsl()));

  TemplateContext c;
  PixelTransformationParams{}.add_to_template_context(c);
  c.set("input_is_array", false);
  c.set("pipeline_inputs", pipeline_inputs_value(pipeline));
  c.set("transform_content",
        "return sample(position) + sampleA(position) + sampleB(position) + palette.values[0] * "
        "mine();");
  c.set("helper_content", helpers);
  auto wgsl = render_shader_template("custom_transformer_shader/variant.wgsl", c);
  ASSERT_TRUE(wgsl.has_value()) << wgsl.error().message();
  // b_tiles is fifth in the flattened list, so it takes binding 4 of group 3.
  EXPECT_NE(wgsl->find("@group(3) @binding(4) var<uniform> b_tiles: TilesUniform;"),
            std::string::npos);
  auto valid = validate_shader(context().device(), *wgsl);
  EXPECT_TRUE(valid.has_value()) << valid.error().message();
}

TEST_F(CustomShaderBindingGpu, EntriesAreNumberedFromTheFirstBinding) {
  const auto bindings = bindings_of(
      {named("gain", Type(Type::Float{2.0f})), named("a", Type(Type::Image{}))}, {image(1)});
  ASSERT_EQ(bindings.size(), 3u);
  // A float gives one uniform buffer and an image gives a view and a tiles buffer. Three entries
  // numbered from 2 give bindings 2, 3 and 4.
  const auto entries = custom_bind_group_entries(bindings, 2);
  ASSERT_EQ(entries.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].binding, i + 2);
  EXPECT_TRUE(std::holds_alternative<gpu::BufferBinding>(entries[0].resource));
  EXPECT_TRUE(std::holds_alternative<gpu::TextureView>(entries[1].resource));
  EXPECT_TRUE(std::holds_alternative<gpu::BufferBinding>(entries[2].resource));
  // The tiles entry binds the image's own tiles uniform.
  EXPECT_EQ(std::get<gpu::BufferBinding>(entries[2].resource).buffer.raw(),
            std::get<TrackedBuffer>(bindings[2].resource).buffer().raw());
}

TEST_F(CustomShaderBindingGpu, HelpersWithoutExtraWgslStayAsGiven) {
  const auto bindings = bindings_of({named("gain", Type(Type::Float{2.0f}))}, {});
  EXPECT_EQ(helpers_with_binding_wgsl("fn h() {}", bindings, false), "fn h() {}");
  // With no extra WGSL and `false`, the helpers come back unchanged. With empty helpers and
  // `true`, a newline still comes before the array struct.
  EXPECT_EQ(helpers_with_binding_wgsl("", {}, true), "\n" + std::string(vector4f_array_wgsl()));
}

TEST_F(CustomShaderBindingGpu, OwnedAndExistingBuffers) {
  const std::byte bytes[4] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  auto owned =
      owned_uniform_binding(context().device(), "_bc_offset_2", "vec4<f32>", "label", bytes);
  ASSERT_TRUE(owned.has_value()) << owned.error().message();
  EXPECT_EQ(owned->declaration, "var<uniform> _bc_offset_2: vec4<f32>");
  const TrackedBuffer& buffer = std::get<TrackedBuffer>(owned->resource);
  EXPECT_EQ(buffer.size(), 16u);  // padded to a whole uniform block
  const CustomShaderBinding again =
      existing_buffer_binding("_bc_params_1", "_BcRgbCurveParams", buffer.buffer());
  EXPECT_EQ(again.declaration, "var<uniform> _bc_params_1: _BcRgbCurveParams");
  EXPECT_EQ(std::get<TrackedBuffer>(again.resource).buffer().raw(), buffer.buffer().raw());
  EXPECT_FALSE(again.extra_wgsl.has_value());
}

}  // namespace
}  // namespace zanbrel
