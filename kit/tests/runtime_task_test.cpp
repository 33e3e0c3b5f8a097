// Task, spawn, JoinHandle and block_on on a small pool.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

Task<int> answer() { co_return 42; }

TEST(RuntimeTask, BlockOnRunsATaskFromTheMainThread) {
  auto result = block_on(answer());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
}

}  // namespace
}  // namespace zanbrel
