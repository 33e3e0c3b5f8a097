// Test helper for modules with node runs (header-only; needs the graph module): linking a module
// must install the run of every kind the catalogue places in it (the registration object comes with
// the library).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/generated/node_run_files.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::test {

// Checks each kind whose run file lies under `folder` ("network/"); returns how many there are.
inline size_t expect_placed_runs_registered(std::string_view folder) {
  size_t placed = 0;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const std::string_view file = kNodeRunFiles[k] ? kNodeRunFiles[k] : "";
    if (!file.starts_with(folder)) continue;
    ++placed;
    EXPECT_TRUE(node_run_is_registered(static_cast<NodeKind>(k)))
        << node_kind_info(static_cast<NodeKind>(k)).name;
  }
  return placed;
}

}  // namespace zanbrel::test
