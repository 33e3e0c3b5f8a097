// "L16" JPEG decoding through DCMTK's IJG decoders for 12 and 16 bits per sample.
//
// libavcodec's JPEG decoder would read these files too, but the one Debian 12 ships reads 16
// extra bits after every lossless difference of category 16 (a difference of 32768, which is
// what a black first pixel of a 16-bit image codes), so such images decode to garbage or fail.
// The IJG decoders read them as the standard says.
#include "image_recipe/src/jpeg/jpeg_l16_decode.hpp"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djutils.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/jpeg/exif_orientation.hpp"
#include "image_recipe/src/jpeg/jpeg_failure.hpp"
#include "image_recipe/src/pixel/decoded_samples.hpp"

namespace zanbrel {
namespace {

constexpr std::string_view kPixelFormat = "L16";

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

// Decodes into `samples` (width × height values of the file's precision, native byte order);
// the error text when the decoder fails.
template <class Decoder>
std::optional<std::string> run_decoder(std::span<const uint8_t> bytes, uint16_t* samples,
                                       size_t sample_count) {
  // Colour conversion is never wanted: a greyscale frame has nothing to convert.
  const DJCodecParameter params(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default);
  StrictDecoder<Decoder> decoder(params);
  OFCondition status = decoder.init();
  if (status.bad()) return std::string(status.text());
  // The decoder only reads the compressed bytes; its interface predates const.
  status = decoder.decode(const_cast<Uint8*>(bytes.data()), Uint32(bytes.size()),
                          reinterpret_cast<Uint8*>(samples), Uint32(sample_count * 2), OFFalse);
  if (status == EJ_Suspension) return std::string("Premature end of JPEG file");
  if (status.bad()) return std::string(status.text());
  if (decoder.warned()) return std::string("Corrupt JPEG data: damaged scan data");
  return std::nullopt;
}

// Why the frame cannot be decoded as "L16", checked before any sample is read.
std::optional<std::string> unsupported_frame(const JpegFrame& frame) {
  if (frame.components != 1)
    return fmt::format(
        "unsupported JPEG with {} colour components of {} bits: only greyscale JPEG images may "
        "have more than 8 bits per sample",
        frame.components, frame.precision);
  // DCT coding has 8 or 12 bits per sample, predictive coding 2 to 16.
  if (frame.lossless() ? frame.precision > 16 : frame.precision != 12)
    return fmt::format("Unsupported JPEG data precision {}", frame.precision);
  if (frame.width == 0 || frame.height == 0)
    return fmt::format("JPEG frame has no pixels (width={}, height={})", frame.width, frame.height);
  return std::nullopt;
}

// v (clamped to 2^precision - 1: a damaged lossless scan can overshoot) scaled to 0 to 65535,
// rounded to nearest, so that the top of every precision is white.
uint16_t scale_to_16_bits(uint16_t v, uint8_t precision) {
  const uint32_t max = (uint32_t(1) << precision) - 1;
  return uint16_t((std::min<uint32_t>(v, max) * 65535 + max / 2) / max);
}

// Native samples of the given precision to full-range big-endian 16-bit samples.
std::vector<uint8_t> to_full_range_big_endian(std::vector<uint8_t> out, const uint16_t* samples,
                                              size_t count, uint8_t precision) {
  out.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = scale_to_16_bits(samples[i], precision);
    out[2 * i] = uint8_t(v >> 8);
    out[2 * i + 1] = uint8_t(v);
  }
  return out;
}

}  // namespace

Result<DecodedJpeg> decode_l16_jpeg(std::span<const uint8_t> bytes, const JpegHeaders& headers) {
  const JpegFrame& frame = *headers.frame;
  if (auto why = unsupported_frame(frame)) return jpeg_failed("read_info", std::move(*why));
  if (!headers.reached_scan)
    return jpeg_failed("read_info", "JPEG headers are cut short or damaged before the first scan");
  const uint32_t width = frame.width;
  const uint32_t height = frame.height;
  auto describe = [&](std::string_view what) {
    return jpeg_pixel_failure(what, width, height, kPixelFormat);
  };

  if (bytes.size() > std::numeric_limits<Uint32>::max())
    return jpeg_failed("decode", describe("JPEG file larger than 4 GiB"));
  const size_t count = size_t(width) * height;
  auto buffer = reserve_sample_buffer(uint64_t(count) * 2);
  // Left uninitialised: a file that claims a large frame and ends early touches no more of it
  // than its scans fill.
  std::unique_ptr<uint16_t[]> samples(buffer ? new (std::nothrow) uint16_t[count] : nullptr);
  if (!samples) return jpeg_failed("decode", describe(jpeg_too_large()));
  const std::optional<std::string> error =
      frame.lossless() ? run_decoder<DJDecompressIJG16Bit>(bytes, samples.get(), count)
                       : run_decoder<DJDecompressIJG12Bit>(bytes, samples.get(), count);
  if (error) return jpeg_failed("decode", describe(*error));

  // Without EXIF data (an empty span reads as 0) or with an unusable value: upright.
  const uint8_t orientation = std::max<uint8_t>(parse_exif_orientation(headers.exif), 1);
  ICCProfile profile = headers.icc_profile ? ZB_TRY(ICCProfile::from_bytes(*headers.icc_profile))
                                           : ICCProfile::s_rgb();
  DecodedSamples decoded{
      to_full_range_big_endian(std::move(*buffer), samples.get(), count, frame.precision),
      width,
      height,
      ColorType::Grayscale,
      16,
      std::nullopt,
      std::nullopt};
  return DecodedJpeg{std::move(decoded), std::move(profile), orientation};
}

}  // namespace zanbrel
