// Pipeline, quad and recorded passes of the freeform shader.
#include "image_recipe/src/shaders/freeform_pass.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "gpu/src/format.hpp"
#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/custom_input_bindings.hpp"
#include "image_recipe/src/shaders/custom_shader_binding.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

constexpr uint32_t kSamples = 4;

// Renders and validates the source before creating the module, so a bad caller body fails with the
// validator's error rather than at module or pipeline creation.
Result<gpu::RenderPipeline> build_freeform_pipeline(const gpu::Device& device,
                                                    const FreeformShaderParams& params) {
  std::string wgsl = ZB_TRY(freeform_shader_source(device, params));
  auto module = device.create_shader_module("Freeform shader", wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  desc.label = "Freeform pipeline";
  desc.vertex_module = std::move(*module);
  // Stride 8 bytes is one Float32x2 per vertex at offset 0. This matches the x, y pairs laid out
  // by freeform_quad_vertices.
  desc.vertex_buffers.push_back(
      gpu::VertexBufferLayout{8, false, {{gpu::VertexFormat::Float32x2, 0, 0}}});
  desc.targets.push_back(
      gpu::ColorTarget{gpu::TextureFormat::RGBA16Float, std::nullopt, gpu::color_write_all});
  desc.sample_count = kSamples;
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

// Built once and shared by every tile. The vertices are in canvas space and do not depend on the
// tile; each tile's placement comes only from its clip matrix. The 12 floats (48 bytes) hold 6
// vertices.
Result<TrackedBuffer> quad_buffer(const gpu::Device& device, const Transform2& transform,
                                  const Bounds2f& screen_bounds) {
  const std::array<float, 12> vertices = freeform_quad_vertices(transform, screen_bounds);
  auto buffer = device.create_buffer_init("Freeform bounds vertices", gpu::buffer_usage::vertex,
                                          std::as_bytes(std::span(vertices)));
  if (!buffer) return fail(buffer.error());
  return ZB_TRACKED_BUFFER(std::move(*buffer), "Freeform bounds vertices");
}

// One render pass into the tile's layer: the multisampled target, cleared and resolved.
Result<void> draw_tile(RenderContext& render, const gpu::RenderPipeline& pipeline,
                       const TiledTexture& output, const Tile& tile,
                       const gpu::TextureView& multisample_view, const gpu::Buffer& quad,
                       const gpu::BindGroup* inputs_group, const Transform2& transform) {
  const gpu::Device& device = render.context().device();
  const gpu::Texture& texture = output.gpu_texture();
  // The resolve target is this tile's single layer. The multisample view stays the same full-size,
  // one-layer attachment for every tile.
  gpu::TextureView layer_view = ZB_TRY(tile_layer_view(output, tile));
  // Recomputed per tile because each tile has its own texture start and screen origin.
  const std::array<float, 16> clip =
      freeform_clip_matrix(transform, tile, texture.width(), texture.height());
  // One 64-byte uniform per tile, bound at group 0, binding 0 of the pipeline's layout.
  const TrackedBuffer clip_buffer = ZB_TRY(gpu_buffer::create_uniform_buffer(
      device, "Freeform clip transform", std::as_bytes(std::span(clip))));
  auto layout0 = pipeline.bind_group_layout(0);
  if (!layout0) return fail(layout0.error());
  const gpu::BindGroupEntry entries[] = {{0, gpu::BufferBinding{clip_buffer.buffer()}}};
  auto transform_group =
      device.create_bind_group("Freeform transform bind group", *layout0, entries);
  if (!transform_group) return fail(transform_group.error());
  gpu::RenderPassDesc desc;
  desc.label = "Freeform render pass";
  desc.color_attachments.push_back(gpu::ColorAttachment{
      multisample_view, std::move(layer_view), gpu::LoadOp::Clear, gpu::StoreOp::Discard, {}});
  gpu::RenderPassEncoder pass = render.encoder().begin_render_pass(desc);
  // Limits drawing to the tile's texel rectangle. Negative sizes are clamped to 0 before the
  // unsigned cast, so a width of -3 becomes an empty scissor instead of a huge one.
  pass.set_scissor_rect(tile.texture_start_x, tile.texture_start_y,
                        static_cast<uint32_t>(std::max(tile.width, 0)),
                        static_cast<uint32_t>(std::max(tile.height, 0)));
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, quad);
  pass.set_bind_group(0, *transform_group);
  // Group 1 is set only when freeform built it, which it does only for non-empty bindings.
  if (inputs_group) pass.set_bind_group(1, *inputs_group);
  // Six vertices, one instance: the triangles P0 P1 P2 and P0 P2 P3.
  pass.draw(6, 1, 0, 0);
  pass.end();
  return {};
}

// The attachment the samples are drawn into, as large as the output texture it resolves into.
TextureKey multisample_request(uint32_t width, uint32_t height) {
  return TextureKey{TextureKind::multisample_render_attachment(kSamples),
                    gpu::TextureFormat::RGBA16Float, width, height, 1};
}

}  // namespace

