// PNG output through libpng.
#include "demo/src/png_writer.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace zanbrel::demo {

namespace {

// This deleter for unique_ptr closes the file on every return path of write_png_rgba8.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Kept free of objects with destructors: libpng reports errors by longjmp into this frame.
bool write_image(std::FILE* file, uint32_t width, uint32_t height, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns non-zero when libpng jumps back here after an error. Both structs are then
  // destroyed and the write is reported as failed.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // 8 bits per channel, RGBA, not interlaced, which matches the 4-byte pixels the caller checked.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string write_png_rgba8(const std::string& path, uint32_t width, uint32_t height,
                            std::span<const std::byte> pixels) {
  // The size is widened to size_t before multiplying, so width·height·4 is not computed in 32
  // bits.
  if (pixels.size() != std::size_t{width} * height * 4)
    return "pixel data does not match the image size";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return "cannot open " + path + " for writing";
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) {
    // libpng only reads the rows while writing.
    rows[y] = const_cast<png_bytep>(
        reinterpret_cast<png_const_bytep>(pixels.data() + std::size_t{y} * width * 4));
  }
  if (!write_image(file.get(), width, height, rows.data()))
    return "libpng failed while writing " + path;
  // Flushing reports a failed buffered write as an error before the file is closed.
  if (std::fflush(file.get()) != 0) return "could not finish writing " + path;
  return {};
}

}  // namespace zanbrel::demo
