// A lost device says so: the library ignores every call on it without an error, so the loss the
// library reports is kept on the device and seen by every copy of it.
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

class DeviceLossTest : public GpuTest {};

TEST_F(DeviceLossTest, AForcedLossIsSeenAtOnceByEveryCopyWithTheLibrarysText) {
  const Device copy = device();
  EXPECT_FALSE(copy.lost());
  EXPECT_FALSE(copy.loss().has_value());

  device().force_loss_for_testing("lost for a test");

  for (const Device* seen : {&device(), &copy}) {
    EXPECT_TRUE(seen->lost());
    const std::optional<GpuError> loss = seen->loss();
    ASSERT_TRUE(loss.has_value());
    EXPECT_EQ(loss->kind, GpuErrorKind::DeviceLost);
    EXPECT_EQ(loss->message, "lost for a test");
  }
  // The calls themselves do not tell: creation on the lost device still "succeeds".
  TextureDesc desc;
  desc.width = desc.height = 8;
  desc.usage = texture_usage::render_attachment;
  EXPECT_TRUE(device().create_texture(desc).has_value());
}

TEST_F(DeviceLossTest, AnotherDeviceOfTheSameAdapterKeepsWorking) {
  GPU_ASSERT_OK(other, connection_.adapter.request_device_blocking());
  device().force_loss_for_testing("lost for a test");
  EXPECT_FALSE(other.lost());
  GPU_ASSERT_OK(buffer, other.create_buffer_init("after", buffer_usage::map_read,
                                                 bytes_of(std::vector<uint32_t>{7, 8})));
  GPU_ASSERT_OK(read, buffer.read_blocking(0, 8));
  EXPECT_EQ(values_of<uint32_t>(read), (std::vector<uint32_t>{7, 8}));
}

}  // namespace
}  // namespace zanbrel::gpu::testing
