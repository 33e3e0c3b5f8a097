// Builds JPEG files that libjpeg-turbo 2.1 cannot read, for tests: lossless ones of any precision
// (greyscale, or several components interleaved in one scan) with an encoder of the test's own
// (predictor 1, one Huffman table), independent of the decoder under test, and 12-bit DCT
// greyscale ones with DCMTK's IJG encoder.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djeijg12.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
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
  int components = 1;           // all in the one scan
  // Sampling factors (h, v) of several components; empty for 1 × 1 each.
  std::vector<std::pair<int, int>> sampling{};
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
// a row; 2^(precision - 1) for the first), per component, in one scan. Difference category 0 has
// a 1-bit code, as an optimising writer gives it in flat areas; categories 1 to 16 have 6-bit
// ones, and category 16 (a difference of 32768) is followed by no extra bits. Subsampled
// components hold the sample at the top left of the pixels they cover, and pad their last MCU by
// repeating their edge.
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
  std::vector<std::pair<int, int>> sampling = spec.sampling;
  sampling.resize(size_t(n), {1, 1});
  int h_max = 1, v_max = 1;
  for (const auto& [h, v] : sampling) h_max = std::max(h_max, h), v_max = std::max(v_max, v);
  std::vector<uint8_t> frame{uint8_t(spec.precision), uint8_t(spec.height >> 8),
                             uint8_t(spec.height),    uint8_t(spec.width >> 8),
                             uint8_t(spec.width),     uint8_t(n)};
  for (int c = 1; c <= n; ++c) {
    const auto [h, v] = sampling[size_t(c - 1)];
    frame.insert(frame.end(), {uint8_t(c), uint8_t(h << 4 | v), 0});
  }
  segment(out, 0xC3, frame);
  std::vector<uint8_t> table{0x00};  // DC table 0
  for (int length = 1; length <= 16; ++length)
    table.push_back(length == 1 ? 1 : length == 6 ? 16 : 0);
  for (uint8_t category = 0; category <= 16; ++category) table.push_back(category);
  segment(out, 0xC4, table);
  std::vector<uint8_t> scan{uint8_t(n)};
  for (int c = 1; c <= n; ++c) scan.insert(scan.end(), {uint8_t(c), 0x00});
  scan.insert(scan.end(), {/*predictor*/ 1, 0, /*point transform*/ 0});
  segment(out, 0xDA, scan);
  // Component c's sample (x, y) of its own plane, the edge repeated past its end.
  const auto at = [&](int x, int y, int c) {
    const auto [h, v] = sampling[size_t(c)];
    x = std::min(x, (spec.width * h + h_max - 1) / h_max - 1);
    y = std::min(y, (spec.height * v + v_max - 1) / v_max - 1);
    return int(spec.samples[size_t(((y * v_max / v) * spec.width + x * h_max / h) * n + c)]);
  };
  detail::BitWriter bits(out);
  const auto code = [&](int x, int y, int c) {
    const int prediction = x > 0   ? at(x - 1, y, c)
                           : y > 0 ? at(0, y - 1, c)
                                   : 1 << (spec.precision - 1);
    int diff = (at(x, y, c) - prediction) & 0xFFFF;  // differences are taken modulo 2^16
    if (diff >= 32768) diff -= 65536;
    int category = 0;
    for (int magnitude = diff < 0 ? -diff : diff; magnitude != 0; magnitude >>= 1) ++category;
    if (category == 0)
      bits.put(0, 1);
    else
      bits.put(uint32_t(0x1F + category), 6);  // "100000" is category 1
    if (category != 0 && category != 16)
      bits.put(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << category) - 1), category);
  };
  // One component alone is coded sample by sample; several in MCUs of h × v samples each.
  if (n == 1) sampling[0] = {1, 1}, h_max = v_max = 1;
  for (int my = 0; my < (spec.height + v_max - 1) / v_max; ++my)
    for (int mx = 0; mx < (spec.width + h_max - 1) / h_max; ++mx)
      for (int c = 0; c < n; ++c) {
        const auto [h, v] = sampling[size_t(c)];
        for (int j = 0; j < v; ++j)
          for (int i = 0; i < h; ++i) code(mx * h + i, my * v + j, c);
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
