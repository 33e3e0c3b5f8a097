// PNG encoding through libpng: adaptive row filters, fast deflate, colour chunks.
#include "image_recipe/src/png/png_write.hpp"

#include <png.h>

#include <csetjmp>
#include <new>

namespace zanbrel {
namespace {

constexpr std::array<uint32_t, 8> kSrgbChromaticities = {31270, 32900, 64000, 33000,
                                                         30000, 60000, 15000, 6000};

// Everything libpng needs, in plain values, so that a longjmp out of libpng skips no destructor.
struct EncodeParams {
  uint32_t width;
  uint32_t height;
  int bit_depth;
  int color_type;
  int srgb_intent;  // -1: none
  bool has_gamma;
  uint32_t gamma;
  bool has_chrm;
  const uint32_t* chrm;
  const uint8_t* icc;
  uint32_t icc_size;
  png_bytepp rows;
};

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

bool encode(png_structp png, png_infop info, const EncodeParams& p) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, p.width, p.height, p.bit_depth, p.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  png_set_compression_level(png, 1);
  png_set_text_compression_level(png, 6);
  if (p.srgb_intent >= 0) png_set_sRGB(png, info, p.srgb_intent);
  if (p.has_gamma) png_set_gAMA_fixed(png, info, png_fixed_point(p.gamma));
  if (p.has_chrm)
    png_set_cHRM_fixed(png, info, png_fixed_point(p.chrm[0]), png_fixed_point(p.chrm[1]),
                       png_fixed_point(p.chrm[2]), png_fixed_point(p.chrm[3]),
                       png_fixed_point(p.chrm[4]), png_fixed_point(p.chrm[5]),
                       png_fixed_point(p.chrm[6]), png_fixed_point(p.chrm[7]));
  if (p.icc != nullptr) png_set_iCCP(png, info, "_", PNG_COMPRESSION_TYPE_BASE, p.icc, p.icc_size);
  png_write_info(png, info);
  png_write_image(png, p.rows);
  png_write_end(png, info);
  return true;
}

struct Layout {
  int bit_depth;
  int color_type;
  size_t bytes_per_pixel;
};

Layout layout_of(CPUTexture::Kind kind) {
  switch (kind) {
    case CPUTexture::Kind::R8:
      return {8, PNG_COLOR_TYPE_GRAY, 1};
    case CPUTexture::Kind::RGBU8:
      return {8, PNG_COLOR_TYPE_RGB, 3};
    case CPUTexture::Kind::RGBU16:
      return {16, PNG_COLOR_TYPE_RGB, 6};
    case CPUTexture::Kind::RGBAU8:
      return {8, PNG_COLOR_TYPE_RGBA, 4};
    default:
      return {16, PNG_COLOR_TYPE_RGBA, 8};
  }
}

}  // namespace

Result<void> write_png(std::vector<uint8_t>& out, const PngColorInfo& info,
                       const CPUTexture& texture) {
  std::optional<CPUTexture> converted;
  if (texture.kind() == CPUTexture::Kind::RGBAF16 || texture.kind() == CPUTexture::Kind::RGBAF32)
    converted = texture.transform_pixels(&PixelRGBAU16::from_rgba);
  const CPUTexture& source = converted ? *converted : texture;
  Layout layout = layout_of(source.kind());
  uint32_t width = source.width();
  uint32_t height = source.height();
  if (width == 0 || height == 0) return fail(errors::PngWriteFailure{});

  std::vector<uint8_t> data =
      std::visit([](const auto& rows) { return flatten_rows(rows); }, source.rows());
  std::vector<png_bytep> rows(height);
  size_t row_bytes = size_t(width) * layout.bytes_per_pixel;
  for (size_t y = 0; y < height; ++y) rows[y] = data.data() + y * row_bytes;

  std::vector<uint8_t> icc;
  if (info.icc_profile) icc = info.icc_profile->write_to_bytes();
  bool use_srgb = info.srgb_intent.has_value() && !info.icc_profile;
  EncodeParams params{width,
                      height,
                      layout.bit_depth,
                      layout.color_type,
                      -1,
                      false,
                      0,
                      false,
                      nullptr,
                      icc.empty() ? nullptr : icc.data(),
                      uint32_t(icc.size()),
                      rows.data()};
  if (use_srgb) {
    params.srgb_intent = *info.srgb_intent;
    params.has_gamma = info.gamma == 45455u;
    params.gamma = 45455;
    params.has_chrm = info.chromaticities == kSrgbChromaticities;
    params.chrm = kSrgbChromaticities.data();
  } else {
    params.has_gamma = info.gamma.has_value();
    params.gamma = info.gamma.value_or(0);
    params.has_chrm = info.chromaticities.has_value();
    if (info.chromaticities) params.chrm = info.chromaticities->data();
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return fail(errors::PngWriteFailure{});
  png_infop png_info = png_create_info_struct(png);
  if (png_info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail(errors::PngWriteFailure{});
  }
  size_t start = out.size();
  png_set_write_fn(png, &out, on_write, on_flush);
  bool ok = encode(png, png_info, params);
  png_destroy_write_struct(&png, &png_info);
  if (!ok) {
    out.resize(start);
    return fail(errors::PngWriteFailure{});
  }
  return {};
}

}  // namespace zanbrel
