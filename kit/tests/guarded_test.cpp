/*
 * Tests Guarded<T>, which runs a callback with read or write access to the value it holds and
 * always hands back a Result. Plain return values get wrapped, callbacks that already return
 * Result pass through unchanged, and exceptions become InternalUnexpected errors. An exception
 * thrown from a write callback marks the guard poisoned for good. After that, every read and write
 * fails with LockFailed without running its callback. An exception from a read callback leaves the
 * guard usable.
 */
#include "kit/src/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

TEST(GuardedTest, ResultsPassThroughAndPlainValuesAreWrapped) {
  Guarded<int> guarded(41);
  // ++v changes the stored value in place and returns the new 42, which arrives wrapped as a
  // successful Result.
  Result<int> plain = guarded.write([](int& v) { return ++v; });
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, 42);
  Result<int> failing =
      guarded.read([](const int&) -> Result<int> { return fail(errors::StreamEmpty{}); });
  ASSERT_FALSE(failing.has_value());
  EXPECT_TRUE(failing.error().is<errors::StreamEmpty>());
}

TEST(GuardedTest, ThrowingWriterPoisonsForGoodButThrowingReaderDoesNot) {
  Guarded<std::vector<int>> guarded;
  auto thrown =
      guarded.read([](const std::vector<int>&) -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.has_value());
  // The exception's what() text is appended to a fixed prefix, so the message reads "Internal
  // error: a locked section failed: boom".
  EXPECT_EQ(thrown.error().message(), "Internal error: a locked section failed: boom");
  EXPECT_FALSE(guarded.is_poisoned());

  // The element was pushed before the throw, so the vector may be half-modified; this is why a
  // failing writer poisons the guard and a failing reader does not.
  auto half_done = guarded.write([](std::vector<int>& v) {
    v.push_back(1);
    throw std::runtime_error("interrupted");
  });
  ASSERT_FALSE(half_done.has_value());
  EXPECT_TRUE(half_done.error().is<errors::InternalUnexpected>());
  EXPECT_TRUE(guarded.is_poisoned());

  bool ran = false;
  auto later_write = guarded.write([&](std::vector<int>&) { ran = true; });
  auto later_read = guarded.read([&](const std::vector<int>&) { ran = true; });
  ASSERT_FALSE(later_write.has_value());
  ASSERT_FALSE(later_read.has_value());
  EXPECT_TRUE(later_write.error().is<errors::LockFailed>());
  EXPECT_TRUE(later_read.error().is<errors::LockFailed>());
  // Neither callback runs once the guard is poisoned, so ran stays false.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zanbrel
