// Test helper: one GPU context (on the software driver) shared by every test of a suite, with a
// private temporary folder for the context's scratch files.
#pragma once

#include <gtest/gtest.h>

#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel::testing {

class GpuContextSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_up_context({}); }
  // For a suite that needs other options (a small GPU memory budget, say): its own
  // SetUpTestSuite calls this.
  static void set_up_context(const ContextOptions& options) {
    tmpdir_ = new PrivateTmpdir;
    auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
    ASSERT_TRUE(made) << made.error().message();
    context_ = new Context(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete context_;
    delete tmpdir_;
    context_ = nullptr;
    tmpdir_ = nullptr;
  }

  static inline PrivateTmpdir* tmpdir_ = nullptr;
  static inline Context* context_ = nullptr;
};

}  // namespace zanbrel::testing
