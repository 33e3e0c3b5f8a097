// Compute round trips: data in through buffers, computed on the device, read back exactly.
#include <cstdint>
#include <numeric>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

// Each invocation handles one element. The arrayLength guard stops the extra invocations of the
// last workgroup from reading or writing past the end: 1000 elements give 16 groups of 64, which
// is 1024 invocations.
constexpr std::string_view kScaleShader = R"(
@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x < arrayLength(&input)) {
    output[id.x] = input[id.x] * 3u + 7u;
  }
}
)";

using ComputeTest = GpuTest;

TEST_F(ComputeTest, RoundTripReturnsExactValues) {
  // 1000 / 64 = 15.625, so the last workgroup is only partly used and the shader's bounds check is
  // exercised.
  constexpr uint32_t count = 1000;  // not a multiple of the workgroup size
  std::vector<uint32_t> input(count);
  // Values start at 0x70000000, so times 3 passes 2^32. Both WGSL u32 and C++ uint32_t wrap modulo
  // 2^32, so the expected values match: 0x70000000 * 3 = 0x150000000, which wraps to 0x50000000,
  // and adding 7 gives 0x50000007.
  std::iota(input.begin(), input.end(), 0x7000'0000u);  // large values wrap on overflow
  // 1000 * 4 = 4000 bytes, used by all three buffers and the copy.
  const uint64_t size = count * sizeof(uint32_t);

  GPU_ASSERT_OK(in, device().create_buffer_init("input", buffer_usage::storage, bytes_of(input)));
  GPU_ASSERT_OK(out, device().create_buffer(
                         {"output", size, buffer_usage::storage | buffer_usage::copy_src}));
  GPU_ASSERT_OK(readback, device().create_buffer(
                              {"readback", size, buffer_usage::map_read | buffer_usage::copy_dst}));
  GPU_ASSERT_OK(module, device().create_shader_module("scale", kScaleShader));
  GPU_ASSERT_OK(pipeline, device().create_compute_pipeline({"scale", module, "main"}));
  // The layout is read back from the pipeline, so its bindings 0 and 1 are the ones the shader
  // declares.
  GPU_ASSERT_OK(layout, pipeline.bind_group_layout(0));
  std::vector<BindGroupEntry> entries{{0, BufferBinding{in}}, {1, BufferBinding{out}}};
  GPU_ASSERT_OK(group, device().create_bind_group("scale", layout, entries));

  auto encoder = device().create_command_encoder("scale");
  auto pass = encoder.begin_compute_pass("scale");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  // Integer rounding up: (1000 + 63) / 64 = 16 workgroups.
  pass.dispatch_workgroups((count + 63) / 64);
  pass.end();
  // The output buffer cannot be mapped, so its contents are copied into the map_read buffer. The
  // copy is recorded after the pass ends, in the same encoder, so it follows the dispatch.
  encoder.copy_buffer_to_buffer(out, 0, readback, 0, size);
  GPU_ASSERT_OK(commands, encoder.finish());
  ASSERT_TRUE(device().queue().submit(commands));

  GPU_ASSERT_OK(bytes, readback.read_blocking(0, size));
  auto output = values_of<uint32_t>(bytes);
  ASSERT_EQ(output.size(), count);
  // ASSERT stops at the first wrong element and names its index, instead of reporting up to 1000
  // failures.
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(output[i], input[i] * 3u + 7u) << "at " << i;
}

// The second write, at byte 8, replaces words 2 and 3, so source becomes {1, 2, 0xDEADBEEF,
// 0xCAFEF00D}. Copying 12 bytes from byte 4 then gives {2, 0xDEADBEEF, 0xCAFEF00D}.
TEST_F(ComputeTest, QueueWritesLandInTheBufferAndBufferCopiesRespectOffsets) {
  const std::vector<uint32_t> first{1, 2, 3, 4};
  const std::vector<uint32_t> second{0xDEADBEEF, 0xCAFEF00D};
  GPU_ASSERT_OK(source, device().create_buffer(
                            {"source", 16, buffer_usage::copy_dst | buffer_usage::copy_src}));
  GPU_ASSERT_OK(target, device().create_buffer(
                            {"target", 16, buffer_usage::map_read | buffer_usage::copy_dst}));
  auto queue = device().queue();
  ASSERT_TRUE(queue.write_buffer(source, 0, bytes_of(first)));
  ASSERT_TRUE(queue.write_buffer(source, 8, bytes_of(second)));
  auto encoder = device().create_command_encoder("copy");
  encoder.copy_buffer_to_buffer(source, 4, target, 0, 12);
  GPU_ASSERT_OK(commands, encoder.finish());
  ASSERT_TRUE(queue.submit(commands));
  // Waits for the copy to finish before the target is read.
  ASSERT_TRUE(queue.wait_for_submitted_work());

  GPU_ASSERT_OK(bytes, target.read_blocking(0, 12));
  EXPECT_EQ(values_of<uint32_t>(bytes), (std::vector<uint32_t>{2, 0xDEADBEEF, 0xCAFEF00D}));
}

// Five bytes of initial contents give a buffer of 8 bytes: the size is rounded up to a multiple of
// 4 and the tail is zero-filled.
TEST_F(ComputeTest, InitialContentsArePaddedToWholeWords) {
  const std::vector<uint8_t> contents{1, 2, 3, 4, 5};
  GPU_ASSERT_OK(buffer,
                device().create_buffer_init("odd", buffer_usage::map_read, bytes_of(contents)));
  EXPECT_EQ(buffer.size(), 8u);
  GPU_ASSERT_OK(bytes, buffer.read_blocking(0, 8));
  EXPECT_EQ(values_of<uint8_t>(bytes), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

}  // namespace
}  // namespace zanbrel::gpu::testing
