// The adapter of this machine: found, described and limited as the engine expects.
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

using AdapterTest = GpuTest;

// Expects the fixture's connection to have chosen a Vulkan adapter whose type is Cpu, with a
// non-empty name, and expects the name helpers to turn those two enum values into "Vulkan" and
// "Cpu".
TEST_F(AdapterTest, SoftwareVulkanAdapterIsFoundAndDescribed) {
  const AdapterInfo& info = connection_.adapter_info;
  // Streaming the backend's name means a failure shows which backend was picked instead.
  EXPECT_EQ(info.backend, BackendType::Vulkan) << "backend " << backend_name(info.backend);
  EXPECT_EQ(info.adapter_type, AdapterType::Cpu);
  EXPECT_FALSE(info.name().empty());
  EXPECT_EQ(backend_name(info.backend), "Vulkan");
  EXPECT_EQ(adapter_type_name(info.adapter_type), "Cpu");
}

// Two kinds of checks: lower bounds show the limits hold real values, and field-by-field equality
// shows the device carries the same limits the adapter reports.
TEST_F(AdapterTest, DeviceGetsTheAdapterOwnLimits) {
  GPU_ASSERT_OK(adapter_limits, connection_.adapter.limits());
  const Limits& limits = device().limits();
  // Plausible values show the limits struct is read with the library's layout.
  EXPECT_GE(limits.max_texture_dimension_2d, 8192u);
  EXPECT_GE(limits.max_texture_array_layers, 256u);
  // 256 << 20 is 256 MiB.
  EXPECT_GE(limits.max_buffer_size, uint64_t{256} << 20);
  EXPECT_GE(limits.max_compute_workgroup_size_x, 256u);
  // x & (x - 1) clears the lowest set bit, so it is zero only for a power of two (or zero): 256 &
  // 255 = 0, while 96 & 95 = 64.
  EXPECT_EQ(
      limits.min_storage_buffer_offset_alignment & (limits.min_storage_buffer_offset_alignment - 1),
      0u);
  // Only these five fields are compared with the adapter's limits.
  EXPECT_EQ(limits.max_texture_dimension_2d, adapter_limits.max_texture_dimension_2d);
  EXPECT_EQ(limits.max_texture_array_layers, adapter_limits.max_texture_array_layers);
  EXPECT_EQ(limits.max_buffer_size, adapter_limits.max_buffer_size);
  EXPECT_EQ(limits.max_storage_buffer_binding_size, adapter_limits.max_storage_buffer_binding_size);
  EXPECT_EQ(limits.max_compute_workgroups_per_dimension,
            adapter_limits.max_compute_workgroups_per_dimension);
}

// A plain test with no fixture, because the names depend only on the enum values; OpenGLES and
// OpenGL both map to "Gl", and Null maps to "Noop".
TEST(NamesTest, BackendAndAdapterTypeNames) {
  struct Case {
    BackendType backend;
    std::string_view name;
  };
  for (const Case& c : {Case{BackendType::Null, "Noop"}, Case{BackendType::Vulkan, "Vulkan"},
                        Case{BackendType::Metal, "Metal"}, Case{BackendType::D3D12, "Dx12"},
                        Case{BackendType::OpenGLES, "Gl"}, Case{BackendType::OpenGL, "Gl"},
                        Case{BackendType::WebGPU, "BrowserWebGpu"}}) {
    EXPECT_EQ(backend_name(c.backend), c.name);
  }
  EXPECT_EQ(adapter_type_name(AdapterType::DiscreteGpu), "DiscreteGpu");
  EXPECT_EQ(adapter_type_name(AdapterType::IntegratedGpu), "IntegratedGpu");
  // Unknown is reported as "Other", not "Unknown".
  EXPECT_EQ(adapter_type_name(AdapterType::Unknown), "Other");
}

}  // namespace
}  // namespace zanbrel::gpu::testing
