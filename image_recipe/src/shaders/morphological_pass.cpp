/*
 * Builds a separable minimum or maximum filter as two variant_transformation passes: a horizontal
 * pass from the input into an intermediate region, then a vertical pass from that intermediate
 * into the requested bounds. MorphologicalSource wraps the pass parameters so that
 * variant_transformation can key its pipeline and fetch the shader text when it needs it.
 * morphological_need and morphological_internal both size the intermediate with
 * morphological_intermediate_bounds, so the planned texture and the one recorded cover the same
 * region. One uniform buffer holding the dimension is bound as group 3 in both passes.
 */
#include "image_recipe/src/shaders/morphological_pass.hpp"

#include <utility>
#include <vector>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"
#include "image_recipe/src/shaders/variant_transformation.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel {
namespace {

// Adapts the pass parameters to ShaderSourceParams; the device is ignored because the text depends
// only on the parameters.
class MorphologicalSource final : public ShaderSourceParams {
 public:
  explicit MorphologicalSource(MorphologicalPassShaderParams params) : params_(std::move(params)) {}
  // The key holds is_max, the direction, the pixel key part and the array flag, so each min/max
  // and direction pair gets its own pipeline.
  std::string pipeline_cache_key() const override { return params_.pipeline_cache_key(); }
  Result<std::string> shader_source(const gpu::Device&) const override {
    return morphological_pass_shader_source(params_);
  }

 private:
  MorphologicalPassShaderParams params_;
};

}  // namespace

Result<std::string> morphological_pass_shader_source(const MorphologicalPassShaderParams& params) {
  TemplateContext context;
  context.set("is_max", params.is_max);
  params.pixel.add_to_template_context(context);
  context.set("horizontal_pass", params.horizontal_pass);
  context.set("input_is_array", params.input_is_array);
  return render_shader_template("morphological.wgsl", context);
}

Bounds2f morphological_intermediate_bounds(const Bounds2f& bounds, int32_t dimension,
                                           const Transform2& transform) {
  // The window is axis-aligned in working space, so rows are grown there and the box is mapped
  // back. For example, with the identity transform, y from 10 to 20 and dimension 3, the result
  // has y from 7 to 23 and x unchanged.
  Bounds2f working = bounds.applying_transform_and_then_axis_aligned(transform);
  const float d = static_cast<float>(dimension);
  // Only y grows because the horizontal pass takes its x neighbours from the input, not from the
  // intermediate.
  working.min.y -= d;
  working.max.y += d;
  Bounds2f screen = working.applying_transform_and_then_axis_aligned(transform.inverted());
  // A rotated transform turns the grown rows into a wider box; the requested region always stays
  // inside it.
  return screen.expanding_with_bounds(bounds);
}

TextureNeed morphological_need(const StepTextures& step, int32_t dimension) {
  // An input in another format is refused when the step runs; rgba16float stands in for it.
  const TextureFormat format =
      texture_format_from_gpu(step.inputs().front().format).value_or(TextureFormat::RGBA16Float);
  const Bounds2f intermediate =
      morphological_intermediate_bounds(step.bounds(), dimension, step.transform());
  // The first texture is the output over the step's bounds; the list holds the horizontal
  // intermediate, in the same format.
  return TextureNeed::taken(step.rendered_in(step.bounds(), format),
                            {step.rendered_in(intermediate, format)});
}

Result<TiledTexture> morphological_internal(RenderContext& render_context,
                                            const TiledTexture& input, int32_t dimension,
                                            bool is_max, const Transform2& transform,
                                            const Bounds2f& bounds) {
  // The format is checked first, so an unsupported input fails before the dimension is looked at.
  const TextureFormat format = ZB_TRY(readback_format(input.gpu_texture().format()));
  // Negative values are refused here because window_side assumes a radius of at least 0.
  if (dimension < 0) return invalid_input("morphology dimension must be non-negative");
  // The window side is 2 x dimension + 1; for example, dimension 5 gives an 11-pixel window
  // compared with the device limit.
  ZB_TRY_VOID(check_window_side("morphology", window_side(dimension),
                                render_context.context().max_texture_dimensions()));
  const gpu::Device& device = render_context.context().device();

  // A 16-byte uniform block in which the first four bytes carry the dimension least significant
  // byte first and the rest stay zero. For example, 258 gives the bytes 2, 1, 0, 0.
  std::vector<std::byte> uniforms(16, std::byte{0});
  const uint32_t bits = static_cast<uint32_t>(dimension);
  for (int i = 0; i < 4; ++i) uniforms[i] = std::byte((bits >> (8 * i)) & 0xFF);
  TrackedBuffer uniform_buffer =
      ZB_TRY(gpu_buffer::create_uniform_buffer(device, "Morphological Uniforms Buffer", uniforms));
  // Builds a fresh group list for each pass call; both lists bind the same uniform buffer at
  // binding 0 of group 3.
  auto group = [&] {
    std::vector<AdditionalBindGroup> groups;
    groups.push_back(AdditionalBindGroup{{{0, gpu::BufferBinding{uniform_buffer.buffer()}}}, 3});
    return groups;
  };

  MorphologicalPassShaderParams params;
  params.is_max = is_max;
  params.pixel = PixelTransformationParams{render_context.use_compute(), format};
  params.horizontal_pass = true;
  // Taken from the texture actually read, so the first pass looks at the input.
  params.input_is_array = input.gpu_texture().layers() >= 2;
  // The vertical pass reads `dimension` rows beyond the output's top and bottom, so the
  // horizontal result must exist there too.
  const TiledTexture intermediate =
      ZB_TRY(variant_transformation(render_context, input, transform,
                                    morphological_intermediate_bounds(bounds, dimension, transform),
                                    group(), format, MorphologicalSource(params)));

  // The same parameters are reused; only the direction and the array flag change, and the flag is
  // re-read because the intermediate's layer count may differ from the input's.
  params.horizontal_pass = false;
  params.input_is_array = intermediate.gpu_texture().layers() >= 2;
  return variant_transformation(render_context, intermediate, transform, bounds, group(), format,
                                MorphologicalSource(params));
}

}  // namespace zanbrel
