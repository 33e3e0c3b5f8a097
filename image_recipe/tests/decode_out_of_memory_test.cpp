// Running out of memory while decoding an image or converting it for upload: the error names the
// image's size, where the exception would otherwise reach the task running the decode and be
// reported as an internal error. Each case runs in a child process under an address-space limit
// too low for the image.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel {
namespace {

// Runs `attempt` with 64 MiB of address space above what the process maps now, and ends the
// process with its error message on standard error: status 0 when it failed, 1 when it did not,
// 2 when the limit could not be set.
template <typename Attempt>
[[noreturn]] void under_memory_limit(const Attempt& attempt) {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  if (!(statm >> pages)) std::_Exit(2);
  const uint64_t limit = pages * uint64_t(::sysconf(_SC_PAGESIZE)) + (uint64_t{1} << 26);
  const rlimit set{limit, limit};
  if (::setrlimit(RLIMIT_AS, &set) != 0) std::_Exit(2);
  const auto result = attempt();
  if (result) std::_Exit(1);
  std::fputs(result.error().message().c_str(), stderr);
  std::_Exit(0);
}

TEST(DecodeOutOfMemory, TheErrorNamesTheImageSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps its shadow memory lazily under the same limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 16384 x 16384 RGBA is within the decode bound; its 1 GiB of samples is not within the limit.
  const std::vector<uint8_t> png = testing::zero_rgba_png(16384, 16384);
  EXPECT_EXIT(under_memory_limit([&] { return decode_png(png); }), ::testing::ExitedWithCode(0),
              "^Invalid input: not enough memory to decode a 16384 x 16384 image$");

  // A file read whole before its header is known: only its path can be named.
  PrivateTmpdir dir;
  const std::string path = (dir.path() / "large.png").string();
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  ASSERT_EQ(::truncate(path.c_str(), off_t{256} << 20), 0);  // sparse: costs no disk
  EXPECT_EXIT(under_memory_limit([&] { return decode_png_file(path); }),
              ::testing::ExitedWithCode(0),
              "^Invalid input: not enough memory to read the PNG file .*/large.png$");

  // 64 MiB of grey samples become 256 MiB of RGBA rows.
  const std::vector<uint8_t> grey(size_t{8192} * 8192, 7);
  EXPECT_EXIT(under_memory_limit([&] {
                return rgba8unorm_rows(grey, 8192, 8192, ColorType::Grayscale, std::nullopt);
              }),
              ::testing::ExitedWithCode(0),
              "^Invalid input: not enough memory to decode a 8192 x 8192 image$");
}

// A header claiming more than its image data could fill fails from the chunk lengths, before
// the image's buffer is asked for.
TEST(DecodeOutOfMemory, ImageDataTooShortForTheFrameFailsWithoutTheImagesMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps its shadow memory lazily under the same limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<uint8_t> one_pixel = testing::with_ihdr_size(
      testing::make_png({.width = 1, .height = 1, .rows = {1, 2, 3, 4}}), 16384, 16384);
  // Every eighth row and column: the first of the seven interlaced passes.
  const std::vector<uint8_t> first_pass = testing::zeros_png(
      {.width = 16384, .height = 16384, .interlaced = true}, 2048 * (1 + 2048 * 4));
  for (const auto& png : {one_pixel, first_pass}) {
    EXPECT_EXIT(under_memory_limit([&] { return decode_png(png); }), ::testing::ExitedWithCode(0),
                "^PNG cannot load data$");
  }
}

}  // namespace
}  // namespace zanbrel
