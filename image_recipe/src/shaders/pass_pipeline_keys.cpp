// Key texts and content digests of the pass families' pipeline parameters.
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"

#include <fmt/format.h>

#include "image_recipe/src/shaders/content_digest.hpp"

namespace zanbrel {
namespace {

// The count is written first, so input lists of different lengths separate at a fixed place in the
// stream.
void write_inputs(ContentDigest& digest, const std::vector<CustomShaderPipelineInput>& inputs) {
  digest.write_u64(inputs.size());
  for (const CustomShaderPipelineInput& input : inputs) {
    digest.write_str(input.name);
    digest.write_str(input.declaration);
  }
}

void write_part(ContentDigest& digest, const std::optional<PainterShaderParamsPart>& part) {
  // The presence marker keeps an absent part apart from a present part whose fields are empty.
  digest.write_u64(part ? 1 : 0);
  if (!part) return;
  digest.write_str(part->function_body);
  digest.write_str(part->helpers);
  write_inputs(digest, part->declarations);
}

}  // namespace

// Digest of the transform text, the helper text and the inputs, shared by the point effect and
// spacial displacement keys.
uint64_t EffectShaderParams::content_digest() const {
  ContentDigest digest;
  digest.write_str(transform_content);
  digest.write_str(helper_content);
  write_inputs(digest, pipeline_inputs);
  return digest.finish();
}

std::string PointEffectShaderParams::pipeline_cache_key() const {
  return fmt::format("point_effect_shader_{}_{}_inarr_{}", pixel.key_part(), content_digest(),
                     input_is_array);
}

std::string SpacialDisplacementShaderParams::pipeline_cache_key() const {
  return fmt::format("spacial_displacement_shader_{}_{}_inarr_{}", pixel.key_part(),
                     content_digest(), input_is_array);
}

// Each field written here changes the pipeline; a field left out would let two different pipelines
// share one cache entry.
std::string PainterShaderParams::pipeline_cache_key() const {
  ContentDigest digest;
  digest.write_u64(static_cast<uint64_t>(shape_kind));
  write_part(digest, fill);
  write_part(digest, brush);
  digest.write_u8(supports_sample_shading ? 1 : 0);
  digest.write_u64(static_cast<uint64_t>(output_format));
  digest.write_u64(static_cast<uint64_t>(render_mode));
  return fmt::format("painter_{}", digest.finish());
}

std::string FreeformShaderParams::pipeline_cache_key() const {
  ContentDigest digest;
  digest.write_str(function_body);
  digest.write_str(helpers);
  write_inputs(digest, inputs);
  return fmt::format("freeform_{}", digest.finish());
}

// Unlike the painter and freeform keys, this one carries no shader text; only the pixel key part
// and two flags tell the pipelines apart.
std::string ConvolutionShaderParams::pipeline_cache_key() const {
  return fmt::format("convolution_{}_{}_inarr_{}", pixel.key_part(), include_alpha, input_is_array);
}

// For example, is_max true on the horizontal pass gives "morphological_max_horizontal_", then the
// pixel part and "_inarr_" followed by true or false.
std::string MorphologicalPassShaderParams::pipeline_cache_key() const {
  return fmt::format("{}_{}_{}_inarr_{}", is_max ? "morphological_max" : "morphological_min",
                     horizontal_pass ? "horizontal" : "vertical", pixel.key_part(), input_is_array);
}

// Capitalised names used in the blend key; "Unknown" is returned only for a value outside the
// listed enumerators.
std::string_view blend_mode_name(BlendMode mode) {
  switch (mode) {
    case BlendMode::Add:
      return "Add";
    case BlendMode::Subtract:
      return "Subtract";
    case BlendMode::Max:
      return "Max";
    case BlendMode::Min:
      return "Min";
    case BlendMode::Multiply:
      return "Multiply";
    case BlendMode::Alpha:
      return "Alpha";
    case BlendMode::Stencil:
      return "Stencil";
  }
  return "Unknown";
}

// Lower-case names of the blend templates, with the same fallback for values outside the
// enumeration.
std::string_view blend_mode_template_name(BlendMode mode) {
  switch (mode) {
    case BlendMode::Add:
      return "add";
    case BlendMode::Subtract:
      return "subtract";
    case BlendMode::Max:
      return "max";
    case BlendMode::Min:
      return "min";
    case BlendMode::Multiply:
      return "multiply";
    case BlendMode::Alpha:
      return "alpha";
    case BlendMode::Stencil:
      return "stencil";
  }
  return "unknown";
}

std::string BlendShaderParams::pipeline_cache_key() const {
  return fmt::format("blend_{}_{}_bg_{}_fg_{}", blend_mode_name(mode), pixel.key_part(),
                     background_is_array, foreground_is_array);
}

std::string_view orientation_change_template_name(OrientationChange change) {
  switch (change) {
    case OrientationChange::FlipHorizontal:
      return "flip_horizontal";
    case OrientationChange::Rotate180:
      return "rotate_180";
    case OrientationChange::FlipVertical:
      return "flip_vertical";
    case OrientationChange::Transpose:
      return "transpose";
    case OrientationChange::Rotate90Clockwise:
      return "rotate_90_clockwise";
    case OrientationChange::Traverse:
      return "traverse";
    case OrientationChange::Rotate90CounterClockwise:
      return "rotate_90_counter_clockwise";
  }
  return "unknown";
}

std::string ModifyOrientationShaderParams::pipeline_cache_key() const {
  // Uses the compute flag and the output format's WGSL name instead of the pixel key part.
  return fmt::format("modify_orientation_{}_{}_{}_inarr_{}", use_compute ? "compute" : "render",
                     PixelTransformationParams::wgsl_format_name(output_texture_format),
                     orientation_change_template_name(orientation_change), input_is_array);
}

// The key joins the target format's name and the array flag.
IncludeWGSLKeyable blit_pipeline_key(gpu::TextureFormat target_format, bool input_is_array) {
  return IncludeWGSLKeyable(
      fmt::format("blit_{}_inarr_{}", gpu::format_name(target_format), input_is_array));
}

}  // namespace zanbrel
