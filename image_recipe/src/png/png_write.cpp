// PNG encoding: header and colour chunks written here, the image data filtered and deflated in
// row bands, side by side on a pool when one is given.
#include "image_recipe/src/png/png_write.hpp"

#include <zlib.h>

#include "image_recipe/src/png/png_chunks.hpp"
#include "image_recipe/src/png/png_idat.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Compared whole against info.chromaticities: only an exact match of all eight values writes cHRM
// on the sRGB path.
constexpr std::array<uint32_t, 8> kSrgbChromaticities = {31270, 32900, 64000, 33000,
                                                         30000, 60000, 15000, 6000};

// Each value is appended as four big-endian bytes, so n values give 4n bytes; the two sizes give
// the first eight bytes of IHDR.
std::vector<uint8_t> be32_values(std::span<const uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) append_be32(out, v);
  return out;
}

void append_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  append_png_chunk(out, type, {data});
}

}  // namespace

Result<std::vector<uint8_t>> png_header(const PngColorInfo& info, const PngRowSource& rows) {
  // A zero side, or one above 0x7fffffff, gives PngWriteFailure before anything is built, so the
  // caller's buffer is never touched.
  if (rows.width() == 0 || rows.height() == 0 || rows.width() > 0x7fffffffu ||
      rows.height() > 0x7fffffffu)
    return fail(errors::PngWriteFailure{});
  std::vector<uint8_t> out;
  out.insert(out.end(), std::begin(kPngSignature), std::end(kPngSignature));
  std::vector<uint8_t> ihdr = be32_values(std::array{rows.width(), rows.height()});
  // After the two sizes come bit depth and colour type, then the compression, filter and interlace
  // methods, all 0.
  ihdr.insert(ihdr.end(), {uint8_t(rows.bit_depth()), uint8_t(rows.color_type()), 0, 0, 0});
  append_chunk(out, "IHDR", ihdr);

  if (info.srgb_intent && !info.icc_profile) {
    // The profile is the more exact description, so an sRGB marker beside one is dropped.
    append_chunk(out, "sRGB", std::array{*info.srgb_intent});
    if (info.gamma == 45455u) append_chunk(out, "gAMA", be32_values(std::array{45455u}));
    if (info.chromaticities == kSrgbChromaticities)
      append_chunk(out, "cHRM", be32_values(kSrgbChromaticities));
    // Returning here means an sRGB header carries gAMA and cHRM only in their standard values; any
    // other gamma or chromaticities in the info are not written.
    return out;
  }
  if (info.gamma) append_chunk(out, "gAMA", be32_values(std::array{*info.gamma}));
  if (info.chromaticities) append_chunk(out, "cHRM", be32_values(*info.chromaticities));
  if (info.icc_profile) {
    const std::span<const uint8_t> profile = info.icc_profile->bytes();
    // compressBound is zlib's worst-case output size, so the buffer can hold any result; compress2
    // then lowers packed_size to the real length, and the resize below trims the rest.
    uLongf packed_size = compressBound(uLong(profile.size()));
    // The name "_", its terminator, and compression method 0.
    std::vector<uint8_t> iccp = {'_', 0, 0};
    iccp.resize(iccp.size() + packed_size);
    if (compress2(iccp.data() + 3, &packed_size, profile.data(), uLong(profile.size()), 6) != Z_OK)
      return fail(errors::PngWriteFailure{});
    iccp.resize(3 + packed_size);
    append_chunk(out, "iCCP", iccp);
  }
  return out;
}

// Cutting back to start removes the header and every IDAT byte appended after it, while bytes
// already in out before start stay.
Result<void> end_png_file(std::vector<uint8_t>& out, size_t start, Result<void> outcome) {
  if (outcome)
    append_png_chunk(out, "IEND", {});
  else
    out.resize(start);
  return outcome;
}

Result<void> write_png(std::vector<uint8_t>& out, const PngColorInfo& info,
                       const CPUTexture& texture) {
  const PngRowSource rows(texture);
  const std::vector<uint8_t> header = ZB_TRY(png_header(info, rows));
  const std::vector<RowBand> cut = png_row_bands(rows.height(), rows.row_bytes());
  // Taken only after the header has been built, so a header failure returns with out unchanged.
  const size_t start = out.size();
  out.insert(out.end(), header.begin(), header.end());
  IdatWriter idat(out, cut, rows.row_bytes());
  for (size_t i = 0; i < cut.size(); ++i) {
    // Bands are deflated one after another on this thread, and the flag marks the final one; a
    // failed band stops the loop and cuts out back to start.
    Result<DeflatedBand> band = deflate_band(rows, cut[i], i + 1 == cut.size());
    if (!band) return end_png_file(out, start, std::unexpected(std::move(band).error()));
    idat.append(std::move(*band));
  }
  return end_png_file(out, start, {});
}

// info is taken by value, so the coroutine keeps its own copy across suspension; out and texture
// stay references that must outlive the task.
Task<Result<void>> write_png(std::vector<uint8_t>& out, PngColorInfo info,
                             const CPUTexture& texture, ThreadPool& pool) {
  const PngRowSource rows(texture);
  const std::vector<uint8_t> header = ZB_CO_TRY(png_header(info, rows));
  const std::vector<RowBand> cut = png_row_bands(rows.height(), rows.row_bytes());
  Result<void> outcome;
  // The bands start on the pool before the header is appended; outcome is shared with them and,
  // once finish_bands returns, decides whether IEND is written or out is cut back.
  auto running = start_bands(pool, rows, cut, 0, cut.size(), outcome);
  const size_t start = out.size();
  out.insert(out.end(), header.begin(), header.end());
  IdatWriter idat(out, cut, rows.row_bytes());
  co_await finish_bands(std::move(running), idat, outcome);
  co_return end_png_file(out, start, std::move(outcome));
}

}  // namespace zanbrel
