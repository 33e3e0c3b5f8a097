// GPU-layer failures reach callers as InternalUnexpected with the layer's own text, whether
// converted directly or propagated by ZB_TRY.
#include "kit/src/gpu_error.hpp"

#include <gtest/gtest.h>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

gpu::GpuResult<int> gpu_value(bool ok) {
  if (ok) return 7;
  return gpu::gpu_fail(gpu::GpuErrorKind::OutOfMemory, "no room");
}

gpu::GpuResult<void> gpu_step(bool ok) {
  if (ok) return {};
  return gpu::gpu_fail(gpu::GpuErrorKind::DeviceLost, "");
}

Result<int> doubled(bool value_ok, bool step_ok) {
  int value = ZB_TRY(gpu_value(value_ok));
  ZB_TRY_VOID(gpu_step(step_ok));
  return 2 * value;
}

TEST(GpuErrorTest, ConvertsWithAndWithoutContext) {
  struct Case {
    gpu::GpuError error;
    const char* context;
    const char* text;
  } cases[] = {
      {{gpu::GpuErrorKind::Validation, "bad layout"}, "", "Internal error: Validation: bad layout"},
      {{gpu::GpuErrorKind::MapFailed, "refused"},
       "readback",
       "Internal error: readback: MapFailed: refused"},
      {{gpu::GpuErrorKind::NoAdapter, ""}, "", "Internal error: NoAdapter"},
  };
  for (const Case& c : cases) {
    Error error = to_error(c.error, c.context);
    EXPECT_TRUE(error.is<errors::InternalUnexpected>()) << c.text;
    EXPECT_EQ(error.message(), c.text);
  }
}

TEST(GpuErrorTest, TryPropagatesGpuFailures) {
  EXPECT_EQ(doubled(true, true).value(), 14);
  auto value_failed = doubled(false, true);
  ASSERT_FALSE(value_failed.has_value());
  EXPECT_EQ(value_failed.error().message(), "Internal error: OutOfMemory: no room");
  auto step_failed = doubled(true, false);
  ASSERT_FALSE(step_failed.has_value());
  EXPECT_EQ(step_failed.error().message(), "Internal error: DeviceLost");
}

}  // namespace
}  // namespace zanbrel
