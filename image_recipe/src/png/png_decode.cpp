// PNG decoding: our own chunk walk for colour chunks and animation, libpng for the pixels.
#include "image_recipe/src/png/png_decode.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "image_recipe/src/png/png_chunks.hpp"
#include "image_recipe/src/png/png_iccp.hpp"
#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_read.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (source->size - source->pos < length) png_error(png, "truncated");
  std::memcpy(out, source->data + source->pos, length);
  source->pos += length;
}

// The two functions below hold only trivially destructible locals, so libpng's longjmp on an
// error skips no destructor.
bool read_header(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// libpng allocates and clears its own row buffers here, so this runs only once the image is
// known to be within bounds. Rows are read one by one into `samples`, whose capacity holds the
// whole image (every pass of an interlaced image fills its pixels into the same rows), so no
// table of row pointers is needed. The rows are made as the first pass reaches them, so image
// data that ends early fails before the memory of the whole image is touched.
bool read_rows(png_structp png, png_infop info, std::vector<uint8_t>& samples, uint64_t row_bytes,
               uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != row_bytes) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint64_t end = (uint64_t{y} + 1) * row_bytes;
      if (samples.size() < end) samples.resize(size_t(end));
      png_read_row(png, samples.data() + y * row_bytes, nullptr);
    }
  }
  return true;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

std::optional<ColorType> color_type_of(uint8_t png_color_type) {
  switch (png_color_type) {
    case 0:
      return ColorType::Grayscale;
    case 2:
      return ColorType::RGB;
    case 3:
      return ColorType::Palette;
    case 4:
      return ColorType::GrayscaleAlpha;
    case 6:
      return ColorType::RGBAlpha;
    default:
      return std::nullopt;
  }
}

uint64_t samples_per_pixel(ColorType type) {
  switch (type) {
    case ColorType::RGB:
      return 3;
    case ColorType::GrayscaleAlpha:
      return 2;
    case ColorType::RGBAlpha:
      return 4;
    default:
      return 1;
  }
}

// A copy's shortest codes, one bit for its length of 258 and one for its distance, make deflate
// write at most 258 bytes for two bits read: a stream inflates to at most 1032 times its size,
// and the zlib header and checksum around it inflate to nothing.
constexpr uint64_t kDeflateMaxExpansion = 1032;
// Slack above that bound, so that no image rests on the exact ratio.
constexpr uint64_t kDeflateSlackBytes = 4096;

// The bytes libpng inflates to read every row: a filter byte and the packed pixels for each row
// of the image, or of each Adam7 pass when interlaced; a pass without columns or rows has none.
uint64_t filtered_bytes(uint32_t width, uint32_t height, uint64_t bits_per_pixel, bool interlaced) {
  auto rows_bytes = [&](uint64_t columns, uint64_t rows) {
    if (columns == 0 || rows == 0) return uint64_t{0};
    return saturating_product(rows, 1 + (columns * bits_per_pixel + 7) / 8);
  };
  if (!interlaced) return rows_bytes(width, height);
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const uint64_t pass_bytes = rows_bytes(PNG_PASS_COLS(width, pass), PNG_PASS_ROWS(height, pass));
    total = std::min(total, UINT64_MAX - pass_bytes) + pass_bytes;
  }
  return total;
}

// Whether `idat_bytes` of zlib data could inflate to `filtered` bytes.
bool can_inflate_to(uint64_t idat_bytes, uint64_t filtered) {
  return filtered <= kDeflateSlackBytes ||
         filtered - kDeflateSlackBytes <= saturating_product(idat_bytes, kDeflateMaxExpansion);
}

// Whether every palette index of the packed rows names an entry of a palette with `entries`
// colours; the bits after the last pixel of a row are padding and not looked at.
bool indices_within(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                    uint8_t bit_depth, size_t entries) {
  if (entries >= (size_t(1) << bit_depth)) return true;
  const uint64_t row_bytes = (uint64_t(width) * bit_depth + 7) / 8;
  const unsigned mask = (1u << bit_depth) - 1;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = samples.data() + y * row_bytes;
    for (uint64_t x = 0; x < width; ++x) {
      const uint64_t bit = x * bit_depth;
      const unsigned index = (row[bit / 8] >> (8 - bit_depth - bit % 8)) & mask;
      if (index >= entries) return false;
    }
  }
  return true;
}

// The profile of the first iCCP chunk. PNG pixels are grey, RGB or palette colours: only a grey
// or an RGB profile describes them, and either is taken on either kind of image, as files in
// the wild pair them freely. A damaged chunk is a damaged profile: without it the pixels'
// meaning is unknown.
Result<ICCProfile> embedded_profile(const PngChunk& iccp, ColorType type, uint8_t bit_depth) {
  if (!iccp.crc_matches()) return fail(errors::ICCProfileCorrupted{});
  ICCProfile profile = ZB_TRY(read_iccp_profile(iccp.data));
  const Result<ColorSpace> space = profile.data_color_space();
  if (space && (*space == ColorSpace::Gray || *space == ColorSpace::Rgb)) return profile;
  return fail(errors::UnsupportedColorFormat{
      fmt::format("the PNG's ICC profile has colour space {}, which cannot describe its {}-bit "
                  "{} pixels",
                  profile.data_color_space_name(), bit_depth, to_string(type))});
}

