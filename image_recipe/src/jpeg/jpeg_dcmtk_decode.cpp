// JPEG decoding through DCMTK's IJG decoders for 8, 12 and 16 bits per sample.
//
// libavcodec's JPEG decoder would read the deeper files too, but the one Debian 12 ships reads 16
// extra bits after every lossless difference of category 16 (a difference of 32768, which is
// what a black first pixel of a 16-bit image codes), so such images decode to garbage or fail.
// The IJG decoders read them as the standard says.
//
// DCMTK builds its IJG libraries with the memory manager that ignores max_memory_to_use and
// reads no JPEGMEM variable, so their memory cannot be capped as libjpeg's is. The one
// allocation of the image's size they make is the whole-image buffer of a progressive or
// multi-scan file, which the frame's size bounds; it is held to kMaxDecodedImageBytes before
// decoding starts, as libjpeg's cap holds its own.
#include "image_recipe/src/jpeg/jpeg_dcmtk_decode.hpp"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djdijg8.h>
#include <dcmtk/dcmjpeg/djutils.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/jpeg/exif_orientation.hpp"
#include "image_recipe/src/jpeg/jpeg_failure.hpp"
#include "image_recipe/src/jpeg/jpeg_frame_checks.hpp"
#include "image_recipe/src/jpeg/jpeg_pixel_format.hpp"
#include "image_recipe/src/jpeg/jpeg_profile.hpp"
#include "image_recipe/src/jpeg/output_pages.hpp"
#include "image_recipe/src/pixel/decoded_samples.hpp"

namespace zanbrel {
namespace {

// The IJG decoders only warn about scan data that is damaged (a bad Huffman code, a marker in
// the middle of a scan) and carry on with made-up samples; such an image is a failure. Taking
// the warning here also keeps DCMTK from logging it. The decoders stop with an error (returned
// as a condition) for everything else, and suspend when the data ends early.
template <class Decoder>
class StrictDecoder : public Decoder {
 public:
  explicit StrictDecoder(const DJCodecParameter& params) : Decoder(params, OFFalse) {}
  void emitMessage(int msg_level) const override {
    if (msg_level < 0) warned_ = true;
  }
  bool warned() const { return warned_; }

