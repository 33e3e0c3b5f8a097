// The parameters that decide a colour-transformer shader, and the pipeline-cache key they give.
// Rendering the shader from them and running it is not here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gpu/src/format.hpp"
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

}  // namespace zanbrel
