// Test helper for the modules above graph that bring node runs: linking the module's runs library
// must install the run of every kind the catalogue places in it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/generated/node_run_files.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::test {

// `folder` is the module's folder with its slash, e.g. "network/".
inline void expect_every_kind_placed_in_module_has_a_run(std::string_view folder) {
  size_t placed = 0;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const std::string_view file = kNodeRunFiles[k] ? kNodeRunFiles[k] : "";
    if (!file.starts_with(folder)) continue;
    ++placed;
    EXPECT_TRUE(node_run_is_registered(static_cast<NodeKind>(k)))
        << node_kind_info(static_cast<NodeKind>(k)).name;
  }
  EXPECT_GT(placed, 0u);
}

}  // namespace zanbrel::test