 private:
  mutable bool warned_ = false;
};

// Decodes into `out` (rows of interleaved samples, 16-bit ones in native byte order); the error
// text when the decoder fails.
template <class Decoder>
std::optional<std::string> run_decoder(std::span<const uint8_t> bytes, std::span<uint8_t> out) {
  // No colour conversion: a greyscale frame has nothing to convert, and a lossless file holds its
  // components exactly as written. Lossless writers store RGB as it is (a YCbCr transform would
  // lose the exactness the coding exists for; libjpeg-turbo's TurboJPEG API, for one, always
  // writes lossless colour files as RGB), and the standard defines no colour transform for
  // predictive coding, so three lossless components are taken as R, G and B.
  const DJCodecParameter params(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default);
  try {
    StrictDecoder<Decoder> decoder(params);
    OFCondition status = decoder.init();
    if (status.bad()) return std::string(status.text());
    // The decoder only reads the compressed bytes; its interface predates const.
    status = decoder.decode(const_cast<Uint8*>(bytes.data()), Uint32(bytes.size()), out.data(),
                            Uint32(out.size()), OFFalse);
    if (status == EJ_Suspension) return std::string("Premature end of JPEG file");
    if (status.bad()) return std::string(status.text());
    if (decoder.warned()) return std::string("Corrupt JPEG data: damaged scan data");
  } catch (const std::bad_alloc&) {
    return std::string("not enough memory for the JPEG decoder");
  }
  return std::nullopt;
}

std::optional<std::string> run_decoder_for(const JpegFrame& frame, std::span<const uint8_t> bytes,
                                           std::span<uint8_t> out) {
  if (!frame.lossless()) return run_decoder<DJDecompressIJG12Bit>(bytes, out);
  if (frame.precision > 8) return run_decoder<DJDecompressIJG16Bit>(bytes, out);
  return run_decoder<DJDecompressIJG8Bit>(bytes, out);
}

// Why the frame cannot be decoded here, checked before any sample is read.
std::optional<std::string> unsupported_frame(const JpegFrame& frame) {
  if (frame.precision > 8 && frame.components != 1)
    return fmt::format(
        "unsupported JPEG with {} colour components of {} bits: only greyscale JPEG images may "
        "have more than 8 bits per sample",
        frame.components, frame.precision);
  if (frame.components != 1 && frame.components != 3)
    return fmt::format(
        "unsupported lossless JPEG with {} colour components: only greyscale and three-component "
        "lossless JPEG images are read",
        frame.components);
  // DCT coding has 8 or 12 bits per sample (8 never comes here), predictive coding 2 to 16.
  if (frame.lossless() ? frame.precision < 2 || frame.precision > 16 : frame.precision != 12)
    return fmt::format("Unsupported JPEG data precision {}", frame.precision);
  if (frame.width == 0 || frame.height == 0)
    return fmt::format("JPEG frame has no pixels (width={}, height={})", frame.width, frame.height);
  return std::nullopt;
}

// The decoder's whole-image buffer, needed when the file is progressive or its components may
// come in separate scans: 2-byte coefficients (DCT) or samples (lossless) of every component,
// padded to whole blocks and to a sampling factor of up to 4. 0 when the decoder streams rows.
uint64_t decoder_image_buffer_bytes(const JpegFrame& frame) {
  const bool progressive = !frame.lossless() && (frame.marker & 0x03) == 0x02;
  if (!progressive && frame.components == 1) return 0;
  const uint64_t step = frame.lossless() ? 4 : 32;
  const auto padded = [&](uint64_t side) { return (side + step - 1) / step * step; };
  const uint64_t value_bytes = frame.lossless() && frame.precision <= 8 ? 1 : 2;
  return frame.components * padded(frame.width) * padded(frame.height) * value_bytes;
}

// v clamped to 2^precision - 1 (a damaged lossless scan can overshoot) and scaled to 0 to `top`,
// rounded to nearest, so that the top of every precision is white.
uint32_t scale_to(uint32_t v, uint8_t precision, uint32_t top) {
  const uint32_t max = (uint32_t(1) << precision) - 1;
  return (std::min(v, max) * top + max / 2) / max;
}

// Decoded samples appended to `out` at the full range of their byte depth: 16-bit words from
// native to big-endian order, bytes as bytes. `decoded` holds whole 16-bit words.
void append_full_range(std::span<const uint8_t> decoded, uint8_t precision, uint8_t bit_depth,
                       std::vector<uint8_t>& out) {
  if (bit_depth == 8 && precision == 8) {
    out.insert(out.end(), decoded.begin(), decoded.end());
    return;
  }
  const size_t at = out.size();
  out.resize(at + decoded.size());
  uint8_t* to = out.data() + at;
  if (bit_depth == 16) {
    for (size_t i = 0; i + 1 < decoded.size(); i += 2) {
      uint16_t v;
      std::memcpy(&v, &decoded[i], 2);
      const uint32_t scaled = scale_to(v, precision, 65535);
      to[i] = uint8_t(scaled >> 8);
      to[i + 1] = uint8_t(scaled);
    }
  } else {
    for (size_t i = 0; i < decoded.size(); ++i)
      to[i] = uint8_t(scale_to(decoded[i], precision, 255));
  }
}

// Decodes `size` bytes of samples into pages nothing fills first (a byte the decoder leaves
// alone reads as 0, and a failed decode costs only what it wrote), then appends them to `out`
// scaled, piece by piece; the error text when the decoder fails.
std::optional<std::string> decode_to_full_range(const JpegFrame& frame,
                                                std::span<const uint8_t> bytes, size_t size,
                                                uint8_t bit_depth, std::vector<uint8_t>& out) {
  OutputPages pages{size};
  if (auto error = run_decoder_for(frame, bytes, pages.bytes())) return error;
  pages.drain([&](std::span<const uint8_t> piece) {
    append_full_range(piece, frame.precision, bit_depth, out);
  });
  return std::nullopt;
}

JpegCoding coding_of(const JpegFrame& frame) {
  if (frame.arithmetic()) return JpegCoding::Arithmetic;
  return frame.lossless() ? JpegCoding::HuffmanLossless : JpegCoding::HuffmanDct;
}

}  // namespace

Result<DecodedJpeg> decode_dcmtk_jpeg(std::span<const uint8_t> bytes, const JpegHeaders& headers,
                                      const JpegHeaderCheck& before_pixels) {
  const JpegFrame& frame = *headers.layout.frame;
  if (auto why = unsupported_frame(frame)) return jpeg_failed("read_info", std::move(*why));
  if (!headers.layout.first_scan)
    return jpeg_failed("read_info", "JPEG headers are cut short or damaged before the first scan");
  const JpegPixelFormat format = *jpeg_pixel_format(frame.components, frame.precision);
  const uint32_t width = frame.width;
  const uint32_t height = frame.height;
  auto describe = [&](std::string_view what) {
    return jpeg_pixel_failure(what, width, height, format.name);
  };
  ZB_TRY_VOID(check_frame_before_pixels(width, height, frame.sampling, coding_of(frame), format,
                                        bytes.size() - *headers.layout.first_scan, before_pixels));

  if (bytes.size() > std::numeric_limits<Uint32>::max())
    return jpeg_failed("decode", describe("JPEG file larger than 4 GiB"));
  const uint64_t size = uint64_t(width) * height * format.bytes_per_pixel();
  auto buffer = decoder_image_buffer_bytes(frame) <= kMaxDecodedImageBytes
                    ? reserve_sample_buffer(size)
                    : std::nullopt;
  if (!buffer) return jpeg_failed("decode", describe(jpeg_too_large()));
  if (auto error = decode_to_full_range(frame, bytes, size_t(size), format.bit_depth, *buffer))
    return jpeg_failed("decode", describe(*error));

  // Without EXIF data (an empty span reads as 0) or with an unusable value: upright.
  const uint8_t orientation = std::max<uint8_t>(parse_exif_orientation(headers.exif), 1);
  std::optional<std::span<const uint8_t>> icc;
  if (headers.icc_profile) icc = *headers.icc_profile;
  ICCProfile profile = ZB_TRY(jpeg_profile(icc, format, width, height));
  DecodedSamples decoded{std::move(*buffer), width,        height,      format.color_type,
                         format.bit_depth,   std::nullopt, std::nullopt};
  return DecodedJpeg{std::move(decoded), std::move(profile), orientation};
}

}  // namespace zanbrel
