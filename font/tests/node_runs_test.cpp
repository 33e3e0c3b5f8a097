// Linking the font module installs the run of the font-loading kind.
#include <gtest/gtest.h>

#include "test_support/gpu/module_node_runs.hpp"

namespace zanbrel {
namespace {

TEST(FontNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  EXPECT_EQ(test::expect_placed_runs_registered("font/"), 1u);
}

}  // namespace
}  // namespace zanbrel
