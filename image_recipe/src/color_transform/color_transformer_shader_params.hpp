// The parameters that decide a colour-transformer shader, and the pipeline-cache key they give.
// Rendering the shader from them and running it is not here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/src/format.hpp"
#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "kit/src/pipeline_cache.hpp"

namespace zanbrel {

// The two values every per-pixel pass puts into its template context and its pipeline key.
struct PixelTransformationParams {
  bool use_compute = false;
  gpu::TextureFormat output_texture_format = gpu::TextureFormat::RGBA16Float;

  // "rgba8unorm", "rgba32float" or "rgba16float", the value templates see.
  std::string_view output_format_name() const;
  // The format name, "_", then "render" or "compute": "rgba16float_render".
  std::string key_part() const;
};

struct ColorTransformerShaderParams final : PipelineCacheKeyable {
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
};

// The function body of every step, numbered from 1 in list order.
std::vector<std::string> color_transformer_bodies(std::span<const ColorTransformerPass> passes);

// The module-scope WGSL the steps need, each text once, in order of first appearance: for an RGB
// curve step the shared curve declarations and its own numbered curve functions; for a custom
// step its helpers (when not empty) and the vec4 array struct when one of its inputs is an array.
std::vector<std::string> color_transformer_helpers(std::span<const ColorTransformerPass> passes);

// The capacity constant and the "_BcVector4fArray" uniform struct (1040 bytes: 64 vec4 values,
// the count, three padding words).
std::string_view vector4f_array_wgsl();

// "ImageRecipe::ColorTransformerShader [A -> B]" from the steps' labels, for GPU profiling.
std::string color_transformer_profiling_name(std::span<const ColorTransformerPass> passes);

}  // namespace zanbrel
