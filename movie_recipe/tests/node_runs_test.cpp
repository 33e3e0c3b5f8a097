// Linking the movie recipe module installs the runs of the kinds the catalogue places in it.
#include <gtest/gtest.h>

#include "test_support/graph/module_node_runs.hpp"

namespace zanbrel {
namespace {

TEST(MovieRecipeNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  testing::expect_module_runs_registered("movie_recipe/");
}

}  // namespace
}  // namespace zanbrel
