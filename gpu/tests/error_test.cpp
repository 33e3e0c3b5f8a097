// Validation errors come back as values carrying the library's message; the device stays usable.
#include <functional>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

// Group 0 declares two bindings, so the pipeline's layout needs both of them.
constexpr std::string_view kTwoBufferShader = R"(
@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;

@compute @workgroup_size(1)
fn main() {
  output[0] = input[0];
}
)";

// Turns any GpuResult<T> into GpuResult<void>, keeping the error and dropping the value, so every
// case can share one signature.
GpuResult<void> drop_value(auto result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

// If the shader module fails, its error is returned and no pipeline is built.
GpuResult<ComputePipeline> two_buffer_pipeline(const Device& device) {
  auto module = device.create_shader_module("two buffers", kTwoBufferShader);
  if (!module) return std::unexpected(std::move(module.error()));
  return device.create_compute_pipeline({"two buffers", *module, "main"});
}

// One invalid use of a device. run performs it on the device it is given, and kinds lists which
// error kinds count as a pass.
struct ErrorCase {
  std::string_view name;
  std::function<GpuResult<void>(const Device&)> run;
  std::vector<GpuErrorKind> kinds;  // any of these
};

// A function-local static, built on the first call and reused. The lambdas capture nothing, so
// sharing them between calls changes no state.
const std::vector<ErrorCase>& error_cases() {
  static const std::vector<ErrorCase> cases{
      {"buffer larger than the device allows",
       [](const Device& device) {
         // (max + 4) / 4 * 4 is the smallest multiple of 4 above max: a max of 1000 gives 1004,
         // and a max of 1003 gives 1007 / 4 * 4 = 1004. Either Validation or OutOfMemory is
         // accepted.
         return drop_value(device.create_buffer(
             {"huge", (device.limits().max_buffer_size + 4) / 4 * 4, buffer_usage::storage}));
       },
       {GpuErrorKind::Validation, GpuErrorKind::OutOfMemory}},
      {"bind group missing a binding of its pipeline's layout",
       [](const Device& device) -> GpuResult<void> {
         auto pipeline = two_buffer_pipeline(device);
         if (!pipeline) return std::unexpected(std::move(pipeline.error()));
         auto layout = pipeline->bind_group_layout(0);
         if (!layout) return std::unexpected(std::move(layout.error()));
         auto buffer = device.create_buffer({"only one", 16, buffer_usage::storage});
         if (!buffer) return std::unexpected(std::move(buffer.error()));
         // Only binding 0 is given, while the layout from the two-buffer shader also needs binding
         // 1.
         std::vector<BindGroupEntry> entries{{0, BufferBinding{*buffer}}};
         return drop_value(device.create_bind_group("mismatch", *layout, entries));
       },
       {GpuErrorKind::Validation}},
      {"bind group layout index beyond the pipeline's groups",
       [](const Device& device) -> GpuResult<void> {
         auto pipeline = two_buffer_pipeline(device);
         if (!pipeline) return std::unexpected(std::move(pipeline.error()));
         // Valid group indices run from 0 to max_bind_groups - 1, so max_bind_groups is one past
         // the last one.
         return drop_value(pipeline->bind_group_layout(device.limits().max_bind_groups));
       },
       {GpuErrorKind::Validation}},
      {"encoder finished while a pass is still open",
       [](const Device& device) {
         auto encoder = device.create_command_encoder("open pass");
         // The pass is kept in a variable and never ended, so it is still open when finish is
         // called.
         auto pass = encoder.begin_compute_pass("never ended");
         return drop_value(encoder.finish());
       },
       {GpuErrorKind::Validation}},
      {"texture copy with rows not aligned to 256 bytes",
       [](const Device& device) -> GpuResult<void> {
         auto texture = device.create_texture(
             {"src", 4, 4, 1, TextureFormat::RGBA8Unorm, texture_usage::copy_src});
         if (!texture) return std::unexpected(std::move(texture.error()));
         auto buffer = device.create_buffer({"dst", 4096, buffer_usage::copy_dst});
         if (!buffer) return std::unexpected(std::move(buffer.error()));
         auto encoder = device.create_command_encoder("unaligned");
         // The buffer layout gives 16 bytes per row, exactly one row of 4 RGBA8 texels, which is
         // not a multiple of 256.
         encoder.copy_texture_to_buffer(*texture, {}, *buffer, {0, 16, 4}, {4, 4, 1});
         return drop_value(encoder.finish());
       },
       {GpuErrorKind::Validation}},
  };
  return cases;
}

using ErrorTest = GpuTest;

TEST_F(ErrorTest, InvalidUseComesBackAsAnErrorValueWithTheLibraryMessage) {
  for (const ErrorCase& c : error_cases()) {
    SCOPED_TRACE(c.name);
    auto outcome = c.run(device());
    // An unexpected success stops the loop here, because the later checks read error().
    ASSERT_FALSE(outcome.has_value());
    EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), outcome.error().kind), c.kinds.end())
        << outcome.error().describe();
    // The library's message must come through, not just the kind.
    EXPECT_FALSE(outcome.error().message.empty());
    // The failure was contained: the device keeps working.
    GPU_ASSERT_OK(after, device().create_buffer({"after", 16, buffer_usage::storage}));
  }
}

TEST_F(ErrorTest, BufferTooLargeNamesTheSize) {
  // The same derivation as the table's first case. The error message must then contain this size
  // as a decimal string.
  const uint64_t size = (device().limits().max_buffer_size + 4) / 4 * 4;
  auto buffer = device().create_buffer({"huge", size, buffer_usage::storage});
  ASSERT_FALSE(buffer.has_value());
  EXPECT_NE(buffer.error().message.find(std::to_string(size)), std::string::npos)
      << buffer.error().message;
}

// describe writes "Kind: message", or the kind alone when the message is empty.
TEST(GpuErrorTest, DescribeJoinsKindAndMessage) {
  EXPECT_EQ((GpuError{GpuErrorKind::Validation, "bad"}.describe()), "Validation: bad");
  EXPECT_EQ((GpuError{GpuErrorKind::NoAdapter, ""}.describe()), "NoAdapter");
}

}  // namespace
}  // namespace zanbrel::gpu::testing
