// Test helper for modules above graph that own node runs: the kinds the catalogue places in a
// module (its run file starts with the folder) must all have a run once the module is linked.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/generated/node_run_files.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::testing {

// Fails the running test for each kind placed in `folder` ("network/") without a run, and when
// the catalogue places no kind there at all.
inline void expect_module_runs_registered(std::string_view folder) {
  size_t placed = 0;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const std::string_view file = kNodeRunFiles[k] ? kNodeRunFiles[k] : "";
    if (!file.starts_with(folder)) continue;
    ++placed;
    EXPECT_TRUE(node_run_is_registered(static_cast<NodeKind>(k)))
        << node_kind_info(static_cast<NodeKind>(k)).name;
  }
  EXPECT_GT(placed, 0u) << folder;
}

}  // namespace zanbrel::testing
