// Builds small JPEG files for tests with libjpeg, optionally with EXIF and an ICC profile.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace zanbrel::testing {

struct JpegSpec {
  int width = 16;
  int height = 8;
  int components = 3;
  std::vector<uint8_t> icc{};
  std::vector<uint8_t> exif{};  // APP1 payload
  bool progressive = false;
  bool varied = false;             // a sample pattern instead of every sample `value`
  std::vector<uint8_t> samples{};  // when not empty: every sample, row by row
  // Progressive with one DC scan per component before the AC scans (three components only).
  bool scan_per_component = false;
  // Four components only: the samples are ink amounts (0 is no ink). With the Adobe marker
  // (libjpeg's default for CMYK) they are stored inverted, as common writers store them;
  // without it they are stored as they are.
  bool adobe_marker = true;
  // Four components only: stored as YCCK (Adobe transform 2) instead of plain CMYK.
  bool ycck = false;
  int quality = 95;
  // Sampling factors (h, v) of each component; empty for libjpeg's defaults.
  std::vector<std::pair<int, int>> sampling{};
  int restart_interval = 0;  // MCUs between restart markers; 0 for none
  // A scan script of the caller's; empty for libjpeg's (or scan_per_component's).
  std::vector<jpeg_scan_info> scans{};
  bool arithmetic = false;
  uint8_t value = 200;
};

// Fixtures are built with fixed valid values, so libjpeg's default error handling (exit) is
// never reached.
inline std::vector<uint8_t> make_jpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(spec.width);
  cinfo.image_height = JDIMENSION(spec.height);
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                         : spec.components == 3 ? JCS_RGB
                                                : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  for (size_t c = 0; c < spec.sampling.size(); ++c) {
    cinfo.comp_info[c].h_samp_factor = spec.sampling[c].first;
    cinfo.comp_info[c].v_samp_factor = spec.sampling[c].second;
  }
  cinfo.restart_interval = unsigned(spec.restart_interval);
  cinfo.arith_code = spec.arithmetic ? TRUE : FALSE;
  const bool inverted = spec.components == 4 && spec.adobe_marker;
  if (spec.ycck) {
    jpeg_set_colorspace(&cinfo, JCS_YCCK);
    // Full-resolution chroma, so that flat patches stay exact.
    for (int c = 0; c < 4; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (spec.components == 4) cinfo.write_Adobe_marker = spec.adobe_marker ? TRUE : FALSE;
  static const jpeg_scan_info kScanPerComponent[] = {{1, {0}, 0, 0, 0, 0},  {1, {1}, 0, 0, 0, 0},
                                                     {1, {2}, 0, 0, 0, 0},  {1, {0}, 1, 63, 0, 0},
                                                     {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0}};
  if (spec.scan_per_component) {
    cinfo.scan_info = kScanPerComponent;
    cinfo.num_scans = 6;
  }
  if (!spec.scans.empty()) {
    cinfo.scan_info = spec.scans.data();
    cinfo.num_scans = int(spec.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!spec.exif.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.exif.data(), unsigned(spec.exif.size()));
  if (!spec.icc.empty()) jpeg_write_icc_profile(&cinfo, spec.icc.data(), unsigned(spec.icc.size()));
  std::vector<uint8_t> row(size_t(spec.width) * size_t(spec.components), spec.value);
  while (cinfo.next_scanline < cinfo.image_height) {
    if (spec.varied)
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 19 + cinfo.next_scanline * 31);
    if (!spec.samples.empty())
      std::copy_n(spec.samples.begin() + std::ptrdiff_t(cinfo.next_scanline * row.size()),
                  row.size(), row.begin());
    std::vector<uint8_t> stored = row;
    if (inverted)
      for (uint8_t& v : stored) v = uint8_t(255 - v);
    JSAMPROW r = stored.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

using Ink = std::array<uint8_t, 4>;

// Samples for a row of flat 8 x 8 patches side by side, one per ink (C, M, Y, K, 0 for no ink),
// for an image 8 pixels high and 8 per ink wide: every JPEG block holds one colour and decodes
// exactly.
inline std::vector<uint8_t> cmyk_patches(const std::vector<Ink>& inks) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < 8; ++y)
    for (const Ink& ink : inks)
      for (int x = 0; x < 8; ++x) samples.insert(samples.end(), ink.begin(), ink.end());
  return samples;
}

// The file with the height and width fields of its first frame header (SOF0 to SOF3) replaced.
inline std::vector<uint8_t> with_frame_size(std::vector<uint8_t> file, uint16_t width,
                                            uint16_t height) {
  for (size_t i = 0; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC3) {
      file[i + 5] = uint8_t(height >> 8);
      file[i + 6] = uint8_t(height);
      file[i + 7] = uint8_t(width >> 8);
      file[i + 8] = uint8_t(width);
      break;
    }
  }
  return file;
}

// The file with the marker of its first frame header (SOF0 to SOF3) replaced by `marker`.
inline std::vector<uint8_t> with_frame_marker(std::vector<uint8_t> file, uint8_t marker) {
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC3) {
      file[i + 1] = marker;
      break;
    }
  }
  return file;
}

// The file followed by `count` zero bytes: they count towards the bytes of its scans, which lets
// a frame claiming more than its scans hold past the decoder's bound on their size.
inline std::vector<uint8_t> padded(std::vector<uint8_t> file, size_t count) {
  file.resize(file.size() + count);
  return file;
}

// ICC profile bytes whose header names another data colour space ("CMYK", "GRAY", "RGB "; header
// bytes 16 to 19): all a decoder reads to judge whether a profile can describe its pixels.
inline std::vector<uint8_t> with_data_color_space(std::vector<uint8_t> profile,
                                                  std::string_view space) {
  std::copy_n(space.begin(), 4, profile.begin() + 16);
  return profile;
}

// An APP1 EXIF payload (big-endian TIFF) whose one IFD entry is the orientation tag.
inline std::vector<uint8_t> exif_orientation(uint16_t value) {
  // clang-format off
  return {'E', 'x', 'i', 'f', 0, 0,
          'M', 'M', 0, 42, 0, 0, 0, 8,                          // TIFF header, IFD at 8
          0, 1,                                                 // one entry
          0x01, 0x12, 0, 3, 0, 0, 0, 1,                         // orientation, SHORT, count 1
          uint8_t(value >> 8), uint8_t(value), 0, 0,            // the value
          0, 0, 0, 0};                                          // no next IFD
  // clang-format on
}

}  // namespace zanbrel::testing
