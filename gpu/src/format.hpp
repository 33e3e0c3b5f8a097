// Texture formats, usage flags and copy-layout arithmetic shared by the GPU layer and its users.
#pragma once

#include <cstdint>
#include <string_view>

namespace zanbrel::gpu {

// Values are the library's own (see webgpu_c.h), so they convert by a cast.
enum class TextureFormat : uint32_t {
  Undefined = 0x00,
  R8Unorm = 0x01,
  R32Float = 0x0C,
  RGBA8Unorm = 0x12,
  RGBA8UnormSrgb = 0x13,
  BGRA8Unorm = 0x17,
  RG32Float = 0x1D,
  RGBA16Float = 0x22,
  RGBA32Float = 0x23,
};

// "RGBA16Float", "RGBA8Unorm", ...; "Unknown" for a value not listed above.
std::string_view format_name(TextureFormat format);
// Bytes of one texel; 0 for Undefined or an unlisted format.
uint32_t bytes_per_texel(TextureFormat format);
// Whether 4x multisampled render targets of the format are allowed (fixed by the WebGPU core rules
// for the formats listed above).
bool supports_multisample_x4(TextureFormat format);

using BufferUsageFlags = uint64_t;
namespace buffer_usage {
inline constexpr BufferUsageFlags map_read = 0x001;
inline constexpr BufferUsageFlags map_write = 0x002;
inline constexpr BufferUsageFlags copy_src = 0x004;
inline constexpr BufferUsageFlags copy_dst = 0x008;
inline constexpr BufferUsageFlags index = 0x010;
inline constexpr BufferUsageFlags vertex = 0x020;
inline constexpr BufferUsageFlags uniform = 0x040;
inline constexpr BufferUsageFlags storage = 0x080;
inline constexpr BufferUsageFlags indirect = 0x100;
}  // namespace buffer_usage

using TextureUsageFlags = uint64_t;
namespace texture_usage {
inline constexpr TextureUsageFlags copy_src = 0x01;
inline constexpr TextureUsageFlags copy_dst = 0x02;
inline constexpr TextureUsageFlags texture_binding = 0x04;
inline constexpr TextureUsageFlags storage_binding = 0x08;
inline constexpr TextureUsageFlags render_attachment = 0x10;
}  // namespace texture_usage

// Rows of texture copies through buffers start on 256-byte boundaries.
inline constexpr uint32_t copy_row_alignment = 256;
inline constexpr uint32_t padded_bytes_per_row(uint32_t unpadded) {
  return (unpadded + copy_row_alignment - 1) / copy_row_alignment * copy_row_alignment;
}

}  // namespace zanbrel::gpu
