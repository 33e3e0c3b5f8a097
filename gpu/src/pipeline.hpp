// Render and compute pipelines with layouts derived from their shaders, and bind groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gpu/src/buffer.hpp"
#include "gpu/src/format.hpp"
#include "gpu/src/handle.hpp"
#include "gpu/src/shader.hpp"

namespace zanbrel::gpu {

// Numbered as WGPUVertexFormat so pipeline.cpp can cast directly; any new member must take the
// library's value.
enum class VertexFormat : uint32_t {
  Float32 = 0x1C,
  Float32x2 = 0x1D,
  Float32x3 = 0x1E,
  Float32x4 = 0x1F,
  Uint32 = 0x20
};

// offset is the attribute's byte offset within one buffer element, and location is the shader
// input it feeds (@location in WGSL).
struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  uint64_t offset = 0;
  uint32_t location = 0;
};

// array_stride is the byte distance between consecutive elements; per_instance makes the buffer
// advance once per instance instead of once per vertex.
struct VertexBufferLayout {
  uint64_t array_stride = 0;
  bool per_instance = false;
  std::vector<VertexAttribute> attributes;
};

// Starts at 1 because the library keeps 0 for Undefined, and the members must stay in this order
// to match WGPUBlendFactor.
enum class BlendFactor : uint32_t {
  Zero = 1,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha
};
// Numbered from 1 to match WGPUBlendOperation.
enum class BlendOperation : uint32_t { Add = 1, Subtract, ReverseSubtract, Min, Max };

// The defaults compute 1 × source + 0 × destination, so the source passes through unchanged.
struct BlendComponent {
  BlendOperation operation = BlendOperation::Add;
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

// One bit each for red, green, blue and alpha, all set; the same value as WGPUColorWriteMask_All.
inline constexpr uint64_t color_write_all = 0xF;

struct ColorTarget {
  TextureFormat format = TextureFormat::RGBA8Unorm;
  std::optional<BlendState> blend;  // none: replace
  uint64_t write_mask = color_write_all;
};

// Numbered from 1 to match WGPUPrimitiveTopology.
enum class Topology : uint32_t { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip };

// Each element of targets becomes one color target, in order, and sample_count becomes the
// multisample count.
struct RenderPipelineDesc {
  std::string label;
  ShaderModule vertex_module;
  std::string vertex_entry = "vs_main";
  ShaderModule fragment_module;  // empty: the vertex module
  std::string fragment_entry = "fs_main";
  std::vector<VertexBufferLayout> vertex_buffers;
  std::vector<ColorTarget> targets;
  Topology topology = Topology::TriangleList;
  uint32_t sample_count = 1;
};

// module must hold an entry point with the name given in entry.
struct ComputePipelineDesc {
  std::string label;
  ShaderModule module;
  std::string entry = "main";
};

using RenderPipelineHandle =
    Handle<WGPURenderPipeline, wgpuRenderPipelineAddRef, wgpuRenderPipelineRelease>;
using ComputePipelineHandle =
    Handle<WGPUComputePipeline, wgpuComputePipelineAddRef, wgpuComputePipelineRelease>;

// A default-constructed pipeline holds empty handles. device_ is kept so the layout lookup can be
// error-checked.
class RenderPipeline {
 public:
  RenderPipeline() = default;
  RenderPipeline(RenderPipelineHandle handle, DeviceHandle device)
      : handle_(std::move(handle)), device_(std::move(device)) {}
  // The layout of bind group `index` that the library derived from the shader.
  GpuResult<BindGroupLayout> bind_group_layout(uint32_t index) const;
  WGPURenderPipeline raw() const { return handle_.raw(); }

 private:
  RenderPipelineHandle handle_;
  DeviceHandle device_;
};

// Same shape as RenderPipeline, for compute work.
class ComputePipeline {
 public:
  ComputePipeline() = default;
  ComputePipeline(ComputePipelineHandle handle, DeviceHandle device)
      : handle_(std::move(handle)), device_(std::move(device)) {}
  GpuResult<BindGroupLayout> bind_group_layout(uint32_t index) const;
  WGPUComputePipeline raw() const { return handle_.raw(); }

 private:
  ComputePipelineHandle handle_;
  DeviceHandle device_;
};

// offset and size are in bytes within buffer.
struct BufferBinding {
  Buffer buffer;
  uint64_t offset = 0;
  uint64_t size = WGPU_WHOLE_SIZE;
};

// binding is the @binding number within the group, and the active variant alternative decides
// which slot create_bind_group fills.
struct BindGroupEntry {
  uint32_t binding = 0;
  std::variant<BufferBinding, TextureView, Sampler> resource;
};

}  // namespace zanbrel::gpu
