// Shader text, pipelines, per-style resources and the recorded passes of the painter.
#include "image_recipe/src/shaders/painter/painter_pass.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/src/format.hpp"
#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/custom_input_bindings.hpp"
#include "image_recipe/src/shaders/custom_shader_binding.hpp"
#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"
#include "image_recipe/src/shaders/freeform_pass.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Every painter pipeline uses 4 samples, which matches the 4x multisample support that paint
// checks before drawing.
constexpr uint32_t kSamples = 4;
// Body used for an absent fill or brush, so the template always receives a function and an absent
// part draws transparent black.
constexpr std::string_view kEmptyBody = "return vec4<f32>(0.0, 0.0, 0.0, 0.0);";

// A plain substring search of the declaration text decides whether the shared colour-array struct
// is emitted, so any declaration whose text contains the type name counts.
bool declares_color_array(const std::optional<PainterShaderParamsPart>& part) {
  if (!part) return false;
  return std::any_of(part->declarations.begin(), part->declarations.end(),
                     [](const CustomShaderPipelineInput& input) {
                       return input.declaration.find("_BcVector4fArray") != std::string::npos;
                     });
}

// Slot 0 holds per-vertex records of 68 bytes; the last attribute, location 15, sits at offset 64,
// so it ends at the stride. Slot 1 holds per-instance records.
std::vector<gpu::VertexBufferLayout> painter_vertex_buffers() {
  using F = gpu::VertexFormat;
  gpu::VertexBufferLayout vertex{68,
                                 false,
                                 {{F::Uint32, 0, 0},
                                  {F::Float32x2, 4, 1},
                                  {F::Float32x2, 12, 2},
                                  {F::Float32, 20, 3},
                                  {F::Float32, 24, 4},
                                  {F::Float32, 28, 5},
                                  {F::Float32, 32, 6},
                                  {F::Float32, 36, 7},
                                  {F::Float32x2, 40, 8},
                                  {F::Float32x2, 48, 9},
                                  {F::Float32x2, 56, 10},
                                  {F::Float32, 64, 15}}};
  // Per-instance stride 64 is four 16-byte Float32x4 attributes at shader locations 11 to 14,
  // stepped once per instance.
  gpu::VertexBufferLayout instance{64,
                                   true,
                                   {{F::Float32x4, 0, 11},
                                    {F::Float32x4, 16, 12},
                                    {F::Float32x4, 32, 13},
                                    {F::Float32x4, 48, 14}}};
  return {std::move(vertex), std::move(instance)};
}

// One fill or brush of a style turned into its bindings and the shader part that declares them.
struct CollectedPart {
  std::vector<CustomShaderBinding> bindings;
  PainterShaderParamsPart part;
};

Result<CollectedPart> collect_part(RenderContext& render, const PaintFunction& function) {
  std::vector<CustomShaderBinding> bindings =
      ZB_TRY(custom_input_bindings(render, function.inputs));
  PainterShaderParamsPart part;
  part.function_body = function.function_body;
  // The colour-array struct comes from the template, once for fill and brush together.
  part.helpers = helpers_with_binding_wgsl(function.helpers, bindings, false);
  part.declarations = pipeline_inputs(bindings);
  return CollectedPart{std::move(bindings), std::move(part)};
}

Result<TrackedBuffer> uniform_matrix(const gpu::Device& device, std::string_view label,
                                     const std::array<float, 16>& columns) {
  // The 16 floats are uploaded as 64 raw bytes, in the column order given.
  return gpu_buffer::create_uniform_buffer(device, label, std::as_bytes(std::span(columns)));
}

// What a tile's pass needs of one painted shape.
struct PreparedShape {
  // Points into painter.illustrations(), so it is valid only while the painter outlives the call
  // to paint.
  const PaintedIllustration* entry;
  PainterBuffers buffers;
  // Style id and shape kind; shapes that share both reuse one PainterShaderResource.
  std::pair<u128, PainterShapeKind> key;
};

struct KeyHash {
  size_t operator()(const std::pair<u128, PainterShapeKind>& key) const {
    // XOR of the id's hash with the kind's value; a collision only costs lookup time, because the
    // map still compares whole keys.
    return U128Hash{}(key.first) ^ static_cast<size_t>(key.second);
  }
};

}  // namespace

