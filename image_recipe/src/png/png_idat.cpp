// Row bands are independent deflate streams joined by sync flushes: a decoder reads them as one
// stream, and the zlib checksum is combined from the bands' own.
#include "image_recipe/src/png/png_idat.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "foundation/src/fixed_point.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/png/png_chunks.hpp"
#include "image_recipe/src/png/png_row_filter.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// The target amount of filtered row data per band. For example, rows of 4000 bytes give 524288 /
// 4000 = 131 rows per band.
constexpr size_t kBandBytes = size_t{512} << 10;

// The PNG IHDR bit depth and colour type codes (0 grey, 2 RGB, 6 RGBA), with the bytes each pixel
// takes in the file.
struct Layout {
  int bit_depth;
  int color_type;
  size_t bytes_per_pixel;
};

Layout layout_of(CPUTexture::Kind kind) {
  switch (kind) {
    case CPUTexture::Kind::R8:
      return {8, 0, 1};
    case CPUTexture::Kind::RGBU8:
      return {8, 2, 3};
    case CPUTexture::Kind::RGBU16:
      return {16, 2, 6};
    case CPUTexture::Kind::RGBAU8:
      return {8, 6, 4};
    // Float kinds land here because row() converts them to 16-bit RGBA as it writes them.
    default:  // 16-bit RGBA, and the float types converted to it
      return {16, 6, 8};
  }
}

// Every half-precision bit pattern's 16-bit integer, as PixelRGBAU16::from_rgba makes it: a
// table lookup instead of a conversion and a rounding per channel.
const std::array<uint16_t, 65536>& half_to_u16() {
  // Built on the first call and kept for the program's life. It is 128 KiB, so it lives on the
  // heap, and the function-local static makes its construction happen once even when bands run in
  // parallel.
  static const auto table = [] {
    auto t = std::make_unique<std::array<uint16_t, 65536>>();
    for (uint32_t bits = 0; bits < 65536; ++bits)
      (*t)[bits] = float_unit_to_u16(half_bits_to_float(uint16_t(bits)));
    return t;
  }();
  return *table;
}

// Writes N channels big-endian, high byte first, into 2N bytes. For example, 0x1234 becomes 0x12,
// 0x34.
template <size_t N>
void put_be16(uint8_t* out, const std::array<uint16_t, N>& channels) {
  for (size_t c = 0; c < N; ++c) {
    out[2 * c] = uint8_t(channels[c] >> 8);
    out[2 * c + 1] = uint8_t(channels[c]);
  }
}

}  // namespace

PngRowSource::PngRowSource(const CPUTexture& texture)
    : texture_(&texture), width_(texture.width()), height_(texture.height()) {
  Layout layout = layout_of(texture.kind());
  bit_depth_ = layout.bit_depth;
  color_type_ = layout.color_type;
  bytes_per_pixel_ = layout.bytes_per_pixel;
}

// height_ becomes the whole image's height, so bands and the header describe the full image. row()
// then subtracts first_row_ to index into the strip, and `y` must lie within the strip's rows.
PngRowSource::PngRowSource(const CPUTexture& strip, uint32_t first_row, uint32_t image_height)
    : PngRowSource(strip) {
  first_row_ = first_row;
  height_ = image_height;
}

size_t png_row_bytes(CPUTexture::Kind kind, uint32_t width) {
  return size_t{width} * layout_of(kind).bytes_per_pixel;
}

