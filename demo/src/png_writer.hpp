// Writing 8-bit RGBA pixels as a PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zanbrel::demo {

// Rows top to bottom, 4 bytes per pixel. An empty result means success; otherwise the reason.
std::string write_png_rgba8(const std::string& path, uint32_t width, uint32_t height,
                            std::span<const std::byte> pixels);

}  // namespace zanbrel::demo
