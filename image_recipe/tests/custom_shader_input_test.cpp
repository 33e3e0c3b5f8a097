// Custom shader inputs: which names may reach WGSL, uniform layouts, declarations, image inputs
// with their sampling functions (compiled by the driver), hashing and the text helpers.
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/src/shader.hpp"
#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"
#include "image_recipe/src/source/template_texts.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/profile_bytes_builder.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using InputType = CustomTransformerShaderInputType;

// Turns std::byte values into uint8_t so EXPECT_EQ can compare them with a brace list of byte
// literals and print readable numbers on failure.
std::vector<uint8_t> as_u8(const std::vector<std::byte>& bytes) {
  std::vector<uint8_t> out;
  for (std::byte b : bytes) out.push_back(uint8_t(b));
  return out;
}

// Builds an input the test expects to be valid, reporting a refusal with its message, then moves
// the created value out.
CustomTransformerShaderInput input(std::string name, InputType type) {
  auto made = CustomTransformerShaderInput::create(std::move(name), std::move(type));
  EXPECT_TRUE(made) << made.error().message();
  return std::move(*made);
}

// A fresh Hasher for each call, fed the whole slice at once, so two calls agree exactly when their
// inputs hash alike.
uint64_t hash_of(std::vector<CustomTransformerShaderInput> inputs) {
  Hasher h;
  CustomTransformerShaderInput::hash_slice(inputs, h);
  return h.digest64();
}

// Accepted names start with an ASCII letter and continue with letters, digits or '_'; the refused
// list covers the empty name, a leading digit or underscore, punctuation and spaces that would
// change the surrounding WGSL, keywords, a non-ASCII letter and a trailing newline, and every
// refusal must be InvalidInput.
TEST(CustomShaderInputName, OnlyPlainIdentifiersReachTheShader) {
  for (const char* good : {"src", "colorA", "a_1", "Z", "tint2"}) {
    EXPECT_TRUE(CustomTransformerShaderInput::create(good, InputType::Float{1.0f})) << good;
  }
  for (const char* bad : {"", "1abc", "_hidden", "__x", "a-b", "a b", "x;}", "x: f32; var y", "fn",
                          "var", "let", "struct", "true", "caf\xC3\xA9", "a\n"}) {
    const auto refused = CustomTransformerShaderInput::create(bad, InputType::Float{1.0f});
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().is<errors::InvalidInput>())
        << bad << ": " << refused.error().message();
  }
  // A refused name is repeated escaped and cut, however long; a quote in it does not end it.
  const std::pair<std::string, std::string> shown_names[] = {
      {"\x1b\n" + std::string(10'000'000, 'x'),
       "\\u{1b}\\n" + std::string(992, 'x') + "... (9999008 more characters cut)"},
      {"a\" b\\", "a\\\" b\\\\"},
  };
  // Worked case: the name is ESC, newline and ten million 'x', 10,000,002 characters; the message
  // keeps 994 of them, which escape to exactly 1000 shown characters, and reports 10,000,002 − 994
  // = 9,999,008 as cut. In the second case, the quote and the backslash are each shown with a
  // backslash before them.
  for (const auto& [name, shown] : shown_names) {
    const auto refused = CustomTransformerShaderInput::create(name, InputType::Float{1.0f});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: shader input name \"" + shown +
                  "\" must be a plain identifier: ASCII letters, digits and '_', starting with a "
                  "letter, and not a WGSL keyword");
  }
}

