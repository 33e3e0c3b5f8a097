// Pipeline and bind group creation.
#include "gpu/src/pipeline.hpp"

#include "gpu/src/device.hpp"

namespace zanbrel::gpu {

namespace {

// Both pipeline kinds share this path: `get` is the matching C getter, called with the raw
// pipeline and group index inside detail::create_checked, which also receives the device's core
// and raw device and yields a BindGroupLayout.
template <class Raw, class GetLayout>
GpuResult<BindGroupLayout> layout_of(const DeviceHandle& device, Raw pipeline, uint32_t index,
                                     GetLayout get) {
  return detail::create_checked<BindGroupLayout>(device.core(), device.raw(),
                                                 [&] { return get(pipeline, index); });
}

// Converts one blend component field by field. The casts hold only because BlendOperation (Add = 1
// … Max = 5) and BlendFactor (Zero = 1 … OneMinusDstAlpha = 10) number their members exactly as
// the C enums do; for example, BlendFactor::SrcAlpha is 5 on both sides. Reordering either enum
// would silently change the blend.
WGPUBlendComponent raw_blend(const BlendComponent& component) {
  return WGPUBlendComponent{static_cast<WGPUBlendOperation>(component.operation),
                            static_cast<WGPUBlendFactor>(component.src),
                            static_cast<WGPUBlendFactor>(component.dst)};
}

}  // namespace

// Passes wgpuRenderPipelineGetBindGroupLayout as the getter, and device_ supplies the core and
// device that the lookup is checked against.
GpuResult<BindGroupLayout> RenderPipeline::bind_group_layout(uint32_t index) const {
  return layout_of(device_, handle_.raw(), index, wgpuRenderPipelineGetBindGroupLayout);
}

// Same as the render path, with the compute getter.
GpuResult<BindGroupLayout> ComputePipeline::bind_group_layout(uint32_t index) const {
  return layout_of(device_, handle_.raw(), index, wgpuComputePipelineGetBindGroupLayout);
}

// Every array the C descriptor points into (attributes, buffers, blends, targets, fragment) is a
// local that lives until the create call returns, so no pointer stored in `raw` outlives its
// storage.
GpuResult<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDesc& desc) const {
  std::vector<std::vector<WGPUVertexAttribute>> attributes;
  std::vector<WGPUVertexBufferLayout> buffers;
  // The reserve keeps the outer vector from reallocating during the loop. The raw_attributes
  // reference and each data() pointer saved in `buffers` therefore keep addressing the same inner
  // vectors.
  attributes.reserve(desc.vertex_buffers.size());
  for (const auto& layout : desc.vertex_buffers) {
    auto& raw_attributes = attributes.emplace_back();
    for (const auto& attribute : layout.attributes) {
      // Fields follow WGPUVertexAttribute's order (chain, format, offset, shaderLocation).
      // VertexFormat's values equal WGPUVertexFormat's (Float32x3 is 0x1E in both), so the cast
      // keeps the format.
      raw_attributes.push_back(WGPUVertexAttribute{nullptr,
                                                   static_cast<WGPUVertexFormat>(attribute.format),
                                                   attribute.offset, attribute.location});
    }
    // Built only after the inner loop has finished, so data() and size() describe the complete
    // attribute list. per_instance picks instance stepping; otherwise the buffer advances per
    // vertex.
    buffers.push_back(WGPUVertexBufferLayout{
        nullptr, layout.per_instance ? WGPUVertexStepMode_Instance : WGPUVertexStepMode_Vertex,
        layout.array_stride, raw_attributes.size(), raw_attributes.data()});
  }
  std::vector<WGPUBlendState> blends;
  // This reserve is required. Each target keeps a pointer to its element of `blends`, and at most
  // one blend is added per target, so no reallocation can move elements that earlier targets
  // already point at.
  blends.reserve(desc.targets.size());
  std::vector<WGPUColorTargetState> targets;
  for (const auto& target : desc.targets) {
    // Stays null for targets without a blend state, which the library takes as no blending.
    const WGPUBlendState* blend = nullptr;
    if (target.blend) {
      blend = &blends.emplace_back(
          WGPUBlendState{raw_blend(target.blend->color), raw_blend(target.blend->alpha)});
    }
    // The format cast relies on TextureFormat using the library's numbering; write_mask passes
    // through as a 64-bit flag set.
    targets.push_back(WGPUColorTargetState{nullptr, static_cast<WGPUTextureFormat>(target.format),
                                           blend, target.write_mask});
  }
  // An empty fragment_module (its handle tests false) falls back to the vertex module, so one WGSL
  // module can carry both entry points.
  const ShaderModule& fragment_module =
      desc.fragment_module ? desc.fragment_module : desc.vertex_module;

  // A fragment stage is always attached; this function cannot build a vertex-only pipeline.
  WGPUFragmentState fragment{};
  fragment.module = fragment_module.raw();
  fragment.entryPoint = detail::string_view_of(desc.fragment_entry);
  fragment.targetCount = targets.size();
  fragment.targets = targets.data();

  // raw{} zero-fills every field not set below, so constant counts, unclippedDepth and
  // alpha-to-coverage stay off.
  WGPURenderPipelineDescriptor raw{};
  raw.label = detail::string_view_of(desc.label);
  raw.layout = nullptr;  // derived from the shader
  raw.vertex.module = desc.vertex_module.raw();
  raw.vertex.entryPoint = detail::string_view_of(desc.vertex_entry);
  raw.vertex.bufferCount = buffers.size();
  raw.vertex.buffers = buffers.data();
  // Topology (PointList = 1 … TriangleStrip = 5) matches WGPUPrimitiveTopology's numbering, so the
  // cast keeps the topology.
  raw.primitive.topology = static_cast<WGPUPrimitiveTopology>(desc.topology);
  // Primitive state is fixed: no strip index format, counter-clockwise front faces and no culling,
  // so both windings are drawn.
  raw.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  raw.primitive.frontFace = WGPUFrontFace_CCW;
  raw.primitive.cullMode = WGPUCullMode_None;
  // Pipelines made here never carry depth-stencil state.
  raw.depthStencil = nullptr;
  // The mask 0xFFFFFFFF has every bit set, so all samples are written; sample_count must match the
  // sample count of the target textures.
  raw.multisample = WGPUMultisampleState{nullptr, desc.sample_count, 0xFFFFFFFFu, 0};
  raw.fragment = &fragment;

  // The lambda runs the C call under detail::create_checked with this device's core and raw
  // handle, and a failure comes back as the error of `handle`.
  auto handle = detail::create_checked<RenderPipelineHandle>(
      core(), handle_.raw(), [&] { return wgpuDeviceCreateRenderPipeline(handle_.raw(), &raw); });
  if (!handle) return std::unexpected(std::move(handle.error()));
  // The pipeline keeps the device handle so bind_group_layout can later run its own checked
  // lookup.
  return RenderPipeline(std::move(*handle), handle_);
}

