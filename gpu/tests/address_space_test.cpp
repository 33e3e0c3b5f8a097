// Large allocations under an address-space limit: the software driver takes device memory from
// the process and writes through a mapping that failed, so without asking first the process
// dies. Each case runs in a child process whose limit leaves too little room for the object; the
// object must be refused with OutOfMemory and the device must go on working.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

constexpr uint64_t kHalfGiB = uint64_t{1} << 29;

// Leaves `room` bytes of address space above what the process maps now.
bool limit_address_space_to_current_plus(uint64_t room) {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  if (!(statm >> pages)) return false;
  const uint64_t limit = pages * uint64_t(::sysconf(_SC_PAGESIZE)) + room;
  const rlimit set{limit, limit};
  return ::setrlimit(RLIMIT_AS, &set) == 0;
}

// 0 when `make` is refused with OutOfMemory and a small texture can still be cleared, 1-3 for
// the ways it can go wrong (a crash ends the child with a signal instead).
int refused_and_still_working(const Device& device,
                              const std::function<GpuResult<void>(const Device&)>& make) {
  if (!limit_address_space_to_current_plus(kHalfGiB / 4)) return 1;
  GpuResult<void> made = make(device);
  if (made || made.error().kind != GpuErrorKind::OutOfMemory) return 2;
  TextureDesc small;
  small.width = small.height = 8;
  small.usage = texture_usage::render_attachment;
  auto texture = device.create_texture(small);
  if (!texture) return 3;
  auto view = texture->create_view();
  if (!view) return 3;
  auto encoder = device.create_command_encoder("clear");
  encoder
      .begin_render_pass({"clear", {ColorAttachment{*view, {}, LoadOp::Clear, StoreOp::Store, {}}}})
      .end();
  auto commands = encoder.finish();
  if (!commands || !device.queue().submit(*commands) || !device.queue().wait_for_submitted_work())
    return 3;
  return 0;
}

class AddressSpaceTest : public GpuTest {};

TEST_F(AddressSpaceTest, ObjectsPastTheLimitAreRefusedInsteadOfCrashingTheDriver) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps its shadow memory lazily under the same limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<GpuResult<void>(const Device&)> make;
  };
  const Case cases[] = {
      {"a texture, filled in by the driver's threads",
       [](const Device& device) -> GpuResult<void> {
         TextureDesc desc;
         desc.width = 16384;
         desc.height = 4096;
         desc.format = TextureFormat::RGBA16Float;
         desc.usage = texture_usage::render_attachment | texture_usage::copy_src;
         auto made = device.create_texture(desc);
         if (!made) return std::unexpected(std::move(made.error()));
         return {};
       }},
      {"a staging buffer mapped at creation",
       [](const Device& device) -> GpuResult<void> {
         auto made = device.create_buffer(
             {"staging", kHalfGiB, buffer_usage::map_write | buffer_usage::copy_src, true});
         if (!made) return std::unexpected(std::move(made.error()));
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::_Exit(refused_and_still_working(device(), c.make)),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace zanbrel::gpu::testing