// Every scalar and vector pads to 16 bytes, the 4x4 matrix is 16 floats (64 bytes), and the colour
// array is 64 vec4 values (1024 bytes) plus a count padded to 16, giving 1040.
TEST(CustomShaderInputUniform, LayoutsMatchTheWgslTypes) {
  SquareMatrix4 m;
  // Each entry holds its own storage index, so a value read back from the buffer shows where it
  // came from.
  for (size_t i = 0; i < 16; ++i) m.entries[i] = float(i);
  struct Case {
    std::string name;
    InputType type;
    size_t padded_size;
  };
  const Case cases[] = {
      {"int", InputType::Int{-1}, 16},
      {"float", InputType::Float{1.0f}, 16},
      {"vector2f", InputType::Vector2f{1, 2}, 16},
      {"vector2i", InputType::Vector2i{{3, -4}}, 16},
      {"bounds", InputType::Bounds2f{Bounds2f{{1, 2}, {3, 4}}}, 16},
      {"vector4f", InputType::Vector4f{{1, 2, 3, 4}}, 16},
      {"matrix", InputType::Matrix4x4{m}, 64},
      {"array", InputType::Vector4fArray{{{1, 2, 3, 4}}}, 1040},
  };
  for (const Case& c : cases) {
    auto bytes = custom_input_uniform_bytes(c.type);
    ASSERT_TRUE(bytes) << c.name;
    // uniform_buffer_contents gives the bytes padded to the size the uniform buffer gets, not just
    // the raw value bytes.
    EXPECT_EQ(gpu_buffer::uniform_buffer_contents(*bytes).size(), c.padded_size) << c.name;
  }

  const auto minus_one =
      gpu_buffer::uniform_buffer_contents(custom_input_uniform_bytes(InputType::Int{-1}).value());
  // -1 as an i32 is all ones in its first four bytes; the twelve bytes after it are zero padding.
  EXPECT_EQ(as_u8(minus_one),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Stored rows become WGSL's rows: buffer float 4c + r is stored element (r, c).
  const auto matrix = custom_input_uniform_bytes(InputType::Matrix4x4{m}).value();
  float floats[16];
  std::memcpy(floats, matrix.data(), 64);
  // Traced with buffer float 4c + r: index 1 is c = 0, r = 1, so m(1, 0); index 4 is m(0, 1);
  // index 14 = 4·3 + 2 is m(2, 3).
  EXPECT_EQ(floats[1], m(1, 0));
  EXPECT_EQ(floats[4], m(0, 1));
  EXPECT_EQ(floats[14], m(2, 3));

  const auto bounds =
      custom_input_uniform_bytes(InputType::Bounds2f{Bounds2f{{1, 2}, {3, 4}}}).value();
  std::memcpy(floats, bounds.data(), 16);
  // The bounds' minimum corner (1, 2) comes first, then the maximum (3, 4), filling one vec4.
  EXPECT_EQ((std::vector<float>(floats, floats + 4)), (std::vector<float>{1, 2, 3, 4}));
}

TEST(CustomShaderInputUniform, ColourArraysHoldAtMostSixtyFourValues) {
  std::vector<std::array<float, 4>> full(64, {0.5f, 0.5f, 0.5f, 1.0f});
  const auto sixty_four = custom_input_uniform_bytes(InputType::Vector4fArray{full});
  ASSERT_TRUE(sixty_four);
  ASSERT_EQ(gpu_buffer::uniform_buffer_contents(*sixty_four).size(), 1040u);
  uint32_t count = 0;
  // The count follows the 64 value slots: 64 × 16 = 1024 bytes in.
  std::memcpy(&count, sixty_four->data() + 1024, 4);
  EXPECT_EQ(count, 64u);

  const auto empty = gpu_buffer::uniform_buffer_contents(
      custom_input_uniform_bytes(InputType::Vector4fArray{}).value());
  ASSERT_EQ(empty.size(), 1040u);
  // With no values, both the slots and the count are zero, so all 1040 bytes are zero.
  EXPECT_TRUE(
      std::all_of(empty.begin(), empty.end(), [](std::byte b) { return b == std::byte{0}; }));

  // A 65th value exceeds the 64 slots and is refused as an internal error rather than truncated.
  full.push_back({1, 1, 1, 1});
  const auto too_many = custom_input_uniform_bytes(InputType::Vector4fArray{full});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message(),
            "Internal error: Vector4fArray input has 65 values, but the maximum supported is 64");
}