// Must ask the pool for the same exact-fit key that multisampled_output later fetches with
// get_texture_exact. Otherwise the need would not match what the step actually takes.
TextureNeed multisampled_output_need(const StepTextures& step, const Bounds2f& screen_bounds) {
  const TextureKey output = step.rendered_in(screen_bounds);
  return TextureNeed::taken(
      output, {step.pooled(multisample_request(output.width, output.height), TextureFit::Exact)});
}

Result<MultisampledOutput> multisampled_output(RenderContext& render,
                                               const Bounds2f& screen_bounds) {
  TiledTexture output = ZB_TRY(render.new_tiled_texture_to_render_in_screen_bounds(
      screen_bounds, TextureFormat::RGBA16Float, TextureKind::render(1)));
  const gpu::Texture& texture = output.gpu_texture();
  // Sized from the created texture, not from the screen bounds, so the attachment's extent equals
  // the resolve target's.
  TextureHandle multisample = ZB_TRY(
      render.context().get_texture_exact(multisample_request(texture.width(), texture.height())));
  auto view = multisample.texture().create_view();
  if (!view) return fail(view.error());
  return MultisampledOutput{std::move(output), std::move(multisample), std::move(*view)};
}

// A single-layer 2-D view, because the output may have several layers while a resolve target
// covers exactly one.
Result<gpu::TextureView> tile_layer_view(const TiledTexture& output, const Tile& tile) {
  gpu::TextureViewDesc view_desc;
  view_desc.label = "Tiled Texture Render View";
  view_desc.dimension = gpu::ViewDimension::D2;
  view_desc.base_layer = tile.layer;
  view_desc.layer_count = 1;
  auto view = output.gpu_texture().create_view(view_desc);
  if (!view) return fail(view.error());
  return std::move(*view);
}

Result<std::string> freeform_shader_source(const gpu::Device& device,
                                           const FreeformShaderParams& params) {
  TemplateContext context;
  context.set("inputs", pipeline_inputs_value(params.inputs));
  context.set("function_body", params.function_body);
  context.set("helpers", params.helpers);
  std::string wgsl = ZB_TRY(render_shader_template("freeform.wgsl", context));
  // Validation runs on the rendered text, so errors in the body or helpers surface here with the
  // full source.
  ZB_TRY_VOID(validate_shader(device, wgsl));
  return wgsl;
}

// Corners run min/min, max/min, max/max, min/max. For example, bounds (0,0)-(10,5) under an
// identity transform give 0,0 10,0 10,5 0,0 10,5 0,5.
std::array<float, 12> freeform_quad_vertices(const Transform2& transform,
                                             const Bounds2f& screen_bounds) {
  const Bounds2f& b = screen_bounds;
  const Point2f corners[] = {Point2f(b.min.x, b.min.y), Point2f(b.max.x, b.min.y),
                             Point2f(b.max.x, b.max.y), Point2f(b.min.x, b.max.y)};
  std::array<float, 12> vertices{};
  size_t at = 0;
  for (const size_t corner : {0, 1, 2, 0, 2, 3}) {
    const Point2f p = transform.apply(corners[corner]);
    vertices[at++] = p.x;
    vertices[at++] = p.y;
  }
  return vertices;
}

