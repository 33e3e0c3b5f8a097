// Pipeline keys of colour-transformer shaders.
#include "image_recipe/src/color_transform/color_transformer_shader_params.hpp"

#include <fmt/format.h>

#include "image_recipe/src/color_transform/content_digest.hpp"

namespace zanbrel {

std::string_view PixelTransformationParams::output_format_name() const {
  switch (output_texture_format) {
    case gpu::TextureFormat::RGBA8Unorm: return "rgba8unorm";
    case gpu::TextureFormat::RGBA32Float: return "rgba32float";
    case gpu::TextureFormat::RGBA16Float: return "rgba16float";
    default: break;
  }
  // Passes only write the three formats above; any other would be refused when the pipeline is
  // built, so its key only has to differ from theirs.
  return gpu::format_name(output_texture_format);
}

std::string PixelTransformationParams::key_part() const {
  return fmt::format("{}_{}", output_format_name(), use_compute ? "compute" : "render");
}

uint64_t ColorTransformerShaderParams::content_digest() const {
  ContentDigest digest;
  digest.write_str_list(transformers);
  digest.write_str_list(declarations);
  digest.write_str_list(helpers);
  return digest.finish();
}

std::string ColorTransformerShaderParams::pipeline_cache_key() const {
  return fmt::format("color_transformer_shader_{}_{}_inarr_{}", pixel.key_part(), content_digest(),
                     input_is_array);
}

}  // namespace zanbrel
