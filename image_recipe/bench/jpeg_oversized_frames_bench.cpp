// Prints what JPEG files cost whose frame headers claim more than their data or the GPU memory
// budget can hold, beside a large file that fits: each case runs in a child process of its own,
// and the line gives its outcome (the error's text, or the decoded size), the wall time of the
// decode (or of JPEGImage::new_from_bytes, which reads, checks, decodes and uploads) and the
// child's peak resident memory. The files are written here: a 16-bit lossless file and an 8-bit
// RGB one (by the tests' writers) whose frame headers are patched to 23170 x 23170 over scans of
// 8 x 8 and 16 x 8 pixels, the same lossless file and a 12-bit DCT one marked as codings that
// are not read (arithmetic, hierarchical) claiming 18000 x 18000 or 23000 x 23000, and flat 12-bit
// DCT files whose every 8 x 8 block takes two bits (16384 x 16384 in 1 MiB). Figures only;
// nothing is asserted.
//
//   jpeg_oversized_frames_bench [--large]   --large adds 16384 x 16384 uploaded (about 6 GB)
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/image/jpeg_image.hpp"
#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::detail::BitWriter;
using testing::detail::segment;

// A flat 12-bit grey DCT file (SOF1): quantiser 1; the DC table codes category 0 in one bit and
// categories 1 to 15 in five, the AC table only the end of block, in one bit. The first block
// codes the grey's DC, every later one a difference of 0 and its end: two bits a block.
Bytes flat_dct12(uint32_t width, uint32_t height, uint16_t grey) {
  Bytes out{0xFF, 0xD8};
  Bytes quant{0x00};
  quant.insert(quant.end(), 64, 1);
  segment(out, 0xDB, quant);
  segment(out, 0xC1,
          {12, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1,
           0x11, 0});
  Bytes dc{0x00, 1, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint8_t category = 0; category <= 15; ++category) dc.push_back(category);
  segment(out, 0xC4, dc);
  segment(out, 0xC4, {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  segment(out, 0xDA, {1, 1, 0x00, 0, 63, 0});
  BitWriter bits(out);
  const int dc_value = 8 * (int(grey) - 2048);
  int category = 0;
  for (int m = dc_value < 0 ? -dc_value : dc_value; m != 0; m >>= 1) ++category;
  bits.put(uint32_t(0x10 + category - 1), 5);  // "10000" is category 1
  bits.put(uint32_t(dc_value < 0 ? dc_value - 1 : dc_value) & ((1u << category) - 1), category);
  bits.put(0, 1);
  const uint64_t blocks = uint64_t((width + 7) / 8) * ((height + 7) / 8);
  for (uint64_t b = 1; b < blocks; ++b) bits.put(0, 2);
  bits.finish();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A 16-bit lossless grey ramp of 8 x 8 pixels whose frame header claims `side` x `side`.
Bytes lying_lossless16(uint16_t side) {
  std::vector<uint16_t> ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back(uint16_t(i * 1000));
  return testing::with_frame_size(testing::make_lossless_jpeg({16, 8, 8, ramp}), side, side);
}

// A flat 12-bit grey DCT file of 8 x 8 pixels whose frame header claims `side` x `side`.
Bytes lying_dct12(uint16_t side) {
  return testing::with_frame_size(flat_dct12(8, 8, 1000), side, side);
}

// A 16 x 8 RGB file written by libjpeg whose frame header claims `side` x `side`.
Bytes lying_rgb(uint16_t side) {
  return testing::with_frame_size(testing::make_jpeg({}), side, side);
}

struct Case {
  std::string label;
  Bytes file;
  // Decoded alone when absent; else opened as a JPEGImage on a context with this budget (0: the
  // default one).
  std::optional<uint64_t> budget;
  uint64_t address_space_limit = 0;  // 0: none
};

std::string outcome(const Result<DecodedJpeg>& r) {
  if (!r) return r.error().message();
  return fmt::format("decoded {} x {}, {} bytes", r->samples.width, r->samples.height,
                     r->samples.bytes.size());
}

// In the child: prints three lines, the outcome, the ms taken and the kB resident before.
int run_case(const Case& c, const std::string& root) {
  if (c.address_space_limit != 0) {
    const rlimit limit{c.address_space_limit, c.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::string text;
  double ms = 0;
  double base_kb = 0;
  if (!c.budget) {
    base_kb = bench::status_kb("VmRSS");
    const auto start = bench::Clock::now();
    text = outcome(decode_jpeg(c.file));
    ms = bench::ms_since(start);
  } else {
    ContextOptions options;
    if (*c.budget != 0) options.gpu_memory_budget = *c.budget;
    auto made = block_on(Context::create_with_options(root, options));
    if (!made) {
      std::printf("no GPU context: %s\n", made.error().message().c_str());
      return 1;
    }
    base_kb = bench::status_kb("VmRSS");
    const auto start = bench::Clock::now();
    try {
      auto image = JPEGImage::new_from_bytes(*made, c.file);
      ms = bench::ms_since(start);
      text = image ? fmt::format("image of {} x {} uploaded", image->texture()->texture().width(),
                                 image->texture()->texture().height())
                   : image.error().message();
    } catch (const std::exception& e) {
      ms = bench::ms_since(start);
      text = std::string("exception: ") + e.what();
    }
  }
  std::printf("%s\n%.0f\n%.0f\n", text.c_str(), ms, base_kb);
  std::fflush(stdout);
  return 0;
}

void run(const Case& c, const std::string& root) {
  int out[2];
  if (pipe(out) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    _exit(run_case(c, root));
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  lines.resize(3, "?");
  const double base_mb = std::strtod(lines[2].c_str(), nullptr) / 1024;
  std::printf("%s (%zu bytes)\n  %s\n  %s ms, peak %.0f MB (%.0f MB before the call)\n",
              c.label.c_str(), c.file.size(), lines[0].c_str(), lines[1].c_str(),
              double(usage.ru_maxrss) / 1024, base_mb);
  std::fflush(stdout);
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  using namespace zanbrel;
  const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
  char root[] = "/tmp/jpeg_oversized_frames_XXXXXX";
  if (mkdtemp(root) == nullptr) return 1;
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  std::vector<Case> cases = {
      {"16-bit lossless claiming 23170 x 23170", lying_lossless16(23170), {}},
      {"8-bit RGB claiming 23170 x 23170", lying_rgb(23170), {}},
      {"16-bit lossless arithmetic (SOF11) claiming 18000 x 18000",
       testing::with_frame_marker(lying_lossless16(18000), 0xCB),
       {}},
      {"16-bit lossless arithmetic (SOF11) claiming 23000 x 23000",
       testing::with_frame_marker(lying_lossless16(23000), 0xCB),
       {}},
      {"16-bit hierarchical lossless arithmetic (SOF15) claiming 23000 x 23000",
       testing::with_frame_marker(lying_lossless16(23000), 0xCF),
       {}},
      {"12-bit arithmetic DCT (SOF9) claiming 18000 x 18000",
       testing::with_frame_marker(lying_dct12(18000), 0xC9),
       {}},
      {"12-bit arithmetic DCT (SOF9) claiming 23000 x 23000",
       testing::with_frame_marker(lying_dct12(23000), 0xC9),
       {}},
      {"12-bit DCT 16384 x 16384, budget 1G", flat_dct12(16384, 16384, 1000), kGiB},
      {"12-bit DCT 8192 x 8192, decoded", flat_dct12(8192, 8192, 1000), {}},
      {"12-bit DCT 8192 x 8192, default budget", flat_dct12(8192, 8192, 1000), 0},
      {"12-bit DCT 23170 x 23170, default budget, 4 GiB address space",
       flat_dct12(23170, 23170, 1000), 0, 4 * kGiB},
      {"12-bit DCT 23170 x 23170, budget 64G, 4 GiB address space", flat_dct12(23170, 23170, 1000),
       64 * kGiB, 4 * kGiB},
  };
  if (large)
    cases.push_back(
        {"12-bit DCT 16384 x 16384, budget 8G", flat_dct12(16384, 16384, 1000), 8 * kGiB});
  for (const Case& c : cases) run(c, root);
  std::filesystem::remove_all(root);
  return 0;
}
