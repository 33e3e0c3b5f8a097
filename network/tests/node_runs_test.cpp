// Linking the network module installs the runs of the kinds the catalogue places in it.
#include <gtest/gtest.h>

#include "test_support/graph/module_node_runs.hpp"

namespace zanbrel {
namespace {

TEST(NetworkNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  testing::expect_module_runs_registered("network/");
}

}  // namespace
}  // namespace zanbrel
