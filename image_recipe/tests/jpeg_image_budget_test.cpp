// JPEG images and the GPU memory budget: a file whose headers show a texture the budget cannot
// hold is refused with the budget's own error before its pixels are decoded. The refused files
// claim a frame their scans cannot fill, so decoding them would have failed otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/image/jpeg_image.hpp"
#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::with_frame_size;

// A context whose GPU memory budget is 1 MiB.
class JpegImageBudget : public testing::GpuContextSuite {
 protected:
  static void SetUpTestSuite() {
    ContextOptions options;
    options.gpu_memory_budget = 1 << 20;
    set_up_context(options);
  }
};

TEST_F(JpegImageBudget, TexturesTheBudgetCannotHoldAreRefusedFromTheHeaders) {
  ASSERT_NE(context_, nullptr);
  const Bytes rgb = testing::make_jpeg({});
  const Bytes deep = testing::make_lossless_jpeg({16, 4, 2, {0, 1, 2, 3, 4, 5, 6, 7}});
  const auto refusal = [](uint64_t bytes) {
    return "Invalid input: uploading a 4096 x 4096 image needs about " + std::to_string(bytes) +
           " bytes of GPU memory, more than the budget of 1048576 bytes (set "
           "ZANBREL_GPU_MEMORY_BUDGET to change it)";
  };
  struct Case {
    std::string label;
    Bytes file;
    std::string message;  // "ok" when the image opens
  };
  // The texture (4 bytes a pixel, 8 as half floats) and a staging buffer of the same size.
  const Case cases[] = {
      {"8-bit RGB claiming 4096 x 4096", with_frame_size(rgb, 4096, 4096), refusal(134217728)},
      {"16-bit grey claiming 4096 x 4096", with_frame_size(deep, 4096, 4096), refusal(268435456)},
      {"8-bit RGB of 16 x 8", rgb, "ok"},
      {"16-bit grey of 4 x 2", deep, "ok"},
  };
  for (const Case& c : cases) {
    auto image = JPEGImage::new_from_bytes(*context_, c.file);
    EXPECT_EQ(image ? "ok" : image.error().message(), c.message) << c.label;
  }
}

}  // namespace
}  // namespace zanbrel
