// The strips a texture is read back in are whole row bands of the file (plus the row above their
// first, which its filters look at), so every band is deflated exactly as write_png deflates it.
#include "image_recipe/src/png/png_from_gpu.hpp"

#include <optional>
#include <span>
#include <utility>

#include "image_recipe/src/png/png_idat.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "kit/src/context.hpp"

namespace zanbrel {
namespace {

// Bands [first_band, end_band) of the file, read back as texture rows [first_row, end_row).
struct Strip {
  size_t first_band;
  size_t end_band;
  uint32_t first_row;
  uint32_t end_row;
};

// Consecutive bands grouped while their rows, and the row above the first, fit in `strip_rows`;
// a band taller than that makes a strip of its own, read in several pieces.
std::vector<Strip> group_bands(std::span<const RowBand> bands, uint32_t strip_rows) {
  std::vector<Strip> strips;
  for (size_t first = 0; first < bands.size();) {
    const uint32_t first_row = bands[first].begin == 0 ? 0 : bands[first].begin - 1;
    size_t end = first + 1;
    while (end < bands.size() && bands[end].end - first_row <= strip_rows) ++end;
    strips.push_back({first, end, first_row, bands[end - 1].end});
    first = end;
  }
  return strips;
}

Task<Result<CPUTexture>> read_strip(const TextureRowReader& reader, Strip strip) {
  Result<CPUTexture::Rows> rows = co_await read_rows(reader, strip.first_row, strip.end_row);
  if (!rows) co_return std::unexpected(std::move(rows).error());
  co_return CPUTexture::make(std::move(*rows));
}

}  // namespace

Task<Result<void>> write_png_from_gpu(std::vector<uint8_t>& out, PngColorInfo info, Context context,
                                      gpu::Texture texture, uint64_t strip_bytes) {
  Result<TextureRowReader> made = TextureRowReader::make(context, texture, strip_bytes);
  if (!made) co_return std::unexpected(std::move(made).error());
  const TextureRowReader& reader = *made;
  const size_t row_bytes = png_row_bytes(readback_kind(reader.format()), reader.width());
  const std::vector<RowBand> bands = png_row_bands(reader.height(), row_bytes);
  const std::vector<Strip> strips = group_bands(bands, reader.strip_rows());

  Result<CPUTexture> first = co_await read_strip(reader, strips.front());
  if (!first) co_return std::unexpected(std::move(first).error());
  CPUTexture current = std::move(*first);
  const std::vector<uint8_t> header =
      ZB_CO_TRY(png_header(info, PngRowSource(current, 0, reader.height())));
  const size_t start = out.size();
  out.insert(out.end(), header.begin(), header.end());
  IdatWriter idat(out, bands, row_bytes);
  Result<void> outcome;
  for (size_t s = 0; s < strips.size() && outcome; ++s) {
    const PngRowSource rows(current, strips[s].first_row, reader.height());
    auto running = start_bands(context.thread_pool(), rows, bands, strips[s].first_band,
                               strips[s].end_band, outcome);
    // The next strip comes back while this one's bands deflate.
    std::optional<Result<CPUTexture>> next;
    if (s + 1 < strips.size() && outcome) next = co_await read_strip(reader, strips[s + 1]);
    co_await finish_bands(std::move(running), idat, outcome);
    if (next && !*next && outcome) outcome = std::unexpected(std::move(*next).error());
    if (next && *next) current = std::move(**next);
  }
  co_return end_png_file(out, start, std::move(outcome));
}

}  // namespace zanbrel
