// The parameters that decide a colour-transformer shader, and the pipeline-cache key they give.
// Rendering the shader from them and running it: color_transformer_shader.hpp.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "image_recipe/src/shaders/invariant_transformation.hpp"
#include "image_recipe/src/shaders/pixel_transformation_params.hpp"

namespace zanbrel {

struct ColorTransformerShaderParams final : ShaderSourceParams {
  std::vector<std::string> declarations;  // one per group-2 binding, in binding order
  std::vector<std::string> transformers;  // each step's function body, in step order
  std::vector<std::string> helpers;       // module-scope WGSL, no duplicates, first-seen order
  PixelTransformationParams pixel;
  bool input_is_array = false;

  // SipHash-1-3 (zero key) over transformers, declarations, helpers, each list as its count
  // followed by its texts.
  uint64_t content_digest() const;
  // "color_transformer_shader_{pixel part}_{digest}_inarr_{true|false}".
  std::string pipeline_cache_key() const override;
  // "color_transformer.wgsl" rendered with these values, then validated: the chain may hold
  // caller WGSL. TemplateFailed, WgslParseError or WgslValidationError.
  Result<std::string> shader_source(const gpu::Device& device) const override;
};

// The function body of every step, numbered from 1 in list order.
std::vector<std::string> color_transformer_bodies(std::span<const ColorTransformerPass> passes);

// The module-scope WGSL the steps need, each text once, in order of first appearance: for an RGB
// curve step the shared curve declarations and its own numbered curve functions; for a custom
// step its helpers (when not empty) and the vec4 array struct when one of its inputs is an array.
// TemplateFailed only when the built-in curve templates are broken.
Result<std::vector<std::string>> color_transformer_helpers(
    std::span<const ColorTransformerPass> passes);

// "ImageRecipe::ColorTransformerShader [A -> B]" from the steps' labels, for GPU profiling.
std::string color_transformer_profiling_name(std::span<const ColorTransformerPass> passes);

}  // namespace zanbrel