std::span<const uint8_t> PngRowSource::row(uint32_t y, std::vector<uint8_t>& scratch) const {
  return std::visit(
      [&](const auto& rows) -> std::span<const uint8_t> {
        using P = typename std::decay_t<decltype(rows)>::value_type::value_type;
        const auto& pixels = rows[y - first_row_];
        // The alias P is the pixel type of whichever row vector the variant holds, so each branch
        // below is chosen at compile time.
        if constexpr (std::is_same_v<P, PixelR8>) {
          static_assert(sizeof(P) == 1);
          return {reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size()};
        } else if constexpr (std::is_same_v<decltype(P{}.c), std::array<uint8_t, P::kBytes>>) {
          static_assert(sizeof(P) == P::kBytes);
          return {reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * P::kBytes};
        } else {
          // Every other type is written into `scratch`. 16-bit integers are written big-endian,
          // half floats go through the table, and the remaining types go through to_rgba and
          // from_rgba.
          scratch.resize(row_bytes());
          uint8_t* out = scratch.data();
          for (const P& pixel : pixels) {
            if constexpr (std::is_same_v<P, PixelRGBU16> || std::is_same_v<P, PixelRGBAU16>) {
              put_be16(out, pixel.c);
            } else if constexpr (std::is_same_v<P, PixelRGBAF16>) {
              const auto& table = half_to_u16();
              put_be16(out, std::array<uint16_t, 4>{table[pixel.c[0]], table[pixel.c[1]],
                                                    table[pixel.c[2]], table[pixel.c[3]]});
            } else {
              put_be16(out, PixelRGBAU16::from_rgba(pixel.to_rgba()).c);
            }
            out += bytes_per_pixel_;
          }
          // This view points into `scratch` and stays valid only until `scratch` is next changed.
          // deflate_band tells the two cases apart by comparing data pointers.
          return scratch;
        }
      },
      texture_->rows());
}

std::vector<RowBand> png_row_bands(uint32_t height, size_t row_bytes) {
  // The max(row_bytes, 1) guards the division. For a height of 1000 and rows of 4000 bytes, this
  // gives 131 rows per band.
  const uint32_t rows_per_band =
      uint32_t(std::clamp<size_t>(kBandBytes / std::max<size_t>(row_bytes, 1), 1, height));
  std::vector<RowBand> bands;
  // Steps by the smaller of the band size and the rows left, so only the last band is short. In
  // the example, the bands are seven of 131 rows and [917, 1000).
  for (uint32_t begin = 0; begin < height; begin += std::min(rows_per_band, height - begin))
    bands.push_back({begin, begin + std::min(rows_per_band, height - begin)});
  return bands;
}

Result<DeflatedBand> deflate_band(const PngRowSource& rows, RowBand band, bool last) {
  z_stream z{};
  // Raw deflate: the zlib header and checksum are written once for the whole image.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail(errors::PngWriteFailure{});
  // Calls deflateEnd on every return path, the failures included.
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};

  const size_t row_bytes = rows.row_bytes();
  DeflatedBand out;
  // Each row's bytes plus its filter-type byte. IdatWriter needs this length to combine checksums.
  out.filtered_length = (row_bytes + 1) * (band.end - band.begin);
  // The bound plus slack for the flush. The loop below still grows the buffer if deflate runs out
  // of room.
  size_t capacity = deflateBound(&z, uLong(out.filtered_length)) + 64;
  out.data.reset(new (std::nothrow) uint8_t[capacity]);
  if (!out.data) return fail(errors::PngWriteFailure{});
  z.next_out = out.data.get();
  z.avail_out = uInt(capacity);

  std::vector<uint8_t> previous_scratch, row_scratch;
  std::vector<uint8_t> zeros;
  std::span<const uint8_t> previous;
  // PNG filters treat the row above the image's first row as zeros. Later bands read row begin -
  // 1, which is why a strip also holds the row above its first band.
  if (band.begin == 0) {
    zeros.assign(row_bytes, 0);
    previous = zeros;
  } else {
    previous = rows.row(band.begin - 1, previous_scratch);
  }
  std::vector<uint8_t> filtered(row_bytes + 1);
  for (uint32_t y = band.begin; y < band.end; ++y) {
    std::span<const uint8_t> row = rows.row(y, row_scratch);
    filter_row_adaptive(previous, row, rows.bytes_per_pixel(), filtered.data());
    // Runs from 1, the Adler-32 start value set in DeflatedBand, over exactly the bytes deflated.
    out.adler = uint32_t(adler32(out.adler, filtered.data(), uInt(filtered.size())));
    const bool final_row = y + 1 == band.end;
    // Rows inside the band use no flush. The band's final row gets a sync flush, or Z_FINISH if
    // this is the image's last band.
    const int flush = !final_row ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    for (;;) {
      if (z.avail_out == 0) {
        // Past the bound only if the bound is wrong; grow rather than fail.
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity * 2]);
        if (!grown) return fail(errors::PngWriteFailure{});
        std::memcpy(grown.get(), out.data.get(), capacity);
        out.data = std::move(grown);
        z.next_out = out.data.get() + capacity;
        z.avail_out = uInt(capacity);
        capacity *= 2;
      }
      const int status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return fail(errors::PngWriteFailure{});
      if (status == Z_STREAM_END) break;
      // Stops only when the input is consumed and output room is left. A full output buffer may
      // mean deflate still holds pending flush bytes.
      if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out != 0) break;
    }
    // The row buffers swap roles: this row is the next one's "above".
    if (row.data() == row_scratch.data()) {
      std::swap(previous_scratch, row_scratch);
      previous = previous_scratch;
    } else {
      previous = row;
    }
  }
  // total_out counts everything written, including the bytes placed before the buffer grew.
  out.size = z.total_out;
  return out;
}