TEST(CustomShaderInputHash, NameKindAndBitPatternAllCount) {
  const uint64_t base = hash_of({input("a", InputType::Float{0.0f})});
  EXPECT_EQ(base, hash_of({input("a", InputType::Float{0.0f})}));
  EXPECT_NE(base, hash_of({input("b", InputType::Float{0.0f})}));
  // 0.0 and -0.0 compare equal as floats but differ in the sign bit; the hash follows the bits.
  EXPECT_NE(base, hash_of({input("a", InputType::Float{-0.0f})}));
  // Same 32-bit pattern, different kind.
  EXPECT_NE(base, hash_of({input("a", InputType::Int{0})}));
  // Order of inputs matters; the name's terminator keeps "ab"+"c" apart from "a"+"bc".
  EXPECT_NE(hash_of({input("ab", InputType::Int{1}), input("c", InputType::Int{2})}),
            hash_of({input("c", InputType::Int{2}), input("ab", InputType::Int{1})}));
  // Same name and the same numbers 1 and 2, but integer against float kind must still hash apart.
  EXPECT_NE(hash_of({input("ab", InputType::Vector2i{{1, 2}})}),
            hash_of({input("ab", InputType::Vector2f{1, 2})}));
}

TEST(CustomShaderInputColour, ProfiledColoursArriveConvertedIntoTheShadersRepresentation) {
  const ProfiledColor white(ColorRepresentation::srgb(), {1.0f, 1.0f, 1.0f, 0.5f});
  auto xyz = InputType::vector4f_for_profiled_color(ColorRepresentation::xyza(), white);
  ASSERT_TRUE(xyz) << xyz.error().message();
  const auto* v = xyz->get_if<InputType::Vector4f>();
  ASSERT_NE(v, nullptr);
  // sRGB white converts to the D50 white point in XYZ; alpha is carried through untouched and
  // compared exactly.
  EXPECT_NEAR(v->value[0], 0.9642f, 2e-3f);
  EXPECT_NEAR(v->value[1], 1.0f, 2e-3f);
  EXPECT_NEAR(v->value[2], 0.8249f, 2e-3f);
  EXPECT_EQ(v->value[3], 0.5f);

  // An output profile with tone curves but no colorants cannot receive converted colours.
  std::vector<testing::Tag> curves_only;
  // Only the three tone-curve tags are written, with a 2.2 parametric gamma and no colorant tags.
  for (const char* sig : {"rTRC", "gTRC", "bTRC"})
    curves_only.push_back({sig, testing::para_gamma_data(2.2)});
  auto profile = ICCProfile::from_bytes(testing::make_profile(curves_only));
  ASSERT_TRUE(profile);
  auto target = ColorRepresentation::create(*profile, PixelEncoding::Linear);
  // Both the profile and the representation are accepted, so the refusal checked below comes from
  // the conversion itself.
  ASSERT_TRUE(target) << target.error().message();
  const ProfiledColor xyz_white(ColorRepresentation::xyza(), {0.9642f, 1.0f, 0.8249f, 1.0f});
  const auto refused = InputType::vector4f_for_profiled_color(*target, xyz_white);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Internal error: output color profile must be linear transformable to rgb");
}

