// The painter's GPU side: the shader text made from the two painter templates with a style's
// brush and fill spliced in, the pipelines and bind groups of each style, and the render pass
// that draws a painter into a new tiled texture with 4x multisampling.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/src/device.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// "painter.wgsl" for paths and rectangles, "painter/elliptical.wgsl" for ellipses; an absent
// part draws transparent black. TemplateFailed only; the text is not validated here.
Result<std::string> painter_shader_source(const PainterShaderParams& params);

// The shader text checked as a module (the caller's WGSL with it), then the pipeline: 68-byte
// vertices and 64-byte instances, 4 samples, premultiplied "over" or, erasing, the destination
// scaled by one minus the source alpha. WgslParseError or WgslValidationError with the
// compiler's report for a faulty brush or fill, before any shader module is made.
Result<gpu::RenderPipeline> get_paint_pipeline(const gpu::Device& device,
                                               const PainterShaderParams& params);

// A style's pipeline with its fill inputs (group 1) and its stroke radius and brush inputs
// (group 2), for one shape form.
struct PainterShaderResource {
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  gpu::BindGroup fill_group;
  gpu::BindGroup brush_group;
};
Result<PainterShaderResource> make_painter_resources(RenderContext& render,
                                                     const RenderStyle& style,
                                                     PainterShapeKind form);

// Group 0 of the ellipse shader: clip transform, object transform and the mode (2 fill,
// 1 stroke for `stroke_flag` 0 and 1).
Result<gpu::BindGroup> elliptical_bind_group_0(const gpu::Device& device,
                                               const gpu::BindGroupLayout& layout,
                                               const gpu::Buffer& clip_transform,
                                               const gpu::Buffer& object_transform,
                                               uint32_t stroke_flag);

// Draws `painter` into a new RGBA16Float tiled texture covering `screen_bounds`, premultiplied;
// `transform` maps screen coordinates to the painter's. Recorded on the render's encoder; the
// buffers drawn are held by the render until it is done. Errors end the call before any pass.
Result<TiledTexture> paint(RenderContext& render, const Painter& painter,
                           const Transform2& transform, const Bounds2f& screen_bounds);

}  // namespace zanbrel
