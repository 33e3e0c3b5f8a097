// Quad, pipeline and recorded work of the blit pass.
#include "image_recipe/src/shaders/blit_pass.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Position (clip space) then texture coordinates; (0, 0) is the content's top-left.
struct QuadVertex {
  // Sixteen bytes per vertex: the static_assert ties this struct to the stride of 16 and the
  // attribute offsets 0 and 8 given to the pipeline.
  float x, y, u, v;
};
static_assert(sizeof(QuadVertex) == 16);

// Two triangles cover [-sx, sx] x [-sy, sy]; v is 1 at the bottom edge (y = -sy) because
// clip-space y grows upward while the content runs down from its top-left. With (1, 0.5) the quad
// spans the full width and the middle half of the height.
std::array<QuadVertex, 6> quad(BlitHalfExtents e) {
  return {{{-e.sx, -e.sy, 0, 1},
           {e.sx, -e.sy, 1, 1},
           {-e.sx, e.sy, 0, 0},
           {-e.sx, e.sy, 0, 0},
           {e.sx, -e.sy, 1, 1},
           {e.sx, e.sy, 1, 0}}};
}

Result<gpu::RenderPipeline> build_blit_pipeline(const gpu::Device& device, bool input_is_array,
                                                gpu::TextureFormat target_format) {
  std::string wgsl = ZB_TRY(blit_shader_source(input_is_array));
  auto module = device.create_shader_module("blit", wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  desc.label = "blit Pipeline";
  desc.vertex_module = std::move(*module);
  desc.vertex_buffers.push_back(gpu::VertexBufferLayout{
      16, false, {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x2, 8, 1}}});
  desc.targets.push_back(gpu::ColorTarget{target_format, std::nullopt, gpu::color_write_all});
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

}  // namespace

// Tiles at (0, 0) sized 256x256 and at (256, 0) sized 100x256 give 356x256; the extent is measured
// from the origin, so a gap before the first tile still counts.
BlitContentSize blit_content_size(const TiledTexture& input) {
  BlitContentSize size;
  for (const Tile& t : input.tiles()) {
    size.width = std::max(size.width, t.origin_x + t.width);
    size.height = std::max(size.height, t.origin_y + t.height);
  }
  return size;
}

BlitHalfExtents blit_half_extents(BlitContentSize content, uint32_t target_width,
                                  uint32_t target_height, bool keep_aspect_ratio) {
  if (!keep_aspect_ratio) return {};
  // s is the content's width over its height and d the target's; content of 200x100 gives s = 2,
  // and a 100x100 target gives d = 1.
  const float s = static_cast<float>(std::max(content.width, 1)) /
                  static_cast<float>(std::max(content.height, 1));
  const float d = static_cast<float>(target_width) / static_cast<float>(target_height);
  // A target narrower than the content keeps the full width and shrinks the height: (1, 0.5) in
  // that example, leaving bands above and below. Otherwise the height is full and the width
  // shrinks.
  if (d < s) return {1.0f, d / s};
  return {s / d, 1.0f};
}

Result<std::string> blit_shader_source(bool input_is_array) {
  TemplateContext context;
  context.set("input_is_array", input_is_array);
  return render_shader_template("blit.wgsl", context);
}

Result<void> blit(RenderContext& render, const TiledTexture& input, const gpu::Texture& target,
                  bool keep_aspect_ratio) {
  const Context& context = render.context();
  const gpu::Device& device = context.device();
  const BlitContentSize content = blit_content_size(input);
  auto view = target.create_view();
  if (!view) return fail(view.error());
  const auto vertices =
      quad(blit_half_extents(content, target.width(), target.height(), keep_aspect_ratio));
  auto vertex_buffer = device.create_buffer_init("Blit Vertex Buffer", gpu::buffer_usage::vertex,
                                                 std::as_bytes(std::span(vertices)));
  if (!vertex_buffer) return fail(vertex_buffer.error());
  TrackedBuffer vertices_tracked =
      ZB_TRACKED_BUFFER(std::move(*vertex_buffer), "Blit Vertex Buffer");
  // The content size, padded with two zeros to four ints, makes sixteen bytes of uniform data.
  const std::array<int32_t, 4> dims_values = {content.width, content.height, 0, 0};
  TrackedBuffer dims = ZB_TRY(gpu_buffer::create_uniform_buffer(
      device, "Blit Dims Buffer", std::as_bytes(std::span(dims_values))));
  // The same layer-count rule picks the tiles' view dimension below; this flag and the target
  // format key the pipeline cache.
  const bool input_is_array = input.gpu_texture().layers() >= 2;
  PipelineCache<gpu::RenderPipeline> cache = context.render_pipeline_cache();
  std::shared_ptr<gpu::RenderPipeline> pipeline =
      ZB_TRY(cache.get_or_create(blit_pipeline_key(target.format(), input_is_array), [&] {
        return build_blit_pipeline(device, input_is_array, target.format());
      }));
  auto layout0 = pipeline->bind_group_layout(0);
  if (!layout0) return fail(layout0.error());
  auto layout1 = pipeline->bind_group_layout(1);
  if (!layout1) return fail(layout1.error());
  gpu::BindGroup input_group = ZB_TRY(input.make_tile_bind_group_with_dimension(
      context, *layout0, input_is_array ? gpu::ViewDimension::D2Array : gpu::ViewDimension::D2));
  // Group 1 holds only the dims uniform at binding 0, while the input tiles are in group 0.
  const gpu::BindGroupEntry dims_entries[] = {{0, gpu::BufferBinding{dims.buffer()}}};
  auto dims_group = device.create_bind_group("blit dims bind group", *layout1, dims_entries);
  if (!dims_group) return fail(dims_group.error());
  gpu::RenderPassDesc desc;
  desc.label = "Blit Render Pass";
  desc.color_attachments.push_back(gpu::ColorAttachment{
      std::move(*view), {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 0, 0, 1}});
  // Every step that can fail comes before the pass begins, so an error returns with nothing
  // recorded on the encoder.
  gpu::RenderPassEncoder pass = render.encoder().begin_render_pass(desc);
  pass.set_pipeline(*pipeline);
  pass.set_vertex_buffer(0, vertices_tracked.buffer());
  pass.set_bind_group(0, input_group);
  pass.set_bind_group(1, *dims_group);
  // Six vertices and one instance draw the two triangles of the quad.
  pass.draw(6, 1, 0, 0);
  pass.end();
  render.set_encoder_has_work();
  return {};
}

}  // namespace zanbrel