// The compute path needs no arrays: just one module and one entry point, with the layout left to
// the library as for render pipelines.
GpuResult<ComputePipeline> Device::create_compute_pipeline(const ComputePipelineDesc& desc) const {
  WGPUComputePipelineDescriptor raw{};
  raw.label = detail::string_view_of(desc.label);
  raw.layout = nullptr;  // derived from the shader
  raw.compute.module = desc.module.raw();
  raw.compute.entryPoint = detail::string_view_of(desc.entry);
  auto handle = detail::create_checked<ComputePipelineHandle>(
      core(), handle_.raw(), [&] { return wgpuDeviceCreateComputePipeline(handle_.raw(), &raw); });
  if (!handle) return std::unexpected(std::move(handle.error()));
  return ComputePipeline(std::move(*handle), handle_);
}

// Each entry fills exactly one resource slot according to the variant's active alternative; the
// other slots stay null or zero from raw{}.
GpuResult<BindGroup> Device::create_bind_group(std::string_view label,
                                               const BindGroupLayout& layout,
                                               std::span<const BindGroupEntry> entries) const {
  std::vector<WGPUBindGroupEntry> raw_entries;
  raw_entries.reserve(entries.size());
  for (const auto& entry : entries) {
    WGPUBindGroupEntry raw{};
    raw.binding = entry.binding;
    // With BufferBinding's default size of WGPU_WHOLE_SIZE, the binding covers the buffer from
    // offset to its end.
    if (const auto* buffer = std::get_if<BufferBinding>(&entry.resource)) {
      raw.buffer = buffer->buffer.raw();
      raw.offset = buffer->offset;
      raw.size = buffer->size;
    } else if (const auto* view = std::get_if<TextureView>(&entry.resource)) {
      raw.textureView = view->raw();
    } else {
      // Reached only for the remaining alternative, Sampler.
      raw.sampler = std::get<Sampler>(entry.resource).raw();
    }
    // Entries are copied by value, and raw_entries.data() is taken only after the loop, so no
    // element pointer is held across push_back.
    raw_entries.push_back(raw);
  }
  // Pipelines built in this file take their layouts from the shader. A bind group for one of them
  // therefore needs the layout that pipeline's bind_group_layout returns for the same group index.
  WGPUBindGroupDescriptor raw{nullptr, detail::string_view_of(label), layout.raw(),
                              raw_entries.size(), raw_entries.data()};
  return detail::create_checked<BindGroup>(
      core(), handle_.raw(), [&] { return wgpuDeviceCreateBindGroup(handle_.raw(), &raw); });
}

}  // namespace zanbrel::gpu
