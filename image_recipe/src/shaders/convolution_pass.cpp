/*
 * Records the convolution pass. The kernel sides are validated first. The weights are then
 * uploaded as an RGBA32Float texture with each weight in the red channel, and a 16-byte uniform
 * holding width and height goes into bind group 3 together with the kernel view. The WGSL comes
 * from the "convolution.wgsl" template. ConvolutionSource gives variant_transformation both the
 * cache key and the source from one set of parameters, which also fix the RGBA16Float output and
 * whether the input is a texture array.
 */
#include "image_recipe/src/shaders/convolution_pass.hpp"

#include <cstring>
#include <utility>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/image_recipe/neighbourhood_ops.hpp"
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"
#include "image_recipe/src/shaders/variant_transformation.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Answers the runner's requests for key and source from its own copy of the parameters.
class ConvolutionSource final : public ShaderSourceParams {
 public:
  explicit ConvolutionSource(ConvolutionShaderParams params) : params_(std::move(params)) {}
  std::string pipeline_cache_key() const override { return params_.pipeline_cache_key(); }
  Result<std::string> shader_source(const gpu::Device&) const override {
    return convolution_shader_source(params_);
  }

 private:
  ConvolutionShaderParams params_;
};

// Lowest byte first, so the uniform is little-endian whatever the host byte order.
void append_u32(std::vector<std::byte>& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(std::byte((v >> (8 * i)) & 0xFF));
}

}  // namespace

Result<std::string> convolution_shader_source(const ConvolutionShaderParams& params) {
  TemplateContext context;
  // The pixel values go in first, then the two flags the template branches on.
  params.pixel.add_to_template_context(context);
  context.set("include_alpha", params.include_alpha);
  context.set("input_is_array", params.input_is_array);
  return render_shader_template("convolution.wgsl", context);
}

std::vector<std::byte> convolution_kernel_staging_bytes(std::span<const float> kernel,
                                                        uint32_t kernel_width,
                                                        uint32_t kernel_height) {
  // For example, a width of 5 takes 80 bytes, rounded to 256; a width of 17 takes 272 bytes,
  // rounded to 512.
  const size_t bytes_per_row = convolution_kernel_bytes_per_row(kernel_width);
  std::vector<std::byte> bytes(bytes_per_row * kernel_height, std::byte{0});
  for (uint32_t y = 0; y < kernel_height; ++y) {
    for (uint32_t x = 0; x < kernel_width; ++x) {
      // Only the red channel carries the weight; the rest of the texel stays zero.
      const uint32_t bits = std::bit_cast<uint32_t>(kernel[size_t(y) * kernel_width + x]);
      // Texel x starts 16 * x bytes into row y, and row y starts at y * bytes_per_row.
      std::byte* texel = bytes.data() + y * bytes_per_row + size_t(x) * 16;
      for (int i = 0; i < 4; ++i) texel[i] = std::byte((bits >> (8 * i)) & 0xFF);
    }
  }
  return bytes;
}

Result<TiledTexture> convolution(RenderContext& render_context, const TiledTexture& input,
                                 std::span<const float> kernel, int32_t kernel_width,
                                 int32_t kernel_height, const Transform2& transform,
                                 const Bounds2f& bounds, bool include_alpha) {
  // All three checks run before the uint32 casts below, so the casts only see sides that have
  // passed them.
  ZB_TRY_VOID(check_convolution_kernel(kernel.size(), kernel_width, kernel_height));
  const uint32_t max_side = render_context.context().max_texture_dimensions();
  ZB_TRY_VOID(check_window_side("convolution kernel width", uint64_t(kernel_width), max_side));
  ZB_TRY_VOID(check_window_side("convolution kernel height", uint64_t(kernel_height), max_side));
  const uint32_t width = static_cast<uint32_t>(kernel_width);
  const uint32_t height = static_cast<uint32_t>(kernel_height);
  const gpu::Device& device = render_context.context().device();

  // Width, height and two zero words: 16 bytes in all.
  std::vector<std::byte> uniforms;
  append_u32(uniforms, width);
  append_u32(uniforms, height);
  append_u32(uniforms, 0);
  append_u32(uniforms, 0);
  TrackedBuffer uniform_buffer =
      ZB_TRY(gpu_buffer::create_uniform_buffer(device, "Convolution Uniforms Buffer", uniforms));

  gpu::TextureDesc desc;
  desc.label = "Convolution Kernel Texture";
  desc.width = width;
  desc.height = height;
  desc.format = gpu::TextureFormat::RGBA32Float;
  desc.usage = gpu::texture_usage::copy_dst | gpu::texture_usage::texture_binding;
  gpu::TextureView kernel_view;
  {
    // The texture is created and filled inside this block. Each failing step returns before the
    // bind group is built.
    gpu::Texture kernel_texture = ZB_TRY(device.create_texture(desc));
    const std::vector<std::byte> staging = convolution_kernel_staging_bytes(kernel, width, height);
    // This row pitch must equal the one the staging bytes were laid out with, which is why both
    // come from convolution_kernel_bytes_per_row.
    ZB_TRY_VOID(device.queue().write_texture(
        kernel_texture, {}, staging,
        gpu::BufferLayout{0, convolution_kernel_bytes_per_row(width), height},
        gpu::Extent{width, height, 1}));
    // The view keeps the texture alive.
    kernel_view = ZB_TRY(kernel_texture.create_view());
  }

  std::vector<AdditionalBindGroup> groups;
  // Group 3 holds the uniform at binding 0 and the kernel view at binding 1.
  groups.push_back(AdditionalBindGroup{
      {{0, gpu::BufferBinding{uniform_buffer.buffer()}}, {1, std::move(kernel_view)}}, 3});

  ConvolutionShaderParams params;
  params.pixel =
      PixelTransformationParams{render_context.use_compute(), TextureFormat::RGBA16Float};
  params.include_alpha = include_alpha;
  // Two or more layers select the template's array-input path.
  params.input_is_array = input.gpu_texture().layers() >= 2;
  // The output format passed here is the same one given in the pixel parameters.
  return variant_transformation(render_context, input, transform, bounds, std::move(groups),
                                TextureFormat::RGBA16Float, ConvolutionSource(params));
}

}  // namespace zanbrel
