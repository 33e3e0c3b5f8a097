// Linking the font module installs the run of the font-loading kind.
#include <gtest/gtest.h>

#include "test_support/gpu/module_node_runs.hpp"

namespace zanbrel {
namespace {

TEST(FontNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  test::expect_every_kind_placed_in_module_has_a_run("font/");
}

}  // namespace
}  // namespace zanbrel