// Only the first character changes, by its full upper-case mapping, so ß becomes the two letters
// SS; the rest of the text and an empty string stay as they are.
TEST(CustomShaderText, CapitalizeUsesFullUpperCaseMappings) {
  EXPECT_EQ(capitalize("image"), "Image");
  EXPECT_EQ(capitalize("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // été -> Été
  EXPECT_EQ(capitalize("\xC3\x9F"
                       "a"),
            "SSa");  // ßa -> SSa
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("Already"), "Already");
}

TEST(CustomShaderText, ExtraWgslIsCollectedOnlyWhenSomeBindingHasIt) {
  std::vector<CustomShaderBinding> none;
  EXPECT_FALSE(collect_extra_wgsl(none).has_value());
  std::vector<CustomShaderBinding> two;
  two.push_back(
      CustomShaderBinding{"a", "var a: texture_2d<f32>", std::nullopt, gpu::TextureView{}});
  two.push_back(CustomShaderBinding{"a_tiles", "", std::string("fn one() {}"), gpu::TextureView{}});
  two.push_back(CustomShaderBinding{"b_tiles", "", std::string("fn two() {}"), gpu::TextureView{}});
  // Bindings without extra WGSL are skipped; the others are joined in binding order, each followed
  // by a newline.
  EXPECT_EQ(collect_extra_wgsl(two), std::optional<std::string>("fn one() {}\nfn two() {}\n"));
}

class CustomShaderInputGpu : public testing::GpuContextSuite {
 protected:
  // Ignores the recipe it is given and returns a 4x4 RGBA8 texture with `layers` layers wrapped as
  // a raster tiled texture; `layers` is captured by value because the renderer outlives this call.
  static ImageInputRenderer renderer_with_layers(uint32_t layers) {
    return
        [layers](const std::shared_ptr<const ImageRecipe>&) -> Result<std::optional<TiledTexture>> {
          // ZB_TRY returns any texture or tiling error from the lambda, as the renderer's result.
          TextureHandle handle = ZB_TRY(context_->get_texture_exact(
              TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 4, 4, layers}));
          auto shared = std::make_shared<const TextureHandle>(std::move(handle));
          return std::optional<TiledTexture>(
              ZB_TRY(TiledTexture::new_for_raster_image(*context_, shared, Transform2{})));
        };
  }

  // A compute shader declaring every binding in order, the extra WGSL, and a body that reads
  // each one, so the driver checks the declarations and the generated functions together. The
  // structs are the ones the templates declare.
  static std::string shader_for(const std::vector<CustomShaderBinding>& bindings,
                                const std::string& body) {
    std::string text(wgsl_templates::file_text("include/tile_structs.wgsl"));
    text += vector4f_array_wgsl();
    // Binding numbers follow the vector's order, so bindings must be passed in the order they are
    // bound.
    for (size_t i = 0; i < bindings.size(); ++i)
      text += "@group(0) @binding(" + std::to_string(i) + ") " + bindings[i].declaration + ";\n";
    // No extra WGSL is present when no binding carries any, hence the empty fallback.
    text += collect_extra_wgsl(bindings).value_or("");
    text += "@compute @workgroup_size(1) fn main() {\n" + body + "}\n";
    return text;
  }
};

TEST_F(CustomShaderInputGpu, ValueInputsBecomeUniformsTheDriverAccepts) {
  ASSERT_NE(context_, nullptr);
  const std::vector<CustomTransformerShaderInput> inputs = {
      input("count", InputType::Int{3}),
      input("amount", InputType::Float{0.5f}),
      input("offset", InputType::Vector2f{1, 2}),
      input("cell", InputType::Vector2i{{1, 2}}),
      input("area", InputType::Bounds2f{}),
      input("tint", InputType::Vector4f{{1, 0, 0, 1}}),
      input("warp", InputType::Matrix4x4{SquareMatrix4::identity()}),
      input("palette", InputType::Vector4fArray{{{1, 2, 3, 4}}}),
  };
  const std::vector<std::string> declarations = {
      "var<uniform> count: i32",        "var<uniform> amount: f32",
      "var<uniform> offset: vec2<f32>", "var<uniform> cell: vec2<i32>",
      "var<uniform> area: vec4<f32>",   "var<uniform> tint: vec4<f32>",
      "var<uniform> warp: mat4x4<f32>", "var<uniform> palette: _BcVector4fArray",
  };
  const std::vector<uint64_t> sizes = {16, 16, 16, 16, 16, 16, 64, 1040};
  std::vector<CustomShaderBinding> all;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Value inputs are given an empty renderer and must still bind, each to exactly one uniform.
    auto bindings = inputs[i].to_binding(context_->device(), {});
    ASSERT_TRUE(bindings) << bindings.error().message();
    ASSERT_EQ(bindings->size(), 1u);
    EXPECT_EQ((*bindings)[0].name, inputs[i].name());
    EXPECT_EQ((*bindings)[0].declaration, declarations[i]);
    EXPECT_FALSE((*bindings)[0].extra_wgsl.has_value());
    // The resource is a variant; for value inputs it must hold a buffer whose size is the padded
    // layout from the layout test.
    EXPECT_EQ(std::get<TrackedBuffer>((*bindings)[0].resource).size(), sizes[i]) << declarations[i];
    all.push_back(std::move((*bindings)[0]));
  }
  // Each binding appears in an expression whose types must agree, so a wrongly declared type fails
  // compilation.
  const std::string body =
      "  var s = f32(count) + amount + offset.x + f32(cell.y) + area.z + tint.w + warp[0][0] + "
      "palette.values[0].x + f32(palette.count);\n  s = s + 1.0;\n";
  auto module = context_->device().create_shader_module("custom inputs", shader_for(all, body));
  EXPECT_TRUE(module) << module.error().describe();
}

