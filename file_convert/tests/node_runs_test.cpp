// Linking the conversion module installs the runs of the kinds the catalogue places in it.
#include <gtest/gtest.h>

#include <string_view>

#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/generated/node_run_files.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {
namespace {

TEST(FileConvertNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  size_t placed = 0;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const std::string_view file = kNodeRunFiles[k] ? kNodeRunFiles[k] : "";
    if (!file.starts_with("file_convert/")) continue;
    ++placed;
    EXPECT_TRUE(node_run_is_registered(static_cast<NodeKind>(k)))
        << node_kind_info(static_cast<NodeKind>(k)).name;
  }
  EXPECT_EQ(placed, 9u);
}

}  // namespace
}  // namespace zanbrel
