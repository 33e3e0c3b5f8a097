// Runs a pass whose output pixels come from input pixels at other positions (point effects,
// spacial displacements, convolutions, morphology): the output covers given screen bounds, the
// shader maps each output texel into working space through the pass's transform, and group 2
// carries that transform and its inverse. The shader extends the position-changing base
// template; the runner binds groups 0 to 2 and the pass's own groups after them.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "gpu/src/pipeline.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/pass_runner.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

// Group 2: binding 0 the transform's matrix (screen to working space), binding 1 its stored
// inverse, each as three std140 columns in a 48-byte uniform buffer.
Result<gpu::BindGroup> make_transforms_bind_group(const gpu::Device& device,
                                                  const gpu::BindGroupLayout& layout,
                                                  const Transform2& transform);

// A new `output_format` texture over `screen_bounds`, kept by the render context until the
// render ends, drawn (or dispatched) from `input` on the render's encoder. The pipeline is built
// before the output is made, so a shader error (caller WGSL included) comes back as an Error
// and nothing is recorded.
Result<TiledTexture> variant_transformation(RenderContext& render, const TiledTexture& input,
                                            const Transform2& transform,
                                            const Bounds2f& screen_bounds,
                                            std::vector<AdditionalBindGroup> additional_bind_groups,
                                            TextureFormat output_format,
                                            const ShaderSourceParams& params);

// The same on the path `use_compute` names rather than the render context's; the params must
// describe a shader for that path.
Result<TiledTexture> variant_transformation_on_path(
    RenderContext& render, const TiledTexture& input, const Transform2& transform,
    const Bounds2f& screen_bounds, std::vector<AdditionalBindGroup> additional_bind_groups,
    TextureFormat output_format, const ShaderSourceParams& params, bool use_compute);

// The pipelines of the two halves from the context's caches, built on a miss: the render one for
// an output texture of `format` (labelled with the key), the compute one labelled
// "variant_modification_compute_pipeline".
Result<std::shared_ptr<gpu::RenderPipeline>> variant_render_pipeline(
    const RenderContext& render, const ShaderSourceParams& params, gpu::TextureFormat format);
Result<std::shared_ptr<gpu::ComputePipeline>> variant_compute_pipeline(
    const RenderContext& render, const ShaderSourceParams& params);

// The two halves over an output made by the caller (render target or storage texture): one
// render pass per output layer, tiles of a layer merged into one viewport, or one dispatch
// over the tiles' box. Groups 0 and 1 come from the textures, group 2 from `transform`, then
// the additional groups in order (empty ones are skipped).
Result<void> variant_modification_do_render(RenderContext& render, const TiledTexture& input,
                                            const TiledTexture& output, const Transform2& transform,
                                            std::span<const AdditionalBindGroup> groups,
                                            const ShaderSourceParams& params);
Result<void> variant_modification_do_compute(RenderContext& render, const TiledTexture& input,
                                             const TiledTexture& output,
                                             const Transform2& transform,
                                             std::span<const AdditionalBindGroup> groups,
                                             const ShaderSourceParams& params);

}  // namespace zanbrel
