// Pipeline keys of the pass families: the fixed texts with their flags and pixel parts, and the
// digests over caller WGSL, checked against the byte streams they are defined over.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_recipe/src/shaders/content_digest.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"

namespace zanbrel {
namespace {

// The first field selects compute or render: true gives "_compute" in the keys below and false
// gives "_render".
const PixelTransformationParams kRender16{false, TextureFormat::RGBA16Float};
const PixelTransformationParams kRender8{false, TextureFormat::RGBA8Unorm};
const PixelTransformationParams kCompute32{true, TextureFormat::RGBA32Float};

// Parameters with virtual keys are not aggregates; these set their fields in order.
std::string convolution(PixelTransformationParams pixel, bool include_alpha, bool input_is_array) {
  ConvolutionShaderParams p;
  p.pixel = pixel;
  p.include_alpha = include_alpha;
  p.input_is_array = input_is_array;
  return p.pipeline_cache_key();
}

std::string morphological(bool is_max, PixelTransformationParams pixel, bool horizontal,
                          bool input_is_array) {
  MorphologicalPassShaderParams p;
  p.is_max = is_max;
  p.pixel = pixel;
  p.horizontal_pass = horizontal;
  p.input_is_array = input_is_array;
  return p.pipeline_cache_key();
}

std::string blend(PixelTransformationParams pixel, bool background_is_array,
                  bool foreground_is_array, BlendMode mode) {
  BlendShaderParams p;
  p.pixel = pixel;
  p.background_is_array = background_is_array;
  p.foreground_is_array = foreground_is_array;
  p.mode = mode;
  return p.pipeline_cache_key();
}

std::string orientation(bool use_compute, bool input_is_array, TextureFormat format,
                        OrientationChange change) {
  ModifyOrientationShaderParams p;
  p.use_compute = use_compute;
  p.input_is_array = input_is_array;
  p.output_texture_format = format;
  p.orientation_change = change;
  return p.pipeline_cache_key();
}

// Each key names the family, then its flags and pixel parts in a fixed order. Blend spells the
// mode capitalised, orientation uses the change's template name, and blit takes the format text
// from gpu::format_name. An IncludeWGSLKeyable's key is its WGSL text unchanged.
TEST(PassPipelineKeys, FixedTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {convolution(kRender16, true, false), "convolution_rgba16float_render_true_inarr_false"},
      {convolution(kCompute32, false, true), "convolution_rgba32float_compute_false_inarr_true"},
      {morphological(false, kRender8, true, false),
       "morphological_min_horizontal_rgba8unorm_render_inarr_false"},
      {morphological(true, kCompute32, false, true),
       "morphological_max_vertical_rgba32float_compute_inarr_true"},
      {blend(kRender16, false, true, BlendMode::Alpha),
       "blend_Alpha_rgba16float_render_bg_false_fg_true"},
      {blend(kRender16, false, true, BlendMode::Multiply),
       "blend_Multiply_rgba16float_render_bg_false_fg_true"},
      {blend(kRender16, true, false, BlendMode::Stencil),
       "blend_Stencil_rgba16float_render_bg_true_fg_false"},
      {orientation(false, false, TextureFormat::RGBA8Unorm, OrientationChange::Rotate90Clockwise),
       "modify_orientation_render_rgba8unorm_rotate_90_clockwise_inarr_false"},
      {orientation(true, true, TextureFormat::RGBA16Float,
                   OrientationChange::Rotate90CounterClockwise),
       "modify_orientation_compute_rgba16float_rotate_90_counter_clockwise_inarr_true"},
      {blit_pipeline_key(gpu::TextureFormat::RGBA8Unorm, true).pipeline_cache_key(),
       fmt::format("blit_{}_inarr_true", gpu::format_name(gpu::TextureFormat::RGBA8Unorm))},
      {IncludeWGSLKeyable("@compute fn main() {}").pipeline_cache_key(), "@compute fn main() {}"},
  };
  // Each pair is (key built, text expected).
  for (const auto& [key, want] : cases) EXPECT_EQ(key, want);
}

TEST(PassPipelineKeys, NamesOfModesAndChanges) {
  // The casts assume both enums run 0 to 6 in this order. Blend modes have a capitalised name for
  // keys and a lower-case one for templates.
  const char* modes[] = {"Add", "Subtract", "Max", "Min", "Multiply", "Alpha", "Stencil"};
  const char* mode_templates[] = {"add", "subtract", "max", "min", "multiply", "alpha", "stencil"};
  for (uint8_t i = 0; i < 7; ++i) {
    EXPECT_EQ(blend_mode_name(static_cast<BlendMode>(i)), modes[i]);
    EXPECT_EQ(blend_mode_template_name(static_cast<BlendMode>(i)), mode_templates[i]);
  }
  const char* changes[] = {"flip_horizontal",
                           "rotate_180",
                           "flip_vertical",
                           "transpose",
                           "rotate_90_clockwise",
                           "traverse",
                           "rotate_90_counter_clockwise"};
  for (uint8_t i = 0; i < 7; ++i)
    EXPECT_EQ(orientation_change_template_name(static_cast<OrientationChange>(i)), changes[i]);
}

// The byte stream spelled out by hand: texts end with 0xFF, counts are 8 bytes little-endian.
struct Stream {
  // These are the raw bytes that digest() hashes.
  std::vector<uint8_t> bytes;
  // The 0xFF end marker cannot occur in valid UTF-8 text, so "ab" then "c" streams differently
  // from "a" then "bc". EffectKeysFollowNamesAndKindsOnly relies on this when text moves between
  // body and helpers.
  Stream& text(std::string_view t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0xFF);
    return *this;
  }
  Stream& u64(uint64_t v) {
    // Byte i holds bits 8i to 8i+7, so 2 streams as 02 followed by seven zero bytes.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Stream& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Keys embed this value in decimal, as fmt's "{}" writes a uint64_t.
  uint64_t digest() const { return siphash13_zero_key(bytes); }
};

// Each input is a name plus the WGSL declaration that goes into the shader.
const std::vector<CustomShaderPipelineInput> kInputs = {{"amount", "var<uniform> amount: f32"},
                                                        {"tint", "var<uniform> tint: vec4<f32>"}};

TEST(PassPipelineKeys, DigestsCoverTheDefinedStreams) {
  // The effect stream is the body, the helpers, the input count, then each input's name and
  // declaration in order.
  const uint64_t effect = Stream()
                              .text("body")
                              .text("helpers")
                              .u64(2)
                              .text("amount")
                              .text("var<uniform> amount: f32")
                              .text("tint")
                              .text("var<uniform> tint: vec4<f32>")
                              .digest();
  // A point key is the family, format, render or compute, the digest, and then the array flag.
  PointEffectShaderParams point;
  point.transform_content = "body";
  point.helper_content = "helpers";
  point.pipeline_inputs = kInputs;
  point.pixel = kRender16;
  EXPECT_EQ(point.pipeline_cache_key(),
            fmt::format("point_effect_shader_rgba16float_render_{}_inarr_false", effect));
  SpacialDisplacementShaderParams spacial;
  // Copies the shared effect fields from point into spacial, so both keys must embed the same
  // digest. Only the family name and the array flag differ.
  static_cast<EffectShaderParams&>(spacial) = point;
  spacial.input_is_array = true;
  EXPECT_EQ(spacial.pipeline_cache_key(),
            fmt::format("spacial_displacement_shader_rgba16float_render_{}_inarr_true", effect));

  // Freeform names its fields differently but streams them the same way, and its key has no format
  // or render part.
  FreeformShaderParams freeform;
  freeform.function_body = "body";
  freeform.helpers = "helpers";
  freeform.inputs = kInputs;
  EXPECT_EQ(freeform.pipeline_cache_key(), fmt::format("freeform_{}", effect));

  PainterShaderParams painter;
  painter.shape_kind = PainterShapeKind::Elliptical;
  painter.brush = PainterShaderParamsPart{"return vec4<f32>(1.0);", "", {kInputs[1]}};
  painter.supports_sample_shading = true;
  painter.render_mode = PainterRenderMode::Erase;
  // The painter stream mixes 8-byte values with one single byte. The brush is encoded as an effect
  // is: body, helpers, a count of 1, then the tint input's name and declaration.
  const uint64_t painted = Stream()
                               .u64(0)
                               .u64(0)
                               .u64(1)
                               .text("return vec4<f32>(1.0);")
                               .text("")
                               .u64(1)
                               .text("tint")
                               .text("var<uniform> tint: vec4<f32>")
                               .u8(1)
                               .u64(2)
                               .u64(1)
                               .digest();
  EXPECT_EQ(painter.pipeline_cache_key(), fmt::format("painter_{}", painted));
}

// Every field that changes the WGSL changes the key; uniforms' values never reach it.
TEST(PassPipelineKeys, EffectKeysFollowNamesAndKindsOnly) {
  PointEffectShaderParams base;
  base.transform_content = "return sample(position) * amount;";
  base.pipeline_inputs = kInputs;
  // This is the reference key that every changed copy must differ from.
  const std::string key = base.pipeline_cache_key();
  // Each change alters the WGSL produced. Renaming, changing only the declared type, or swapping
  // the order of inputs each change the key.
  const std::vector<std::pair<const char*, std::function<void(PointEffectShaderParams&)>>> changes =
      {
          {"input_is_array", [](auto& p) { p.input_is_array = true; }},
          {"input renamed",
           [](auto& p) {
             p.pipeline_inputs[0] = {"strength", "var<uniform> strength: f32"};
           }},
          {"input kind",
           [](auto& p) { p.pipeline_inputs[0].declaration = "var<uniform> amount: i32"; }},
          {"input order", [](auto& p) { std::swap(p.pipeline_inputs[0], p.pipeline_inputs[1]); }},
          {"body", [](auto& p) { p.transform_content += " "; }},
          {"text moved between body and helpers",
           [](auto& p) {
             p.transform_content = "return sample(position)";
             p.helper_content = " * amount;";
           }},
          {"compute path", [](auto& p) { p.pixel.use_compute = true; }},
      };
  for (const auto& [name, change] : changes) {
    PointEffectShaderParams changed = base;
    change(changed);
    EXPECT_NE(changed.pipeline_cache_key(), key) << name;
  }
  // A copy with nothing changed must give the same key, so key building depends only on field
  // values.
  EXPECT_EQ(PointEffectShaderParams(base).pipeline_cache_key(), key);

  // Setting an optional fill part, or turning on sample shading, must each change a painter's key.
  PainterShaderParams without_fill;
  PainterShaderParams with_fill = without_fill;
  with_fill.fill = PainterShaderParamsPart{"return vec4<f32>(0.0, 0.0, 0.0, 0.0);", "", {}};
  PainterShaderParams other_shading = without_fill;
  other_shading.supports_sample_shading = true;
  EXPECT_NE(without_fill.pipeline_cache_key(), with_fill.pipeline_cache_key());
  EXPECT_NE(without_fill.pipeline_cache_key(), other_shading.pipeline_cache_key());
}

}  // namespace
}  // namespace zanbrel
