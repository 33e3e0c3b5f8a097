// WGSL compilation: valid modules compile cleanly, invalid ones point at line and column, and
// the messages come without waiting for the event thread.
#include <chrono>
#include <future>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

// The bad declaration sits on line 3; the library points at its name, column 7.
constexpr std::string_view kBadShader =
    "@compute @workgroup_size(1)\n"
    "fn main() {\n"
    "  let x: f32 = vec2<f32>(1.0);\n"
    "}\n";

constexpr std::string_view kGoodShader =
    "@compute @workgroup_size(1)\n"
    "fn main() {\n"
    "  let x: f32 = 1.0;\n"
    "}\n";

using ShaderTest = GpuTest;

TEST_F(ShaderTest, InvalidWgslIsAValidationErrorNamingLineAndColumn) {
  auto module = device().create_shader_module("bad", kBadShader);
  ASSERT_FALSE(module.has_value());
  EXPECT_EQ(module.error().kind, GpuErrorKind::Validation);
  EXPECT_NE(module.error().message.find(":3:7"), std::string::npos) << module.error().message;
  EXPECT_NE(module.error().message.find("vec2<f32>"), std::string::npos) << module.error().message;
}

TEST_F(ShaderTest, CompilationMessagesCarryLineColumnAndType) {
  GPU_ASSERT_OK(compilation, device().compile_shader("bad", kBadShader));
  ASSERT_TRUE(compilation.error.has_value());
  EXPECT_EQ(compilation.error->kind, GpuErrorKind::Validation);
  ASSERT_FALSE(compilation.messages.empty());
  const CompilationMessage& first = compilation.messages.front();
  EXPECT_EQ(first.type, MessageType::Error);
  EXPECT_EQ(first.line, 3u);
  EXPECT_EQ(first.column, 7u);
  EXPECT_NE(first.text.find("cannot initialize"), std::string::npos) << first.text;
}

TEST_F(ShaderTest, ValidWgslCompilesWithoutErrors) {
  GPU_ASSERT_OK(compilation, device().compile_shader("good", kGoodShader));
  EXPECT_FALSE(compilation.error.has_value());
  for (const auto& message : compilation.messages)
    EXPECT_NE(message.type, MessageType::Error) << message.text;
  GPU_ASSERT_OK(module, device().create_shader_module("good", kGoodShader));
  EXPECT_TRUE(module);
}

// A compile that waited for the event thread to deliver its messages could never finish there;
// the messages come inside the call, so even the event thread gets the full report.
TEST_F(ShaderTest, CompilationMessagesComeWithoutWaitingForTheEventThread) {
  std::promise<GpuResult<ShaderCompilation>> compiled;
  device().queue().on_submitted_work_done(
      [&](GpuResult<void>) { compiled.set_value(device().compile_shader("bad", kBadShader)); });
  auto future = compiled.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  GpuResult<ShaderCompilation> compilation = future.get();
  ASSERT_TRUE(compilation.has_value()) << compilation.error().describe();
  ASSERT_TRUE(compilation->error.has_value());
  ASSERT_FALSE(compilation->messages.empty());
  EXPECT_EQ(compilation->messages.front().line, 3u);
  EXPECT_NE(compilation->messages.front().text.find("cannot initialize"), std::string::npos)
      << compilation->messages.front().text;
}

}  // namespace
}  // namespace zanbrel::gpu::testing