Result<std::string> painter_shader_source(const PainterShaderParams& params) {
  TemplateContext context;
  // Sets three template values under the prefix; an absent part gets no declarations, the
  // transparent body and no helpers.
  const auto set_part = [&](const std::optional<PainterShaderParamsPart>& part,
                            const std::string& prefix) {
    context.set(
        prefix + "_declarations",
        pipeline_inputs_value(part ? std::span<const CustomShaderPipelineInput>(part->declarations)
                                   : std::span<const CustomShaderPipelineInput>()));
    context.set(prefix + "_function_body", part ? part->function_body : std::string(kEmptyBody));
    context.set(prefix + "_helpers", part ? part->helpers : std::string());
  };
  set_part(params.fill, "fill");
  set_part(params.brush, "brush");
  context.set("supports_sample_shading", params.supports_sample_shading);
  // The struct is emitted once when either part uses it.
  const bool needs_array = declares_color_array(params.fill) || declares_color_array(params.brush);
  context.set("vector4f_array_struct",
              needs_array ? std::string(vector4f_array_wgsl()) : std::string());
  // Only Path picks painter.wgsl; every other kind gets the elliptical template.
  return render_shader_template(
      params.shape_kind == PainterShapeKind::Path ? "painter.wgsl" : "painter/elliptical.wgsl",
      context);
}

