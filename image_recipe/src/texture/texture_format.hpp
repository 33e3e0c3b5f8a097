// The three formats the engine renders into, and the GPU texture format each stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gpu/src/format.hpp"

namespace zanbrel {

enum class TextureFormat : uint8_t {
  RGBA8Unorm = 0,
  RGBA32Float = 1,
  RGBA16Float = 2,
};

// "RGBA8Unorm", "RGBA32Float" or "RGBA16Float": the text error messages name a format by.
constexpr std::string_view to_string(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA8Unorm:
      return "RGBA8Unorm";
    case TextureFormat::RGBA32Float:
      return "RGBA32Float";
    case TextureFormat::RGBA16Float:
      return "RGBA16Float";
  }
  return "Unknown";
}

constexpr gpu::TextureFormat gpu_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA8Unorm:
      return gpu::TextureFormat::RGBA8Unorm;
    case TextureFormat::RGBA32Float:
      return gpu::TextureFormat::RGBA32Float;
    case TextureFormat::RGBA16Float:
      return gpu::TextureFormat::RGBA16Float;
  }
  return gpu::TextureFormat::Undefined;
}

// The engine's format for a GPU format; none for the formats it does not render into.
constexpr std::optional<TextureFormat> texture_format_from_gpu(gpu::TextureFormat format) {
  switch (format) {
    case gpu::TextureFormat::RGBA8Unorm:
      return TextureFormat::RGBA8Unorm;
    case gpu::TextureFormat::RGBA16Float:
      return TextureFormat::RGBA16Float;
    case gpu::TextureFormat::RGBA32Float:
      return TextureFormat::RGBA32Float;
    default:
      return std::nullopt;
  }
}

}  // namespace zanbrel