TEST_F(CustomShaderInputGpu, ImageInputsBindTheirTextureAndTilesWithSamplingFunctions) {
  ASSERT_NE(context_, nullptr);
  const CustomTransformerShaderInput image = input("src", InputType::Image{nullptr, 7});
  // One layer must give texture_2d and a textureLoad without a layer argument; two layers give
  // texture_2d_array and pass the layer.
  for (uint32_t layers : {1u, 2u}) {
    auto bindings = image.to_binding(context_->device(), renderer_with_layers(layers));
    ASSERT_TRUE(bindings) << bindings.error().message();
    // An image input yields the texture binding and a second binding for its tiles, which carries
    // the sampling functions.
    ASSERT_EQ(bindings->size(), 2u);
    EXPECT_EQ((*bindings)[0].declaration,
              layers == 1 ? "var src: texture_2d<f32>" : "var src: texture_2d_array<f32>");
    EXPECT_EQ((*bindings)[1].name, "src_tiles");
    EXPECT_EQ((*bindings)[1].declaration, "var<uniform> src_tiles: TilesUniform");
    const std::string& wgsl = (*bindings)[1].extra_wgsl.value();
    // rfind with position 0 is a starts-with check; the function names use the capitalized input
    // name, "Src".
    EXPECT_EQ(wgsl.rfind("fn _loadSrc(pos: vec2<i32>, layer: i32) -> vec4<f32> {", 0), 0u);
    EXPECT_NE(
        wgsl.find(layers == 1 ? "textureLoad(src, pos, 0)" : "textureLoad(src, pos, layer, 0)"),
        std::string::npos);
    EXPECT_NE(wgsl.find("fn _textureLoadSrc(position: vec2<i32>) -> vec4<f32> {"),
              std::string::npos);
    EXPECT_NE(wgsl.find("fn sampleSrc(position: vec2<f32>) -> vec4<f32> {"), std::string::npos);
    // The generated text ends at its last closing brace, with no newline of its own;
    // collect_extra_wgsl adds one.
    EXPECT_EQ(wgsl.back(), '}');
    auto module = context_->device().create_shader_module(
        "image input", shader_for(*bindings, "  let c = sampleSrc(vec2<f32>(1.5, 2.5));\n"));
    EXPECT_TRUE(module) << layers << ": " << module.error().describe();
  }
}

TEST_F(CustomShaderInputGpu, ImageInputsThatDoNotRenderFail) {
  ASSERT_NE(context_, nullptr);
  const CustomTransformerShaderInput image = input("src", InputType::Image{nullptr, 7});
  auto nothing =
      image.to_binding(context_->device(), [](const auto&) -> Result<std::optional<TiledTexture>> {
        // A renderer that produces no texture is turned into an internal error naming the missing
        // output.
        return std::optional<TiledTexture>();
      });
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(),
            "Internal error: Tiled texture expected to have output for shader input image recipe");
  auto failed =
      image.to_binding(context_->device(), [](const auto&) -> Result<std::optional<TiledTexture>> {
        // A renderer's own error comes back with its kind unchanged.
        return fail(errors::OpDoesNotSupportCPUEvaluation{});
      });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<errors::OpDoesNotSupportCPUEvaluation>());
}

}  // namespace
}  // namespace zanbrel
