// The image data of a PNG file, filtered and deflated in row bands that can run side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image_recipe/src/pixel/cpu_texture.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel {

// A CPU texture's rows as the file lays them out: 8-bit channels as they are, 16-bit channels
// big-endian, float pixels converted to 16-bit RGBA (clamped to [0, 1]) row by row, so that no
// converted or flattened copy of the whole image is ever made.
class PngRowSource {
 public:
  explicit PngRowSource(const CPUTexture& texture);
  // Rows [first_row, first_row + strip height) of an image `image_height` rows tall, held in
  // `strip`: only those rows may be asked for.
  PngRowSource(const CPUTexture& strip, uint32_t first_row, uint32_t image_height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int bit_depth() const { return bit_depth_; }
  int color_type() const { return color_type_; }
  size_t bytes_per_pixel() const { return bytes_per_pixel_; }
  size_t row_bytes() const { return size_t{width_} * bytes_per_pixel_; }

  // Row `y`: a view into the texture when its pixels are already laid out as in the file,
  // otherwise written into `scratch` (resized to row_bytes()).
  std::span<const uint8_t> row(uint32_t y, std::vector<uint8_t>& scratch) const;

 private:
  const CPUTexture* texture_;
  uint32_t first_row_ = 0;
  uint32_t width_;
  uint32_t height_;
  int bit_depth_;
  int color_type_;
  size_t bytes_per_pixel_;
};

// The bytes of one row in the file for pixels of `kind`, `width` of them.
size_t png_row_bytes(CPUTexture::Kind kind, uint32_t width);

// Rows [begin, end) of the image.
struct RowBand {
  uint32_t begin;
  uint32_t end;
};

// The bands an image is cut into: about half a mebibyte of row data each. The cut depends on
// the image alone, so the file's bytes do not depend on how many threads encode it.
std::vector<RowBand> png_row_bands(uint32_t height, size_t row_bytes);

// One band's raw deflate output and the Adler-32 of the filtered bytes it compressed.
struct DeflatedBand {
  // Left uninitialised until the compressor writes it: zeroing it would cost as much again.
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  uint32_t adler = 1;
  size_t filtered_length = 0;
  std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

// Filters the band's rows adaptively and deflates them with the fast setting as blocks of
// their own: a band that is not the last ends with a sync flush (byte-aligned, no final
// block), the last one finishes the stream. Concatenated in order, the bands form one raw
// deflate stream. Fails with PngWriteFailure when the compressor does.
Result<DeflatedBand> deflate_band(const PngRowSource& rows, RowBand band, bool last);

// deflate_band as a task for a pool; `rows` must outlive it.
Task<Result<DeflatedBand>> deflate_band_task(const PngRowSource* rows, RowBand band, bool last);

class IdatWriter;

// Starts deflating bands [first, end) of `bands` on `pool`, each reading `rows`, which must
// outlive them; a band that cannot be started puts its error in `outcome` and ends the starting.
std::vector<JoinHandle<Result<DeflatedBand>>> start_bands(ThreadPool& pool,
                                                          const PngRowSource& rows,
                                                          std::span<const RowBand> bands,
                                                          size_t first, size_t end,
                                                          Result<void>& outcome);

// Awaits every started band, since each reads its rows even after a failure, appending them in
// order while all went well; the first failure is kept in `outcome`.
Task<void> finish_bands(std::vector<JoinHandle<Result<DeflatedBand>>> running, IdatWriter& idat,
                        Result<void>& outcome);

// The zlib stream of the image data, appended to `out` as one IDAT chunk per band while the
// bands arrive in order, so that each band's buffer goes as soon as it is copied: the zlib
// header comes first, the checksum combined from the bands' own ends the last one. The room
// for the whole stream is reserved up front; its pages are only touched as they are written.
class IdatWriter {
 public:
  IdatWriter(std::vector<uint8_t>& out, std::span<const RowBand> bands, size_t row_bytes);
  void append(DeflatedBand band);

 private:
  std::vector<uint8_t>& out_;
  size_t remaining_;
  bool first_ = true;
  uint32_t adler_ = 1;
};

}  // namespace zanbrel