Result<gpu::RenderPipeline> get_paint_pipeline(const gpu::Device& device,
                                               const PainterShaderParams& params) {
  std::string wgsl = ZB_TRY(painter_shader_source(params));
  // Brushes and fills are caller-written: a mistake is reported as an error with the
  // compiler's message instead of reaching shader creation.
  ZB_TRY_VOID(validate_shader(device, wgsl));
  // Reached only after validation succeeds.
  auto module = device.create_shader_module("", wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  desc.label = "painter pipeline";
  desc.vertex_module = std::move(*module);
  desc.vertex_buffers = painter_vertex_buffers();
  // Draw blends with One and OneMinusSrcAlpha, which is premultiplied over. Erase uses Zero for
  // the source, so its colour is dropped and the destination is scaled by one minus the source
  // alpha: a source alpha of 0.25 leaves 0.75 of what was there. Colour and alpha use the same
  // rule.
  const gpu::BlendFactor source = params.render_mode == PainterRenderMode::Draw
                                      ? gpu::BlendFactor::One
                                      : gpu::BlendFactor::Zero;
  const gpu::BlendComponent component{gpu::BlendOperation::Add, source,
                                      gpu::BlendFactor::OneMinusSrcAlpha};
  desc.targets.push_back(gpu::ColorTarget{gpu_format(params.output_format),
                                          gpu::BlendState{component, component},
                                          gpu::color_write_all});
  desc.sample_count = kSamples;
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

Result<PainterShaderResource> make_painter_resources(RenderContext& render,
                                                     const RenderStyle& style,
                                                     PainterShapeKind form) {
  const Context& context = render.context();
  const gpu::Device& device = context.device();
  PainterShaderParams params;
  params.shape_kind = form;
  // Kept outside params because the bind groups below need the bindings once the pipeline exists.
  std::vector<CustomShaderBinding> fill_bindings;
  std::vector<CustomShaderBinding> brush_bindings;
  if (style.fill()) {
    CollectedPart collected = ZB_TRY(collect_part(render, *style.fill()));
    fill_bindings = std::move(collected.bindings);
    params.fill = std::move(collected.part);
  }
  if (style.brush()) {
    CollectedPart collected = ZB_TRY(collect_part(render, *style.brush()));
    brush_bindings = std::move(collected.bindings);
    params.brush = std::move(collected.part);
  }
  auto info = context.adapter().info();
  if (!info) return fail(info.error());
  // Sample shading is switched off on the OpenGL backend; the flag is part of the pipeline key, so
  // those pipelines are cached apart.
  params.supports_sample_shading = info->backend != gpu::BackendType::OpenGL;
  params.render_mode =
      style.mode() == RenderStyleMode::Eraser ? PainterRenderMode::Erase : PainterRenderMode::Draw;
  // Always RGBA16Float, the format of the texture paint draws into.
  params.output_format = TextureFormat::RGBA16Float;
  // Looks the pipeline up by params, so identical style content reuses one pipeline; the lambda
  // runs only on a miss.
  PipelineCache<gpu::RenderPipeline> cache = context.render_pipeline_cache();
  std::shared_ptr<gpu::RenderPipeline> pipeline =
      ZB_TRY(cache.get_or_create(params, [&] { return get_paint_pipeline(device, params); }));

  auto layout1 = pipeline->bind_group_layout(1);
  if (!layout1) return fail(layout1.error());
  // Fill inputs start at binding 0 of group 1; brush inputs start at binding 1 of group 2 because
  // binding 0 there is the radius.
  const auto fill_entries = custom_bind_group_entries(fill_bindings, 0);
  auto fill_group =
      device.create_bind_group(style.fill() ? "" : "empty group fill", *layout1, fill_entries);
  if (!fill_group) return fail(fill_group.error());

  // Without a brush the radius is 0, so group 2 still has its binding 0.
  const float radius = style.brush() ? style.brush()->radius : 0.0f;
  TrackedBuffer radius_buffer = ZB_TRY(gpu_buffer::create_uniform_buffer(
      device, "Stroke Radius Buffer", std::as_bytes(std::span(&radius, 1))));
  std::vector<gpu::BindGroupEntry> brush_entries = {
      {0, gpu::BufferBinding{radius_buffer.buffer()}}};
  for (gpu::BindGroupEntry& entry : custom_bind_group_entries(brush_bindings, 1)) {
    brush_entries.push_back(std::move(entry));
  }
  auto layout2 = pipeline->bind_group_layout(2);
  if (!layout2) return fail(layout2.error());
  auto brush_group = device.create_bind_group(style.brush() ? "" : "empty group2 - no brush",
                                              *layout2, brush_entries);
  if (!brush_group) return fail(brush_group.error());
  return PainterShaderResource{std::move(pipeline), std::move(*fill_group),
                               std::move(*brush_group)};
}

Result<gpu::BindGroup> elliptical_bind_group_0(const gpu::Device& device,
                                               const gpu::BindGroupLayout& layout,
                                               const gpu::Buffer& clip_transform,
                                               const gpu::Buffer& object_transform,
                                               uint32_t stroke_flag) {
  // Maps stroke_flag 0 to 2 (fill) and 1 to 1 (stroke); other values are not used by this file.
  const uint32_t mode = 2 - stroke_flag;
  TrackedBuffer mode_buffer = ZB_TRY(gpu_buffer::create_uniform_buffer(
      device, "Elliptical Mode Buffer", std::as_bytes(std::span(&mode, 1))));
  const gpu::BindGroupEntry entries[] = {{0, gpu::BufferBinding{clip_transform}},
                                         {1, gpu::BufferBinding{object_transform}},
                                         {2, gpu::BufferBinding{mode_buffer.buffer()}}};
  auto group = device.create_bind_group("Painter bind group 0", layout, entries);
  if (!group) return fail(group.error());
  return std::move(*group);
}

Result<TiledTexture> paint(RenderContext& render, const Painter& painter,
                           const Transform2& transform, const Bounds2f& screen_bounds) {
  if (!gpu::supports_multisample_x4(gpu::TextureFormat::RGBA16Float)) {
    return internal_error("Texture format RGBA16Float does not support MULTISAMPLE_X4");
  }
  const Context& context = render.context();
  const gpu::Device& device = context.device();
  MultisampledOutput target = ZB_TRY(multisampled_output(render, screen_bounds));
  const gpu::Texture& texture = target.output.gpu_texture();
  // transform maps screen to painter coordinates, so its inverse maps painter coordinates to the
  // screen; the same matrix goes to the buffer manager and to the uniform.
  const Transform2 object = transform.inverted();
  const TrackedBuffer object_buffer =
      ZB_TRY(uniform_matrix(device, "Global Transform Matrix",
                            gpu_buffer::transform2_as_homogeneous_column_major(object)));

  std::vector<PreparedShape> shapes;
  shapes.reserve(painter.illustrations().size());
  // Buffers for every illustration are fetched before any resource or pass, so a failure leaves
  // nothing recorded.
  PainterBufferManager& manager = *render.painter_buffer_manager();
  for (const PaintedIllustration& entry : painter.illustrations()) {
    PainterBuffers buffers = ZB_TRY(
        manager.buffers(render, entry.illustration, entry.render_style, entry.instances, object));
    // A tessellated vertex form takes the path pipeline; the other variant takes the elliptical
    // one.
    const PainterShapeKind form = std::holds_alternative<PainterVertexForm>(buffers)
                                      ? PainterShapeKind::Path
                                      : PainterShapeKind::Elliptical;
    shapes.push_back(
        {&entry, std::move(buffers), {entry.render_style.unique_id()._internal, form}});
  }
  // One resource per distinct key, made once and shared by every tile.
  std::unordered_map<std::pair<u128, PainterShapeKind>, PainterShaderResource, KeyHash> resources;
  for (const PreparedShape& shape : shapes) {
    if (resources.contains(shape.key)) continue;
    resources.emplace(shape.key, ZB_TRY(make_painter_resources(render, shape.entry->render_style,
                                                               shape.key.second)));
  }
  // The draws below refer to these buffers until the render is done.
  for (const PreparedShape& shape : shapes) {
    std::visit(
        [&](const auto& form) {
          render.retain_buffer(form.instance_buffer);
          if constexpr (std::is_same_v<std::decay_t<decltype(form)>, PainterVertexForm>) {
            if (form.fill) render.retain_buffer(form.fill->buffer);
            if (form.stroke) render.retain_buffer(form.stroke->buffer);
          } else {
            render.retain_buffer(form.vertex_buffer);
            render.retain_buffer(form.elliptical_information_buffer);
          }
        },
        shape.buffers);
  }

  // Each tile gets its own clip matrix and layer view, and is recorded as its own render pass.
  for (const Tile& tile : target.output.tiles()) {
    const TrackedBuffer clip_buffer = ZB_TRY(uniform_matrix(
        device, "Matrix Buffer",
        freeform_clip_matrix(Transform2::identity(), tile, texture.width(), texture.height())));
    gpu::TextureView layer_view = ZB_TRY(tile_layer_view(target.output, tile));
    // Bind groups are made before the pass begins, so an error leaves no pass open.
    struct Draw {
      const PreparedShape* shape;
      const PainterShaderResource* resource;
      bool key_changed;
      std::optional<gpu::BindGroup> group0;
      std::optional<gpu::BindGroup> fill_group0;
      std::optional<gpu::BindGroup> stroke_group0;
      std::optional<gpu::BindGroup> group3;
    };
    std::vector<Draw> draws;
    // Points at the key of the shape drawn just before; the pipeline and groups 0 to 2 are rebound
    // only when the key differs. For example, the keys A, A, B, A give key_changed true, false,
    // true, true.
    const std::pair<u128, PainterShapeKind>* previous = nullptr;
    for (const PreparedShape& shape : shapes) {
      Draw draw{&shape, &resources.at(shape.key), !previous || *previous != shape.key, {}, {}, {},
                {}};
      previous = &shape.key;
      auto layout0 = draw.resource->pipeline->bind_group_layout(0);
      if (!layout0) return fail(layout0.error());
      if (const auto* form = std::get_if<PainterVertexForm>(&shape.buffers)) {
        (void)form;
        // Group 0 is built only when the key changes; for the following shapes with the same key
        // it stays bound from the earlier draw.
        if (draw.key_changed) {
          const gpu::BindGroupEntry entries[] = {{0, gpu::BufferBinding{clip_buffer.buffer()}},
                                                 {1, gpu::BufferBinding{object_buffer.buffer()}}};
          auto group =
              device.create_bind_group("Tessellated Painter Bind Group 0", *layout0, entries);
          if (!group) return fail(group.error());
          draw.group0 = std::move(*group);
        }
      } else {
        // Ellipses need their own group 3 for each shape because each shape has its own
        // information buffer, plus a group 0 for each mode the style draws.
        const auto& elliptical = std::get<PainterEllipticalForm>(shape.buffers);
        auto layout3 = draw.resource->pipeline->bind_group_layout(3);
        if (!layout3) return fail(layout3.error());
        const gpu::BindGroupEntry entries[] = {
            {1, gpu::BufferBinding{elliptical.elliptical_information_buffer->buffer()}}};
        auto group3 = device.create_bind_group("Painter bind group 3 - elliptical information",
                                               *layout3, entries);
        if (!group3) return fail(group3.error());
        draw.group3 = std::move(*group3);
        const RenderStyle& style = shape.entry->render_style;
        // Only the modes the style has get a group; with one of them, the draw below binds
        // whichever was made.
        if (style.fill()) {
          draw.fill_group0 = ZB_TRY(elliptical_bind_group_0(device, *layout0, clip_buffer.buffer(),
                                                            object_buffer.buffer(), 0));
        }
        if (style.brush()) {
          draw.stroke_group0 = ZB_TRY(elliptical_bind_group_0(
              device, *layout0, clip_buffer.buffer(), object_buffer.buffer(), 1));
        }
      }
      draws.push_back(std::move(draw));
    }

    gpu::RenderPassDesc desc;
    desc.label = "Painter render pass";
    // The multisampled view is cleared and its samples discarded after they are resolved into the
    // tile's layer, so only the resolved pixels are kept.
    desc.color_attachments.push_back(gpu::ColorAttachment{target.multisample_view,
                                                          std::move(layer_view),
                                                          gpu::LoadOp::Clear,
                                                          gpu::StoreOp::Discard,
                                                          {}});
    gpu::RenderPassEncoder pass = render.encoder().begin_render_pass(desc);
    // Limits drawing to the tile's area of the texture; negative sizes are clamped to zero.
    pass.set_scissor_rect(tile.texture_start_x, tile.texture_start_y,
                          static_cast<uint32_t>(std::max(tile.width, 0)),
                          static_cast<uint32_t>(std::max(tile.height, 0)));
    for (const Draw& draw : draws) {
      if (draw.key_changed) {
        pass.set_pipeline(*draw.resource->pipeline);
        if (draw.group0) pass.set_bind_group(0, *draw.group0);
        pass.set_bind_group(1, draw.resource->fill_group);
        pass.set_bind_group(2, draw.resource->brush_group);
      }
      if (const auto* form = std::get_if<PainterVertexForm>(&draw.shape->buffers)) {
        // A buffer counts as present only when it has vertices, so empty fills or strokes are
        // never drawn.
        const auto present = [](const std::optional<CountedVertexBuffer>& b) {
          return b && b->count > 0 ? &*b : nullptr;
        };
        const CountedVertexBuffer* fill = present(form->fill);
        const CountedVertexBuffer* stroke = present(form->stroke);
        const auto instances = static_cast<uint32_t>(form->instance_count);
        pass.set_vertex_buffer(1, form->instance_buffer->buffer());
        // Needs two draw calls per instance; with only one part, the single instanced draw below
        // is enough.
        if (fill && stroke) {
          // Each instance's stroke lies over its own fill, under later instances.
          for (uint32_t i = 0; i < instances; ++i) {
            pass.set_vertex_buffer(0, fill->buffer->buffer());
            pass.draw(static_cast<uint32_t>(fill->count), 1, 0, i);
            pass.set_vertex_buffer(0, stroke->buffer->buffer());
            pass.draw(static_cast<uint32_t>(stroke->count), 1, 0, i);
          }
        } else if (const CountedVertexBuffer* only = fill ? fill : stroke) {
          pass.set_vertex_buffer(0, only->buffer->buffer());
          pass.draw(static_cast<uint32_t>(only->count), instances, 0, 0);
        }
      } else {
        const auto& form_e = std::get<PainterEllipticalForm>(draw.shape->buffers);
        const auto instances = static_cast<uint32_t>(form_e.instance_count);
        pass.set_bind_group(3, *draw.group3);
        pass.set_vertex_buffer(0, form_e.vertex_buffer->buffer());
        pass.set_vertex_buffer(1, form_e.instance_buffer->buffer());
        if (draw.fill_group0 && draw.stroke_group0) {
          for (uint32_t i = 0; i < instances; ++i) {
            pass.set_bind_group(0, *draw.fill_group0);
            // Each ellipse instance is drawn from six vertices of the shared vertex buffer, first
            // with the fill mode, then with the stroke mode.
            pass.draw(6, 1, 0, i);
            pass.set_bind_group(0, *draw.stroke_group0);
            pass.draw(6, 1, 0, i);
          }
        } else {
          // One instanced draw with whichever mode group exists.
          pass.set_bind_group(0, draw.fill_group0 ? *draw.fill_group0 : *draw.stroke_group0);
          pass.draw(6, instances, 0, 0);
        }
      }
    }
    pass.end();
  }
  // Marks the encoder as holding recorded passes.
  render.set_encoder_has_work();
  // Only the resolved output is returned; the multisample target goes out of scope with the rest
  // of target.
  return std::move(target.output);
}

}  // namespace zanbrel
