// Tracked GPU buffers and the uniform helpers: registry totals across copies and drops, uniform
// sizes and contents, the shader matrix layout and the integer pixel bounds of f32 boxes.
#include "image_recipe/src/tracked_buffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/texture/texture_bounds.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

using gpu::testing::GpuTest;

// Creates real GPU buffers on the fixture's device so tracked-buffer registration and totals can
// be observed.
class TrackedBufferTest : public GpuTest {
 protected:
  // Makes a uniform, copy-destination buffer of the given size; on failure the test is failed and
  // a default Buffer is returned.
  gpu::Buffer make_buffer(uint64_t size) {
    gpu::BufferDesc desc;
    desc.label = "tracked buffer test";
    desc.size = size;
    desc.usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst;
    auto buffer = device().create_buffer(desc);
    EXPECT_TRUE(buffer.has_value()) << (buffer ? "" : buffer.error().describe());
    return buffer ? std::move(*buffer) : gpu::Buffer();
  }
};

TEST_F(TrackedBufferTest, CopiesShareOneEntryAndDropsRestoreLiveTotals) {
  // Totals are compared relative to these snapshots, since they are shared across the registry and
  // other buffers may already be live.
  const auto live_before = tracked_buffer::buffers_live_totals();
  const auto created_before = tracked_buffer::buffers_created_totals();
  {
    // Optionals let the test drop individual holders at chosen points with reset.
    std::optional<TrackedBuffer> first = ZB_TRACKED_BUFFER(make_buffer(64), "test");
    std::optional<TrackedBuffer> second = *first;
    TrackedBuffer third = *second;
    // A second registration of the same GPU buffer is a further reference, not a new buffer.
    TrackedBuffer again = ZB_TRACKED_BUFFER(first->buffer(), "test");
    // Four holders of one GPU buffer count as a single live entry of 64 bytes.
    EXPECT_EQ(tracked_buffer::buffers_live_totals(),
              (tracked_buffer::Totals{live_before.buffers + 1, live_before.bytes + 64}));
    first.reset();
    second.reset();
    // Two holders are left: the buffer stays alive.
    EXPECT_EQ(tracked_buffer::buffers_live_totals().buffers, live_before.buffers + 1);
    // Moving hands over a holder without changing the totals checked here.
    TrackedBuffer moved = std::move(third);
    EXPECT_EQ(moved.size(), 64u);
  }
  // Leaving the scope drops the remaining holders, and live totals return exactly to the snapshot.
  EXPECT_EQ(tracked_buffer::buffers_live_totals(), live_before);
  // Two registrations of one buffer count once among created buffers.
  EXPECT_EQ(tracked_buffer::buffers_created_totals(),
            (tracked_buffer::Totals{created_before.buffers + 1, created_before.bytes + 64}));
}

TEST_F(TrackedBufferTest, TwoBuffersRaiseCreatedTotalsByTheirCountAndSizes) {
  const auto created_before = tracked_buffer::buffers_created_totals();
  {
    TrackedBuffer a = ZB_TRACKED_BUFFER(make_buffer(64), "a");
    TrackedBuffer b = ZB_TRACKED_BUFFER(make_buffer(256), "b");
    a = b;  // assignment drops a's buffer and shares b's
    EXPECT_EQ(a.buffer().raw(), b.buffer().raw());
  }
  auto created = tracked_buffer::buffers_created_totals();
  // Created totals only grow: both buffers count even though a's was dropped, giving 64 + 256 =
  // 320 bytes.
  EXPECT_EQ(created.buffers - created_before.buffers, 2u);
  EXPECT_EQ(created.bytes - created_before.bytes, 320u);
}

// Lengths round up to a multiple of 16 with a minimum of 16, so 0 becomes 16, 36 becomes 48 and
// 2113 becomes 2128. The data is kept and the tail is zero-filled.
TEST(UniformBuffer, SizesAreMultiplesOfSixteenAndAtLeastSixteen) {
  const std::pair<size_t, size_t> cases[] = {{0, 16},  {1, 16},      {4, 16},
                                             {16, 16}, {17, 32},     {36, 48},
                                             {64, 64}, {2112, 2112}, {2113, 2128}};
  for (auto [n, expected] : cases) {
    std::vector<std::byte> data(n, std::byte{0xAB});
    auto contents = gpu_buffer::uniform_buffer_contents(data);
    ASSERT_EQ(contents.size(), expected) << n;
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_EQ(contents[i], i < n ? std::byte{0xAB} : std::byte{0}) << n << " at " << i;
    }
  }
}

