// Shared test fixture: a real connection to this machine's adapter (tests fail when there is none).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "gpu/src/gpu.hpp"

// Unwraps a GpuResult into `var`, failing the test with the error's text otherwise.
#define GPU_ASSERT_OK(var, expr)                                            \
  auto var##_result = (expr);                                               \
  ASSERT_TRUE(var##_result.has_value()) << var##_result.error().describe(); \
  auto var = std::move(*var##_result)

namespace zanbrel::gpu::testing {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connection = connect_blocking();
    ASSERT_TRUE(connection.has_value()) << "no GPU connection: " << connection.error().describe();
    connection_ = std::move(*connection);
  }

  const Device& device() const { return connection_.device; }

  GpuConnection connection_;
};

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
  return std::as_bytes(std::span(values));
}

template <class T>
std::vector<T> values_of(std::span<const std::byte> bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

}  // namespace zanbrel::gpu::testing