std::array<float, 16> freeform_clip_matrix(const Transform2& transform, const Tile& tile,
                                           uint32_t texture_width, uint32_t texture_height) {
  // The stored inverse maps canvas positions back to screen positions.
  const SquareMatrix3& r = transform.inverse;
  // Rows of the canvas-to-screen matrix acting on (x, y, z, 1); z is dropped.
  const std::array<float, 4> t0 = {r(0, 0), r(0, 1), 0.0f, r(0, 2)};
  const std::array<float, 4> t1 = {r(1, 0), r(1, 1), 0.0f, r(1, 2)};
  const std::array<float, 4> t3 = {r(2, 0), r(2, 1), 0.0f, r(2, 2)};
  // Screen-to-texel offset for this tile. With origin_x 256 and texture_start_x 0, screen x 256
  // lands on texel 0.
  const float ax = static_cast<float>(tile.texture_start_x) - static_cast<float>(tile.origin_x);
  const float ay = static_cast<float>(tile.texture_start_y) - static_cast<float>(tile.origin_y);
  // Maps texels [0, W] to [0, 2]. The y scale is negated so that texel row 0 sits at the top of
  // clip space.
  const float sx = 2.0f / static_cast<float>(texture_width);
  const float sy = -2.0f / static_cast<float>(texture_height);
  std::array<float, 16> columns{};
  for (size_t j = 0; j < 4; ++j) {
    // Screen to texel (A), to [0, 2] x [0, -2] (D), then to clip space (C).
    columns[j * 4 + 0] = sx * (t0[j] + ax * t3[j]) - t3[j];
    // Adding w gives 1 - 2·y/H, so y = 0 maps to 1 and y = H maps to -1.
    columns[j * 4 + 1] = sy * (t1[j] + ay * t3[j]) + t3[j];
    columns[j * 4 + 2] = 0.0f;
    // The w row is left undivided so the GPU's perspective divide and perspective-correct
    // interpolation handle projective transforms.
    columns[j * 4 + 3] = t3[j];
  }
  return columns;
}

Result<TiledTexture> freeform(RenderContext& render, std::string_view function_body,
                              std::string_view helpers,
                              std::span<const CustomTransformerShaderInput> inputs,
                              const Transform2& transform, const Bounds2f& screen_bounds) {
  // Checked before anything is collected or created, because both the pipeline and the attachment
  // use 4 samples of this format.
  if (!gpu::supports_multisample_x4(gpu::TextureFormat::RGBA16Float))
    return internal_error("Texture format RGBA16Float does not support MULTISAMPLE_X4");
  const Context& context = render.context();
  const gpu::Device& device = context.device();
  // Resolves the caller's inputs into pipeline inputs, bindings and extended helpers. A failure
  // here returns before any pipeline is looked up.
  CollectedShaderInputs collected = ZB_TRY(collect_shader_inputs(render, inputs, helpers));
  FreeformShaderParams params;
  params.function_body = std::string(function_body);
  params.helpers = std::move(collected.helpers);
  params.inputs = std::move(collected.pipeline_inputs);
  // Built before the output, so a shader error records nothing.
  PipelineCache<gpu::RenderPipeline> cache = context.render_pipeline_cache();
  // Keyed by the body, helpers and inputs, so repeated runs of the same shader reuse one pipeline
  // whatever the transform or bounds.
  std::shared_ptr<gpu::RenderPipeline> pipeline =
      ZB_TRY(cache.get_or_create(params, [&] { return build_freeform_pipeline(device, params); }));
  MultisampledOutput target = ZB_TRY(multisampled_output(render, screen_bounds));
  const TiledTexture& output = target.output;
  std::optional<gpu::BindGroup> inputs_group;
  // With no bindings, no group 1 is created. The template presumably declares no group 1 then,
  // which is why no layout is requested for it.
  if (!collected.bindings.empty()) {
    auto layout1 = pipeline->bind_group_layout(1);
    if (!layout1) return fail(layout1.error());
    // The caller's bindings are numbered from 0 within group 1.
    const auto entries = custom_bind_group_entries(collected.bindings, 0);
    auto group = device.create_bind_group("Freeform Inputs", *layout1, entries);
    if (!group) return fail(group.error());
    inputs_group = std::move(*group);
  }
  const TrackedBuffer quad = ZB_TRY(quad_buffer(device, transform, screen_bounds));
  // One pass per tile, since every tile reuses the single multisample attachment.
  for (const Tile& tile : output.tiles()) {
    ZB_TRY_VOID(draw_tile(render, *pipeline, output, tile, target.multisample_view, quad.buffer(),
                          inputs_group ? &*inputs_group : nullptr, transform));
  }
  // Marks the encoder as holding recorded work that needs submitting.
  render.set_encoder_has_work();
  return output;
}

}  // namespace zanbrel