// Each buffer is dropped at the end of its loop pass, so live bytes exceed the snapshot only by
// the current buffer's padded size.
TEST_F(TrackedBufferTest, UniformBufferIsPaddedRegisteredAndUsableAsUniform) {
  const auto live_before = tracked_buffer::buffers_live_totals();
  for (auto [n, expected] : {std::pair<size_t, uint64_t>{4, 16}, {64, 64}, {0, 16}, {36, 48}}) {
    std::vector<std::byte> data(n, std::byte{1});
    auto made = gpu_buffer::create_uniform_buffer(device(), "uniform test", data);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_EQ(made->size(), expected);
    EXPECT_EQ(made->buffer().usage(), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst);
    EXPECT_EQ(tracked_buffer::buffers_live_totals().bytes, live_before.bytes + expected);
  }
  EXPECT_EQ(tracked_buffer::buffers_live_totals(), live_before);
}

// The 3×3 entries are read row by row and laid out as a 4×4 column-major matrix: the third row of
// the 3×3 becomes the fourth row, z is left as identity, and translation lands in elements 12 and
// 13.
TEST(HomogeneousMatrix, ColumnsFollowTheThreeByThreeMatrix) {
  using Floats = std::array<float, 16>;
  EXPECT_EQ(gpu_buffer::transform2_as_homogeneous_column_major(Transform2::identity()),
            (Floats{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(
      gpu_buffer::transform2_as_homogeneous_column_major(Transform2::translation(7.5f, -3.0f)),
      (Floats{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7.5f, -3.0f, 0, 1}));
  // Every entry distinct, so a swapped row or column shows.
  Transform2 t;
  t.matrix.entries = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  t.inverse.entries = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // not read
  EXPECT_EQ(gpu_buffer::transform2_as_homogeneous_column_major(t),
            (Floats{1, 4, 0, 7, 2, 5, 0, 8, 0, 0, 1, 0, 3, 6, 0, 9}));
}

// The expected values show low ends floored and high ends ceiled, with the ends ordered before
// rounding. A NaN end becomes 0, the integer ends are ordered again, and out-of-range values
// saturate to int32 limits.
TEST(TextureBounds, FloatBoxesRoundOutwardSaturateAndOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* name;
    Bounds2f in;
    Bounds2i out;
  };
  const Case cases[] = {
      {"fractions", {{0.5f, -0.5f}, {10.2f, 3.0f}}, {{0, -1}, {11, 3}}},
      {"backwards", {{10, 10}, {2, 2}}, {{2, 2}, {10, 10}}},
      // Ordered before rounding, so the ends still round outward.
      {"backwards fractions", {{30.5f, 40.1f}, {10.2f, 20.7f}}, {{10, 20}, {31, 41}}},
      {"nan high end", {{5.5f, 0}, {nan, 1}}, {{0, 0}, {5, 1}}},
      {"integers", {{-4, 0}, {4, 8}}, {{-4, 0}, {4, 8}}},
      {"zero width", {{5, 5}, {5, 9}}, {{5, 5}, {5, 9}}},
      {"nan", {{nan, 1.5f}, {2.5f, nan}}, {{0, 0}, {3, 1}}},
      {"infinite", {{-inf, -inf}, {inf, inf}}, {{min, min}, {max, max}}},
      {"beyond i32", {{-3e9f, 0}, {3e9f, 2147483520.0f}}, {{min, 0}, {max, 2147483520}}},
      {"just below 2^31", {{0, 0}, {2147483648.0f, 1}}, {{0, 0}, {max, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texture::bounds2f_to_2i_for_texture(c.in), c.out) << c.name;
  }
}

// Each texture format has a matching name and maps to the same-named GPU format.
TEST(TextureFormat, NamesAndGpuFormats) {
  EXPECT_EQ(to_string(TextureFormat::RGBA8Unorm), "RGBA8Unorm");
  EXPECT_EQ(to_string(TextureFormat::RGBA32Float), "RGBA32Float");
  EXPECT_EQ(to_string(TextureFormat::RGBA16Float), "RGBA16Float");
  EXPECT_EQ(gpu_format(TextureFormat::RGBA8Unorm), gpu::TextureFormat::RGBA8Unorm);
  EXPECT_EQ(gpu_format(TextureFormat::RGBA32Float), gpu::TextureFormat::RGBA32Float);
  EXPECT_EQ(gpu_format(TextureFormat::RGBA16Float), gpu::TextureFormat::RGBA16Float);
}

}  // namespace
}  // namespace zanbrel
