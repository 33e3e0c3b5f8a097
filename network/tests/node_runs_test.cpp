// Linking the network module installs the runs of the kinds the catalogue places in it.
#include <gtest/gtest.h>

#include "test_support/gpu/module_node_runs.hpp"

namespace zanbrel {
namespace {

TEST(NetworkNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  EXPECT_GT(test::expect_placed_runs_registered("network/"), 0u);
}

}  // namespace
}  // namespace zanbrel
