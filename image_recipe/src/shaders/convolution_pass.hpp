// The convolution pass: each output pixel is the sum of the input samples in a kernel_width x
// kernel_height window around it, each times its weight. The weights travel as a one-channel
// float texture; the window's position in the image is the pass runner's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

// "convolution.wgsl" rendered with the pixel values, "include_alpha" and "input_is_array";
// TemplateFailed when the template set is missing or the render fails.
Result<std::string> convolution_shader_source(const ConvolutionShaderParams& params);

// Bytes per row of the kernel upload: 16-byte texels, rounded up to a multiple of 256.
constexpr uint32_t convolution_kernel_bytes_per_row(uint32_t kernel_width) {
  return (kernel_width * 16 + 255) / 256 * 256;
}

// The staging bytes of the kernel texture: row y holds weights y x width ... y x width + width -
// 1, each as (weight, 0, 0, 0) in little-endian f32, the row padded with zeros to
// convolution_kernel_bytes_per_row. `kernel` holds at least width x height weights.
std::vector<std::byte> convolution_kernel_staging_bytes(std::span<const float> kernel,
                                                        uint32_t kernel_width,
                                                        uint32_t kernel_height);

// Records the pass and returns its RGBA16Float output over `bounds` (screen pixels).
// InvalidInput for a side below 1, a kernel shorter than width x height or a side above the
// device's largest texture side; TemplateFailed; the render context's texture errors.
Result<TiledTexture> convolution(RenderContext& render_context, const TiledTexture& input,
                                 std::span<const float> kernel, int32_t kernel_width,
                                 int32_t kernel_height, const Transform2& transform,
                                 const Bounds2f& bounds, bool include_alpha);

}  // namespace zanbrel
