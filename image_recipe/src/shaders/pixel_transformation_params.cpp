// Template values and key text of the per-pixel pass parameters.
#include "image_recipe/src/shaders/pixel_transformation_params.hpp"

#include <fmt/format.h>

namespace zanbrel {

std::string_view PixelTransformationParams::wgsl_format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA8Unorm:
      return "rgba8unorm";
    case TextureFormat::RGBA32Float:
      return "rgba32float";
    case TextureFormat::RGBA16Float:
      return "rgba16float";
  }
  // Reached only for a value outside the three enumerators; it falls back to the struct's default
  // format name.
  return "rgba16float";
}

std::string PixelTransformationParams::key_part() const {
  // RGBA8Unorm with use_compute set gives "rgba8unorm_compute".
  return fmt::format("{}_{}", output_format_name(), use_compute ? "compute" : "render");
}

void PixelTransformationParams::add_to_template_context(TemplateContext& context) const {
  // These are the two names the pass templates read, and they match the two halves of key_part.
  context.set("use_compute", use_compute);
  context.set("output_texture_format", output_format_name());
}

}  // namespace zanbrel
