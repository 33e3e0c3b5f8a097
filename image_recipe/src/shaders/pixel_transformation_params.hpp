// The two values every per-pixel pass puts into its template context and into its pipeline key:
// whether it runs as a compute shader, and the format of the texture it writes.
#pragma once

#include <string>
#include <string_view>

#include "image_recipe/src/template/template_value.hpp"
#include "image_recipe/src/texture/texture_format.hpp"

namespace zanbrel {

struct PixelTransformationParams {
  bool use_compute = false;
  TextureFormat output_texture_format = TextureFormat::RGBA16Float;

  // "rgba8unorm", "rgba32float" or "rgba16float": the storage-texture format name WGSL uses.
  std::string_view output_format_name() const { return wgsl_format_name(output_texture_format); }
  // The format name, "_", then "render" or "compute": "rgba16float_render".
  std::string key_part() const;
  // Sets "use_compute" and "output_texture_format", replacing earlier values of those names.
  void add_to_template_context(TemplateContext& context) const;

  static std::string_view wgsl_format_name(TextureFormat format);
};

}  // namespace zanbrel