Task<Result<DeflatedBand>> deflate_band_task(const PngRowSource* rows, RowBand band, bool last) {
  co_return deflate_band(*rows, band, last);
}

std::vector<JoinHandle<Result<DeflatedBand>>> start_bands(ThreadPool& pool,
                                                          const PngRowSource& rows,
                                                          std::span<const RowBand> bands,
                                                          size_t first, size_t end,
                                                          Result<void>& outcome) {
  std::vector<JoinHandle<Result<DeflatedBand>>> running;
  running.reserve(end - first);
  // Stops starting bands once `outcome` holds an error. Bands already started are returned so the
  // caller can still await them.
  for (size_t i = first; i < end && outcome; ++i) {
    // Only the image's final band finishes the stream, whichever strip's range is being started.
    auto started = spawn(pool, deflate_band_task(&rows, bands[i], i + 1 == bands.size()));
    if (started)
      running.push_back(std::move(*started));
    else
      outcome = std::unexpected(std::move(started).error());
  }
  return running;
}

Task<void> finish_bands(std::vector<JoinHandle<Result<DeflatedBand>>> running, IdatWriter& idat,
                        Result<void>& outcome) {
  for (auto& handle : running) {
    Result<DeflatedBand> band = co_await std::move(handle);
    // Only the first error is kept. Bands arriving after a failure are awaited but dropped.
    if (!band && outcome) outcome = std::unexpected(std::move(band).error());
    if (band && outcome) idat.append(std::move(*band));
  }
}

IdatWriter::IdatWriter(std::vector<uint8_t>& out, std::span<const RowBand> bands, size_t row_bytes)
    : out_(out), remaining_(bands.size()) {
  uLong filtered = 0;
  // The total filtered size of all bands, used to size the reservation.
  for (const RowBand& band : bands) filtered += uLong(row_bytes + 1) * (band.end - band.begin);
  // Chunk framing, zlib header and trailer, the sync flushes, and IEND.
  out_.reserve(out_.size() + compressBound(filtered) + 24 * bands.size() + 64);
}

void IdatWriter::append(DeflatedBand band) {
  // Deflate, a 32 KiB window, the fastest level, and the header check bits.
  constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
  // Joins the running checksum with the band's own, using the band's filtered length.
  adler_ = uint32_t(adler32_combine(adler_, band.adler, z_off_t(band.filtered_length)));
  const uint8_t trailer[4] = {uint8_t(adler_ >> 24), uint8_t(adler_ >> 16), uint8_t(adler_ >> 8),
                              uint8_t(adler_)};
  std::span<const uint8_t> head, tail;
  // The header goes only before the first band's data, and the trailer only after the last band's.
  // A one-band image gets both in its single chunk.
  if (first_) head = kZlibHeader;
  if (--remaining_ == 0) tail = trailer;
  first_ = false;
  // Each band becomes one IDAT chunk of its own.
  append_png_chunk(out_, "IDAT", {head, band.bytes(), tail});
}

}  // namespace zanbrel