// The decode; `width` and `height` are set as soon as the header gives them, for the error of an
// allocation that fails later.
Result<DecodedPng> decode(std::span<const uint8_t> bytes, const PngHeaderCheck& before_pixels,
                          uint32_t& width, uint32_t& height) {
  auto unreadable = [] { return internal_error("Could not read PNG info"); };
  auto chunks = ZB_TRY(read_png_chunks(bytes, true));
  const PngChunk& ihdr = chunks.front();
  if (ihdr.data.size() != 13) return unreadable();
  width = read_be32(&ihdr.data[0]);
  height = read_be32(&ihdr.data[4]);
  uint8_t bit_depth = ihdr.data[8];
  std::optional<ColorType> color_type = color_type_of(ihdr.data[9]);
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !color_type)
    return unreadable();

  DecodedPng out;
  const PngChunk* iccp = nullptr;
  bool animated = false;
  for (const PngChunk& c : chunks) {
    auto name = c.name();
    if (name == "fcTL") animated = true;
    if (name == "iCCP" && iccp == nullptr) iccp = &c;
    // libpng is told to skip the colour chunks below, so their CRCs are checked here; a
    // damaged one is dropped, as libpng drops damaged ancillary chunks.
    if ((name == "sRGB" || name == "gAMA" || name == "cHRM") && !c.crc_matches()) continue;
    if (name == "sRGB" && c.data.size() == 1) out.color.srgb_intent = c.data[0];
    if (name == "gAMA" && c.data.size() == 4) out.color.gamma = read_be32(c.data.data());
    if (name == "cHRM" && c.data.size() == 32) {
      std::array<uint32_t, 8> values;
      for (size_t i = 0; i < 8; ++i) values[i] = read_be32(&c.data[4 * i]);
      out.color.chromaticities = values;
    }
    if (name == "PLTE") out.samples.palette.emplace(c.data.begin(), c.data.end());
    if (name == "tRNS") out.samples.transparency.emplace(c.data.begin(), c.data.end());
  }
  if (out.color.srgb_intent) out.color.gamma = 45455;

  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (rs.png == nullptr) return unreadable();
  rs.info = png_create_info_struct(rs.png);
  if (rs.info == nullptr) return unreadable();
  // Colour chunks are read here; libpng's own checks of them (which drop an sRGB chunk that
  // meets an iCCP one, and a profile whose colour space is not the pixels') must not interfere.
  static const png_byte kIgnored[] = {'s', 'R', 'G', 'B', 0, 'g', 'A', 'M', 'A', 0,
                                      'c', 'H', 'R', 'M', 0, 'i', 'C', 'C', 'P', 0};
  png_set_keep_unknown_chunks(rs.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 4);
  // The sample buffer bound below is the only size limit.
  png_set_user_limits(rs.png, 0x7FFFFFFF, 0x7FFFFFFF);
  MemorySource source{bytes.data(), bytes.size(), 0};
  png_set_read_fn(rs.png, &source, on_read);
  if (!read_header(rs.png, rs.info)) return unreadable();

  if (animated) return internal_error("PNGs with frames are not yet supported");

  if (iccp != nullptr)
    out.color.icc_profile = ZB_TRY(embedded_profile(*iccp, *color_type, bit_depth));
  if (before_pixels) ZB_TRY_VOID(before_pixels(width, height, *color_type, bit_depth));

  // Below 2^37 (width under 2^31, at most 4 samples of 16 bits); times the height it can pass
  // 2^64.
  const uint64_t row_bytes = (uint64_t(width) * samples_per_pixel(*color_type) * bit_depth + 7) / 8;
  const uint64_t sample_bytes = saturating_product(row_bytes, height);
  if (sample_bytes > kMaxDecodedImageBytes) return fail(errors::PngCannotLoadData{});
  // Image data too short to fill the frame is known from the chunk lengths alone: it fails here
  // rather than after inflating what there is into rows of the whole image's buffer. After the
  // caller's check, whose refusal of the same header stays as it was.
  const bool interlaced = png_get_interlace_type(rs.png, rs.info) == PNG_INTERLACE_ADAM7;
  const uint64_t needed =
      filtered_bytes(width, height, samples_per_pixel(*color_type) * bit_depth, interlaced);
  if (!can_inflate_to(idat_run_bytes(bytes, chunks.back()), needed))
    return fail(errors::PngCannotLoadData{});
  auto buffer = reserve_sample_buffer(sample_bytes);
  if (!buffer) return out_of_memory_for_image(width, height);
  if (!read_rows(rs.png, rs.info, *buffer, row_bytes, height))
    return fail(errors::PngCannotLoadData{});
  if (*color_type == ColorType::Palette && out.samples.palette &&
      !indices_within(*buffer, width, height, bit_depth, out.samples.palette->size() / 3))
    return fail(errors::PngCannotLoadData{});

  out.samples.bytes = std::move(*buffer);
  out.samples.width = width;
  out.samples.height = height;
  out.samples.color_type = *color_type;
  out.samples.bit_depth = bit_depth;
  return out;
}

}  // namespace

Result<DecodedPng> decode_png(std::span<const uint8_t> bytes, const PngHeaderCheck& before_pixels) {
  uint32_t width = 0;
  uint32_t height = 0;
  try {
    return decode(bytes, before_pixels, width, height);
  } catch (const std::bad_alloc&) {
    // Only the walk over the chunks allocates before the header is read.
    if (width == 0 || height == 0) {
      return invalid_input(
          fmt::format("not enough memory to read a PNG file of {} bytes", bytes.size()));
    }
    return out_of_memory_for_image(width, height);
  }
}

Result<DecodedPng> decode_png_file(const std::string& path, const PngHeaderCheck& before_pixels) {
  Result<RegularFile> file = RegularFile::open(path);
  if (!file) return fail(errors::FileOpenFailed{});
  Result<std::vector<uint8_t>> bytes;
  try {
    bytes = file->read_to_end(kMaxPngFileBytes, kPngFileBufferBytes);
  } catch (const std::bad_alloc&) {
    return invalid_input(
        fmt::format("not enough memory to read the PNG file {}", path_shown(path)));
  }
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return decode_png(*bytes, before_pixels);
}

}  // namespace zanbrel
