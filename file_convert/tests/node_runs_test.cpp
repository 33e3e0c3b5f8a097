// Linking the conversion module installs the runs of the kinds the catalogue places in it.
#include <gtest/gtest.h>

#include "test_support/gpu/module_node_runs.hpp"

namespace zanbrel {
namespace {

TEST(FileConvertNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  test::expect_every_kind_placed_in_module_has_a_run("file_convert/");
}

}  // namespace
}  // namespace zanbrel
