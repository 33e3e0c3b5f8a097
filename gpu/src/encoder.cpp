// Command encoders and passes.
#include "gpu/src/encoder.hpp"

#include "gpu/src/error_scope.hpp"

namespace zanbrel::gpu {

namespace detail {

// Builds the texture side of a copy: `layer` becomes the origin's z, and the copy always covers
// every aspect of the texture.
WGPUTexelCopyTextureInfo texture_copy(const Texture& texture, TextureOrigin origin) {
  return WGPUTexelCopyTextureInfo{texture.raw(), origin.mip_level,
                                  WGPUOrigin3D{origin.x, origin.y, origin.layer},
                                  WGPUTextureAspect_All};
}

}  // namespace detail

namespace {

// Builds the buffer side of a texel copy; offset, bytes per row and rows per image come from
// `layout`, in that order.
WGPUTexelCopyBufferInfo buffer_copy(const Buffer& buffer, BufferLayout layout) {
  return WGPUTexelCopyBufferInfo{
      WGPUTexelCopyBufferLayout{layout.offset, layout.bytes_per_row, layout.rows_per_image},
      buffer.raw()};
}

}  // namespace

// Each pass and encoder method takes the API lock for its single library call and releases it on
// return. Only finish checks for errors, so a recording mistake surfaces when the encoder is
// finished.
void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) const {
  auto guard = handle_.core()->lock();
  wgpuRenderPassEncoderSetPipeline(handle_.raw(), pipeline.raw());
}

void RenderPassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                       std::span<const uint32_t> dynamic_offsets) const {
  auto guard = handle_.core()->lock();
  // An empty span passes a count of zero.
  wgpuRenderPassEncoderSetBindGroup(handle_.raw(), index, group.raw(), dynamic_offsets.size(),
                                    dynamic_offsets.data());
}

void RenderPassEncoder::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset,
                                          uint64_t size) const {
  auto guard = handle_.core()->lock();
  wgpuRenderPassEncoderSetVertexBuffer(handle_.raw(), slot, buffer.raw(), offset, size);
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth,
                                     float max_depth) const {
  auto guard = handle_.core()->lock();
  wgpuRenderPassEncoderSetViewport(handle_.raw(), x, y, width, height, min_depth, max_depth);
}

void RenderPassEncoder::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height) const {
  auto guard = handle_.core()->lock();
  wgpuRenderPassEncoderSetScissorRect(handle_.raw(), x, y, width, height);
}

// Draws vertices first_vertex to first_vertex + vertex_count for instances first_instance to
// first_instance + instance_count; draw(3, 1, 0, 0) draws one triangle.
void RenderPassEncoder::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance) const {
  auto guard = handle_.core()->lock();
  wgpuRenderPassEncoderDraw(handle_.raw(), vertex_count, instance_count, first_vertex,
                            first_instance);
}

// In WebGPU a pass must be ended before its encoder records further commands or finishes.
void RenderPassEncoder::end() const {
  auto guard = handle_.core()->lock();
  wgpuRenderPassEncoderEnd(handle_.raw());
}

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) const {
  auto guard = handle_.core()->lock();
  wgpuComputePassEncoderSetPipeline(handle_.raw(), pipeline.raw());
}

void ComputePassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                        std::span<const uint32_t> dynamic_offsets) const {
  auto guard = handle_.core()->lock();
  wgpuComputePassEncoderSetBindGroup(handle_.raw(), index, group.raw(), dynamic_offsets.size(),
                                     dynamic_offsets.data());
}

// Counts of workgroups in each dimension; WebGPU bounds each count by
// max_compute_workgroups_per_dimension from Limits.
void ComputePassEncoder::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) const {
  auto guard = handle_.core()->lock();
  wgpuComputePassEncoderDispatchWorkgroups(handle_.raw(), x, y, z);
}

