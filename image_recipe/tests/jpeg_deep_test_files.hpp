// Builds JPEG files that libjpeg-turbo 2.1 cannot read, for tests: lossless ones of any precision
// (greyscale, or several components interleaved in one scan) with an encoder of the test's own
// (predictor 1, one Huffman table), independent of the decoder under test, and 12-bit DCT
// greyscale ones with DCMTK's IJG encoder.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djeijg12.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zanbrel::testing {

struct LosslessSpec {
  int precision = 16;
  int width = 4;
  int height = 2;
  // width × height × components, row by row, the components of each pixel together.
  std::vector<uint16_t> samples{};
  std::vector<uint8_t> exif{};  // APP1 payload
  std::vector<uint8_t> icc{};   // one APP2 ICC_PROFILE segment
  int components = 1;           // each with sampling factors 1, all in the one scan
};

namespace detail {

// Entropy-coded bits, most significant first, with a zero byte stuffed after every 0xFF.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) {
      byte_ = uint8_t((byte_ << 1) | ((bits >> i) & 1));
      if (++filled_ == 8) {
        out_.push_back(byte_);
        if (byte_ == 0xFF) out_.push_back(0x00);
        byte_ = 0;
        filled_ = 0;
      }
    }
  }
  // The last byte is padded with 1 bits.
  void finish() {
    while (filled_ != 0) put(1, 1);
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

inline void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace detail

// A lossless (SOF3) JPEG, predictor 1 (the sample to the left; the sample above at the start of
// a row; 2^(precision - 1) for the first), per component. Every difference category 0 to 16 has
// a 5-bit code; category 16 (a difference of 32768) is followed by no extra bits.
inline std::vector<uint8_t> make_lossless_jpeg(const LosslessSpec& spec) {
  using detail::segment;
  const int n = spec.components;
  std::vector<uint8_t> out{0xFF, 0xD8};
  if (!spec.exif.empty()) segment(out, 0xE1, spec.exif);
  if (!spec.icc.empty()) {
    std::vector<uint8_t> body{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    body.insert(body.end(), spec.icc.begin(), spec.icc.end());
    segment(out, 0xE2, body);
  }
  std::vector<uint8_t> frame{uint8_t(spec.precision), uint8_t(spec.height >> 8),
                             uint8_t(spec.height),    uint8_t(spec.width >> 8),
                             uint8_t(spec.width),     uint8_t(n)};
  for (int c = 1; c <= n; ++c) frame.insert(frame.end(), {uint8_t(c), 0x11, 0});
  segment(out, 0xC3, frame);
  std::vector<uint8_t> table{0x00};  // DC table 0
  for (int length = 1; length <= 16; ++length) table.push_back(length == 5 ? 17 : 0);
  for (uint8_t category = 0; category <= 16; ++category) table.push_back(category);
  segment(out, 0xC4, table);
  std::vector<uint8_t> scan{uint8_t(n)};
  for (int c = 1; c <= n; ++c) scan.insert(scan.end(), {uint8_t(c), 0x00});
  scan.insert(scan.end(), {/*predictor*/ 1, 0, /*point transform*/ 0});
  segment(out, 0xDA, scan);
  detail::BitWriter bits(out);
  const auto at = [&](int x, int y, int c) {
    return int(spec.samples[size_t((y * spec.width + x) * n + c)]);
  };
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      for (int c = 0; c < n; ++c) {
        const int prediction = x > 0   ? at(x - 1, y, c)
                               : y > 0 ? at(0, y - 1, c)
                                       : 1 << (spec.precision - 1);
        int diff = (at(x, y, c) - prediction) & 0xFFFF;  // differences are taken modulo 2^16
        if (diff >= 32768) diff -= 65536;
        int category = 0;
        for (int magnitude = diff < 0 ? -diff : diff; magnitude != 0; magnitude >>= 1) ++category;
        bits.put(uint32_t(category), 5);
        if (category != 0 && category != 16)
          bits.put(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << category) - 1), category);
      }
    }
  }
  bits.finish();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A 12-bit DCT greyscale JPEG at the highest quality: extended sequential (SOF1), or
// progressive (SOF2). Flat 8 × 8 blocks decode exactly.
inline std::vector<uint8_t> make_dct12_jpeg(int width, int height, std::vector<uint16_t> samples,
                                            bool progressive) {
  const DJCodecParameter params(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default);
  DJCompressIJG12Bit encoder(params, progressive ? EJM_progressive : EJM_sequential, 100);
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (encoder
          .encode(Uint16(width), Uint16(height), EPI_Monochrome2, 1, samples.data(), data, length)
          .bad())
    return {};
  std::unique_ptr<Uint8[]> owned(data);
  return std::vector<uint8_t>(data, data + length);
}

}  // namespace zanbrel::testing
