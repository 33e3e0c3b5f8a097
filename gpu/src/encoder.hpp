// Command recording: encoders, render and compute passes, copies between buffers and textures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/src/buffer.hpp"
#include "gpu/src/handle.hpp"
#include "gpu/src/pipeline.hpp"
#include "gpu/src/texture.hpp"

namespace zanbrel::gpu {

// Channels are doubles in the order red, green, blue, alpha, and all four default to 0, so a
// default Color is transparent black.
struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 0.0;
};

// Clear fills the attachment with the attachment's `clear` colour when the pass starts, and Load
// keeps whatever the texture already holds.
enum class LoadOp : uint32_t { Load = 1, Clear = 2 };
// Store keeps what the pass rendered, and Discard leaves the texture's contents undefined after
// the pass.
enum class StoreOp : uint32_t { Store = 1, Discard = 2 };

// By default an attachment is cleared to transparent black and the result is stored.
struct ColorAttachment {
  TextureView view;            // for one layer of an array texture: Texture::create_layer_view
  TextureView resolve_target;  // empty unless `view` is multisampled
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  // Used only when `load` is LoadOp::Clear.
  Color clear;
};

struct RenderPassDesc {
  std::string label;
  // The position in the vector is the attachment slot, so element i receives the fragment output
  // at location i.
  std::vector<ColorAttachment> color_attachments;
};

// Where a copy starts in a texture: texel (x, y) of array layer `layer`, mip level `mip_level`.
struct TextureOrigin {
  uint32_t x = 0;
  uint32_t y = 0;
  // For a 2D array texture this selects the first layer of the copy, and Extent::layers counts on
  // from it.
  uint32_t layer = 0;
  uint32_t mip_level = 0;
};

// How texel rows are laid out in a buffer; bytes_per_row is a multiple of 256 for buffer copies.
struct BufferLayout {
  // Byte offset in the buffer where the first row starts.
  uint64_t offset = 0;
  // Pad the texel bytes with padded_bytes_per_row: a 100-texel RGBA8Unorm row is 400 bytes, padded
  // to 512.
  uint32_t bytes_per_row = 0;
  // The number of rows from one layer to the next; when the copy spans more than one layer it must
  // be at least the copy height.
  uint32_t rows_per_image = 0;
};

struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;
  // Defaults to 1, so a single-layer copy only needs width and height.
  uint32_t layers = 1;
};

namespace detail {
// Turns a texture and an origin into the library's description of a copy location; the copy
// methods below take their texture side through it.
WGPUTexelCopyTextureInfo texture_copy(const Texture& texture, TextureOrigin origin);
}  // namespace detail

using RenderPassHandle =
    Handle<WGPURenderPassEncoder, wgpuRenderPassEncoderAddRef, wgpuRenderPassEncoderRelease>;
using ComputePassHandle =
    Handle<WGPUComputePassEncoder, wgpuComputePassEncoderAddRef, wgpuComputePassEncoderRelease>;
using CommandEncoderHandle =
    Handle<WGPUCommandEncoder, wgpuCommandEncoderAddRef, wgpuCommandEncoderRelease>;

// Recording errors are reported by CommandEncoder::finish.
class RenderPassEncoder {
 public:
  // Takes over the handle's reference by move, so no extra add-ref happens.
  explicit RenderPassEncoder(RenderPassHandle handle) : handle_(std::move(handle)) {}
  void set_pipeline(const RenderPipeline& pipeline) const;
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {}) const;
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0,
                         uint64_t size = WGPU_WHOLE_SIZE) const;
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                    float max_depth = 1.0f) const;
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0) const;
  // Must be called before the parent encoder begins another pass or calls finish.
  void end() const;

 private:
  RenderPassHandle handle_;
};

class ComputePassEncoder {
 public:
  explicit ComputePassEncoder(ComputePassHandle handle) : handle_(std::move(handle)) {}
  void set_pipeline(const ComputePipeline& pipeline) const;
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {}) const;
  // The counts are workgroups, not invocations: 1000 items with a workgroup size of 64 need x =
  // 16, because 1000 / 64 rounds up to 16.
  void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1) const;
  void end() const;

 private:
  ComputePassHandle handle_;
};

class CommandEncoder {
 public:
  // Keeps a reference to the device, so the device stays alive for as long as the encoder does.
  CommandEncoder(CommandEncoderHandle handle, DeviceHandle device)
      : handle_(std::move(handle)), device_(std::move(device)) {}

  // Call end on the returned pass before the next pass begins or before finish.
  RenderPassEncoder begin_render_pass(const RenderPassDesc& desc) const;
  ComputePassEncoder begin_compute_pass(std::string_view label) const;

  // WebGPU requires both offsets and the size to be multiples of 4 bytes.
  void copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                             const Buffer& destination, uint64_t destination_offset,
                             uint64_t size) const;
  // `layout.bytes_per_row` must be padded to 256 bytes, and `extent.layers` copies consecutive
  // layers starting at `origin.layer`.
  void copy_texture_to_buffer(const Texture& source, TextureOrigin origin,
                              const Buffer& destination, BufferLayout layout, Extent extent) const;
  void copy_buffer_to_texture(const Buffer& source, BufferLayout layout, const Texture& destination,
                              TextureOrigin origin, Extent extent) const;
  void copy_texture_to_texture(const Texture& source, TextureOrigin source_origin,
                               const Texture& destination, TextureOrigin destination_origin,
                               Extent extent) const;

  // Ends recording; any error made while recording comes back here with the library's text.
  GpuResult<CommandBuffer> finish(std::string_view label = {}) const;

  // The raw pointer carries no reference of its own and is valid only while this encoder lives.
  WGPUCommandEncoder raw() const { return handle_.raw(); }

 private:
  CommandEncoderHandle handle_;
  DeviceHandle device_;
};

}  // namespace zanbrel::gpu