void ComputePassEncoder::end() const {
  auto guard = handle_.core()->lock();
  wgpuComputePassEncoderEnd(handle_.raw());
}

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDesc& desc) const {
  // The converted attachments live in this local vector, which must stay alive until the begin
  // call below returns.
  std::vector<WGPURenderPassColorAttachment> attachments;
  attachments.reserve(desc.color_attachments.size());
  for (const auto& attachment : desc.color_attachments) {
    // No depth slice is given, which suits 2D views; load and store ops are cast straight through,
    // so their enum values must match the library's.
    attachments.push_back(WGPURenderPassColorAttachment{
        nullptr, attachment.view.raw(), WGPU_DEPTH_SLICE_UNDEFINED, attachment.resolve_target.raw(),
        static_cast<WGPULoadOp>(attachment.load), static_cast<WGPUStoreOp>(attachment.store),
        WGPUColor{attachment.clear.r, attachment.clear.g, attachment.clear.b, attachment.clear.a}});
  }
  // Value-initialised, so the pass has no depth-stencil attachment and no timestamp writes; only
  // color attachments are set.
  WGPURenderPassDescriptor raw{};
  raw.label = detail::string_view_of(desc.label);
  raw.colorAttachmentCount = attachments.size();
  raw.colorAttachments = attachments.data();
  auto guard = handle_.core()->lock();
  return RenderPassEncoder(
      RenderPassHandle(wgpuCommandEncoderBeginRenderPass(handle_.raw(), &raw), handle_.core()));
}

ComputePassEncoder CommandEncoder::begin_compute_pass(std::string_view label) const {
  // The third field, timestamp writes, stays null.
  WGPUComputePassDescriptor raw{nullptr, detail::string_view_of(label), nullptr};
  auto guard = handle_.core()->lock();
  return ComputePassEncoder(
      ComputePassHandle(wgpuCommandEncoderBeginComputePass(handle_.raw(), &raw), handle_.core()));
}

// Offsets and size pass straight through; WebGPU requires buffer-to-buffer copy offsets and sizes
// to be multiples of 4, and the library reports a violation at finish.
void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                                           const Buffer& destination, uint64_t destination_offset,
                                           uint64_t size) const {
  auto guard = handle_.core()->lock();
  wgpuCommandEncoderCopyBufferToBuffer(handle_.raw(), source.raw(), source_offset,
                                       destination.raw(), destination_offset, size);
}

// WebGPU requires `bytes_per_row` in `layout` to be a multiple of 256 for copies between a texture
// and a buffer that cover more than one row.
void CommandEncoder::copy_texture_to_buffer(const Texture& source, TextureOrigin origin,
                                            const Buffer& destination, BufferLayout layout,
                                            Extent extent) const {
  auto from = detail::texture_copy(source, origin);
  auto to = buffer_copy(destination, layout);
  // `layers` fills depthOrArrayLayers, so this one field holds either the depth of a 3D texture or
  // a count of array layers.
  WGPUExtent3D size{extent.width, extent.height, extent.layers};
  auto guard = handle_.core()->lock();
  wgpuCommandEncoderCopyTextureToBuffer(handle_.raw(), &from, &to, &size);
}

void CommandEncoder::copy_buffer_to_texture(const Buffer& source, BufferLayout layout,
                                            const Texture& destination, TextureOrigin origin,
                                            Extent extent) const {
  auto from = buffer_copy(source, layout);
  auto to = detail::texture_copy(destination, origin);
  WGPUExtent3D size{extent.width, extent.height, extent.layers};
  auto guard = handle_.core()->lock();
  wgpuCommandEncoderCopyBufferToTexture(handle_.raw(), &from, &to, &size);
}

void CommandEncoder::copy_texture_to_texture(const Texture& source, TextureOrigin source_origin,
                                             const Texture& destination,
                                             TextureOrigin destination_origin,
                                             Extent extent) const {
  auto from = detail::texture_copy(source, source_origin);
  auto to = detail::texture_copy(destination, destination_origin);
  WGPUExtent3D size{extent.width, extent.height, extent.layers};
  auto guard = handle_.core()->lock();
  wgpuCommandEncoderCopyTextureToTexture(handle_.raw(), &from, &to, &size);
}

// The library reports validation errors from everything recorded on this encoder at finish, so
// this is the encoder call run through create_checked against the device; a failure yields an
// error instead of a command buffer.
GpuResult<CommandBuffer> CommandEncoder::finish(std::string_view label) const {
  WGPUCommandBufferDescriptor raw{nullptr, detail::string_view_of(label)};
  return detail::create_checked<CommandBuffer>(
      device_.core(), device_.raw(), [&] { return wgpuCommandEncoderFinish(handle_.raw(), &raw); });
}

}  // namespace zanbrel::gpu
