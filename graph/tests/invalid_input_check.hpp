// Checks that a run refused a wrongly typed input value with InvalidInput and the exact text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::test {

inline void expect_invalid_input(const Result<Type>& out, const std::string& message) {
  ASSERT_FALSE(out.has_value()) << "expected the failure \"" << message << "\"";
  EXPECT_TRUE(out.error().is<errors::InvalidInput>()) << out.error().message();
  EXPECT_EQ(out.error().message(), message);
}

}  // namespace zanbrel::test
