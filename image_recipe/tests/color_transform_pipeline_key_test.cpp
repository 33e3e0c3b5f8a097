// Pipeline-cache keys of colour-transformer shaders and the content digest inside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_shader_params.hpp"
#include "image_recipe/src/shaders/content_digest.hpp"

namespace zanbrel {
namespace {

// Reference values of SipHash-1-3 with a zero key, taken from an independent implementation;
// lengths around the 8-byte word boundary exercise the tail handling.
TEST(ColorTransformPipelineKey, SipHash13ReferenceValues) {
  // Checks SipHash-1-3 against reference digests, then the pipeline cache key of a
  // colour-transformer shader. The key joins the texture format, render or compute, a content
  // digest of the shader texts, and whether the input is an array. The digest must change with any
  // edit to transformers, declarations or helpers, with which list a text sits in, and with where
  // elements split. Identical params must give identical keys.
  std::string bytes64;
  // The 64 bytes, valued 0 to 63, fill several whole 8-byte words.
  for (int i = 0; i < 64; ++i) bytes64.push_back(static_cast<char>(i));
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"a", 4644417185603328019ULL},
      {"abc", 13851880170939887858ULL},
      {"abcdefg", 7904145750247929094ULL},
      {"abcdefgh", 4574395652268504554ULL},
      {"0123456789abcde", 2807106383851130827ULL},
      {"0123456789abcdef", 2108444454683020324ULL},
      {bytes64, 8493894268803903686ULL},
  };
  for (const auto& [text, expected] : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(siphash13_zero_key({data, text.size()}), expected) << text.size() << " bytes";
  }
}

// Two steps' bodies with their uniform declarations and no helpers.
ColorTransformerShaderParams linear_then_add() {
  ColorTransformerShaderParams params;
  params.transformers = {"return _bc_transform_1 * input;", "return input + _bc_offset_2;"};
  params.declarations = {"var<uniform> _bc_transform_1: mat4x4<f32>",
                         "var<uniform> _bc_offset_2: vec4<f32>"};
  return params;
}

TEST(ColorTransformPipelineKey, Keys) {
  struct Case {
    const char* name;
    ColorTransformerShaderParams params;
    std::string key;
  };
  // The compute and array flags change only their own parts of the key; the digest stays the same
  // as in "chain".
  ColorTransformerShaderParams compute_array = linear_then_add();
  compute_array.pixel.use_compute = true;
  compute_array.input_is_array = true;
  // The same texts filed under the wrong lists must not collide with the right ones.
  ColorTransformerShaderParams swapped = linear_then_add();
  std::swap(swapped.transformers, swapped.declarations);

  const std::vector<Case> cases = {
      {"chain", linear_then_add(),
       "color_transformer_shader_rgba16float_render_15762164163349363767_inarr_false"},
      {"compute, array input", compute_array,
       "color_transformer_shader_rgba16float_compute_15762164163349363767_inarr_true"},
      {"no steps",
       {},
       "color_transformer_shader_rgba16float_render_17942395924573474124_inarr_false"},
      {"lists swapped", swapped,
       "color_transformer_shader_rgba16float_render_8243819182994251504_inarr_false"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.params.pipeline_cache_key(), c.key) << c.name;
}

TEST(ColorTransformPipelineKey, EveryTextReachesTheDigest) {
  const std::string base = linear_then_add().pipeline_cache_key();
  auto changed = [&](auto edit) {
    ColorTransformerShaderParams params = linear_then_add();
    edit(params);
    return params.pipeline_cache_key();
  };
  EXPECT_NE(changed([](auto& p) { p.transformers[1].back() = ' '; }), base);
  EXPECT_NE(changed([](auto& p) { p.declarations[0] += "x"; }), base);
  // Adding an empty helper changes the key, so the number of elements counts, not only their text.
  EXPECT_NE(changed([](auto& p) { p.helpers.push_back(""); }), base);
  // Text moved across an element boundary.
  EXPECT_NE(changed([](auto& p) {
              // The joined text stays the same, so the differing key shows that element boundaries
              // reach the digest.
              p.transformers = {"return _bc_transform_1 * input;return input", " + _bc_offset_2;"};
            }),
            base);
  EXPECT_EQ(changed([](auto&) {}), base);
}

TEST(ColorTransformPipelineKey, PixelPart) {
  // The first field selects compute over render; the format name appears in lower case before the
  // mode.
  const std::vector<std::pair<PixelTransformationParams, std::string>> cases = {
      {{false, TextureFormat::RGBA16Float}, "rgba16float_render"},
      {{true, TextureFormat::RGBA16Float}, "rgba16float_compute"},
      {{false, TextureFormat::RGBA8Unorm}, "rgba8unorm_render"},
      {{true, TextureFormat::RGBA32Float}, "rgba32float_compute"},
  };
  for (const auto& [pixel, part] : cases) EXPECT_EQ(pixel.key_part(), part);
}

}  // namespace
}  // namespace zanbrel
