// Pipeline and recorded work of the blend pass.
#include "image_recipe/src/shaders/blend_pass.hpp"

#include <memory>

#include "image_recipe/src/source/shader_template_set.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Two or more layers count as an array; a one-layer texture is sampled through a plain 2D view.
bool is_array(const TiledTexture& texture) { return texture.gpu_texture().layers() >= 2; }

gpu::ViewDimension view_dimension(const TiledTexture& texture) {
  return is_array(texture) ? gpu::ViewDimension::D2Array : gpu::ViewDimension::D2;
}

// Runs only when the pipeline cache has no entry for these params.
Result<gpu::RenderPipeline> build_blend_pipeline(const gpu::Device& device,
                                                 const BlendShaderParams& params) {
  std::string wgsl = ZB_TRY(blend_shader_source(params));
  auto module = device.create_shader_module("blend_shader", wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  // Labelled with the cache key, so each cached pipeline is named after the params that built it.
  desc.label = params.pipeline_cache_key();
  desc.vertex_module = std::move(*module);
  desc.targets.push_back(gpu::ColorTarget{gpu_format(params.pixel.output_texture_format),
                                          std::nullopt, gpu::color_write_all});
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

}  // namespace

Result<std::string> blend_shader_source(const BlendShaderParams& params) {
  TemplateContext context;
  params.pixel.add_to_template_context(context);
  // The mode and both array flags shape the shader text; params is also the cache key, so each
  // combination gets its own pipeline.
  context.set("mode", std::string(blend_mode_template_name(params.mode)));
  context.set("background_is_array", params.background_is_array);
  context.set("foreground_is_array", params.foreground_is_array);
  return render_shader_template("blend.wgsl", context);
}

Result<TiledTexture> blend(RenderContext& render, const TiledTexture& foreground,
                           const TiledTexture& background, const Bounds2f& bounds, BlendMode mode) {
  // A failure to make the output returns before any pipeline is sought or anything is recorded.
  TiledTexture output = ZB_TRY(render.new_tiled_texture_to_render_in_screen_bounds(
      bounds, TextureFormat::RGBA16Float, TextureKind::render(1)));
  BlendShaderParams params;
  // The pixel params name RGBA16Float, the output's format, so the pipeline's colour target
  // matches the texture it draws into.
  params.pixel = PixelTransformationParams{render.use_compute(), TextureFormat::RGBA16Float};
  params.background_is_array = is_array(background);
  params.foreground_is_array = is_array(foreground);
  params.mode = mode;
  const Context& context = render.context();
  PipelineCache<gpu::RenderPipeline> cache = context.render_pipeline_cache();
  std::shared_ptr<gpu::RenderPipeline> pipeline = ZB_TRY(
      cache.get_or_create(params, [&] { return build_blend_pipeline(context.device(), params); }));
  auto layout2 = pipeline->bind_group_layout(2);
  if (!layout2) return fail(layout2.error());
  // Built from layout 2, with a view dimension chosen by the foreground's own layer count,
  // independent of the background's.
  gpu::BindGroup foreground_group = ZB_TRY(foreground.make_tile_bind_group_with_dimension(
      context, *layout2, view_dimension(foreground)));
  // The runner binds the background as group 0 and the output layer as group 1.
  ZB_TRY_VOID(TiledTexture::make_render_pass(
      context, render.encoder(), *pipeline, background, output,
      [&](const gpu::RenderPassEncoder& pass) { pass.set_bind_group(2, foreground_group); }));
  // Marks the encoder as holding work, once the pass has been recorded.
  render.set_encoder_has_work();
  return output;
}

}  // namespace zanbrel
