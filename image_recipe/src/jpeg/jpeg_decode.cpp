// JPEG decoding through libjpeg, with errors turned into values; lossless files and files of more
// than 8 bits per sample are handed to DCMTK's decoders.
#include "image_recipe/src/jpeg/jpeg_decode.hpp"

#include <fmt/format.h>

// jpeglib.h needs FILE and size_t declared first, and jerror.h the configuration jpeglib.h
// reads (its arithmetic-coding messages exist only then).
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image_recipe/src/jpeg/exif_orientation.hpp"
#include "image_recipe/src/jpeg/jpeg_dcmtk_decode.hpp"
#include "image_recipe/src/jpeg/jpeg_failure.hpp"
#include "image_recipe/src/jpeg/jpeg_frame_checks.hpp"
#include "image_recipe/src/jpeg/jpeg_headers.hpp"
#include "image_recipe/src/jpeg/jpeg_pixel_format.hpp"
#include "image_recipe/src/jpeg/jpeg_profile.hpp"

namespace zanbrel {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// libjpeg only warns about scan data that is cut short, lost, undecodable or refines
// coefficients that never arrived, and fills the missing pixels with grey; such an image is a
// failure, and stopping at the first warning keeps a small file that claims a huge size from
// being decoded to its end. The other warnings
// (extraneous bytes before a marker, unknown JFIF revisions, odd scan parameters) leave the
// pixels intact.
bool loses_pixels(int msg_code) {
  switch (msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void on_emit_message(j_common_ptr cinfo, int level) {
  if (level < 0 && loses_pixels(cinfo->err->msg_code)) on_error_exit(cinfo);
}

// Plain C state only: the phases below longjmp back into themselves on a libjpeg error, so
// no destructor may be skipped.
struct Session {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  bool created;
  int header;
  JOCTET* icc;
  unsigned int icc_size;
  uint8_t orientation;
};

bool read_info(Session* s, const uint8_t* data, unsigned long size) {
  if (setjmp(s->err.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  s->cinfo.mem->max_memory_to_use = long(kMaxDecodedImageBytes);
  jpeg_mem_src(&s->cinfo, data, size);
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
  s->header = jpeg_read_header(&s->cinfo, TRUE);
  if (s->header == JPEG_HEADER_OK && !jpeg_read_icc_profile(&s->cinfo, &s->icc, &s->icc_size)) {
    s->icc = nullptr;
    s->icc_size = 0;
  }
  s->orientation = 1;
  // Saved markers live in the image's memory pool, which finishing the decode releases.
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 ||
        std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    uint8_t r = parse_exif_orientation({m->data, m->data_length});
    s->orientation = r >= 2 ? r : 1;
    break;
  }
  return true;
}

// Progressive scans refine coefficients component by component; a component whose DC
// coefficients never arrived has no picture at all.
bool every_component_scanned(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode || cinfo.coef_bits == nullptr) return true;
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (cinfo.coef_bits[c][0] < 0) return false;
  }
  return true;
}

// Rows are appended to `out` (reserved for the whole image) as they are decoded, so pages of an
// image that fails early are never touched.
bool read_pixels(Session* s, std::vector<uint8_t>* out, size_t row_bytes, unsigned int components) {
  if (setjmp(s->err.jump)) return false;
  jpeg_start_decompress(&s->cinfo);
  if (s->cinfo.output_components != int(components) ||
      s->cinfo.output_width != s->cinfo.image_width ||
      s->cinfo.output_height != s->cinfo.image_height) {
    std::snprintf(s->err.message, sizeof s->err.message, "unexpected output layout");
    return false;
  }
  if (!every_component_scanned(s->cinfo)) {
    std::snprintf(s->err.message, sizeof s->err.message,
                  "scan data missing for a colour component");
    return false;
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    out->resize(out->size() + row_bytes);
    JSAMPROW row = out->data() + out->size() - row_bytes;
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&s->cinfo);
  return true;
}

// Writers that put an Adobe (APP14) marker in a four-component file, which is nearly all of them,
// store CMYK (and YCCK, which libjpeg turns into CMYK) inverted: 255 is no ink. ICC profiles
// take ink amounts, 0 being no ink, so such samples are flipped back once here.
bool stores_inverted_cmyk(const jpeg_decompress_struct& cinfo) {
  return cinfo.num_components == 4 && cinfo.saw_Adobe_marker;
}

void invert_samples(std::span<uint8_t> samples) {
  for (uint8_t& v : samples) v = uint8_t(255 - v);
}

// Each component's sampling factors as libjpeg read (and checked) them.
std::vector<JpegSampling> sampling_of(const jpeg_decompress_struct& cinfo) {
  std::vector<JpegSampling> sampling;
  for (int c = 0; c < cinfo.num_components; ++c)
    sampling.push_back(
        {uint8_t(cinfo.comp_info[c].h_samp_factor), uint8_t(cinfo.comp_info[c].v_samp_factor)});
  return sampling;
}

struct SessionOwner {
  Session s{};
  ~SessionOwner() {
    if (s.created) jpeg_destroy_decompress(&s.cinfo);
    std::free(s.icc);
  }
};

Result<DecodedJpeg> decode_8_bit_jpeg(std::span<const uint8_t> bytes,
                                      const JpegHeaderCheck& before_pixels) {
  SessionOwner owner;
  Session& s = owner.s;
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = on_error_exit;
  s.err.pub.emit_message = on_emit_message;
  if (!read_info(&s, bytes.data(), (unsigned long)bytes.size()))
    return jpeg_failed("read_info", s.err.message);
  if (s.header != JPEG_HEADER_OK)
    return jpeg_failed("read_info", "decoder returned no image info after read_info");

  const uint32_t width = s.cinfo.image_width;
  const uint32_t height = s.cinfo.image_height;
  const std::optional<JpegPixelFormat> format = jpeg_pixel_format(s.cinfo.num_components, 8);
  if (!format)
    return jpeg_failed("read_info", fmt::format("unsupported number of colour components ({})",
                                                s.cinfo.num_components));
  s.cinfo.out_color_space = format->color_type == ColorType::Grayscale ? JCS_GRAYSCALE
                            : format->color_type == ColorType::RGB     ? JCS_RGB
                                                                       : JCS_CMYK;
  auto describe = [&](std::string_view what) {
    return jpeg_pixel_failure(what, width, height, format->name);
  };
  // What libjpeg has not consumed yet: the first scan's data and all after it.
  const uint64_t scan_bytes = s.cinfo.src->bytes_in_buffer;
  ZB_TRY_VOID(check_frame_before_pixels(
      width, height, sampling_of(s.cinfo),
      s.cinfo.arith_code ? JpegCoding::Arithmetic : JpegCoding::HuffmanDct, *format, scan_bytes,
      before_pixels));

  const size_t row_bytes = size_t(width) * format->components;
  // Checked before libjpeg allocates anything of the image's size; libjpeg's own whole-image
  // buffer (coefficients of a progressive or multi-scan file) is capped by the same bound.
  auto buffer = reserve_sample_buffer(uint64_t(row_bytes) * height);
  if (!buffer) return jpeg_failed("decode", describe(jpeg_too_large()));
  if (!read_pixels(&s, &*buffer, row_bytes, format->components))
    return jpeg_failed("decode", describe(s.err.message));
  if (stores_inverted_cmyk(s.cinfo)) invert_samples(*buffer);

  std::optional<std::span<const uint8_t>> icc;
  if (s.icc != nullptr) icc = std::span<const uint8_t>(s.icc, s.icc_size);
  ICCProfile profile = ZB_TRY(jpeg_profile(icc, *format, width, height));
  DecodedSamples samples{std::move(*buffer), width,       height, format->color_type, 8,
                         std::nullopt,       std::nullopt};
  return DecodedJpeg{std::move(samples), std::move(profile), s.orientation};
}

// Names the image's size when the frame header was found.
std::string out_of_memory(const std::optional<JpegFrame>& frame) {
  constexpr std::string_view what = "not enough memory to decode the image";
  if (!frame) return std::string(what);
  const auto format = jpeg_pixel_format(frame->components, frame->precision);
  return jpeg_pixel_failure(what, frame->width, frame->height, format ? format->name : "unknown");
}

}  // namespace

Result<DecodedJpeg> decode_jpeg(std::span<const uint8_t> bytes,
                                const JpegHeaderCheck& before_pixels) {
  // Only the frame header is read to route the file: libjpeg reads the EXIF and profile
  // segments of the files it decodes itself.
  const JpegLayout route = find_jpeg_frame(bytes);
  if (auto why = unread_coding(route)) return jpeg_failed("read_info", std::string(*why));
  try {
    // libjpeg-turbo 2.1 is built for 8-bit DCT samples only; deeper and lossless files go to
    // DCMTK's decoders before libjpeg would refuse them.
    if (route.frame && (route.frame->precision > 8 || route.frame->lossless()))
      return decode_dcmtk_jpeg(bytes, scan_jpeg_headers(bytes), before_pixels);
    return decode_8_bit_jpeg(bytes, before_pixels);
  } catch (const std::bad_alloc&) {
    return jpeg_failed("decode", out_of_memory(route.frame));
  }
}

}  // namespace zanbrel
