// Test fixture for node runs: the suite's one context, whole-graph executions, and a direct run of
// one node on given input values (for values no builder makes, such as curves).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel::test {

class NodeRunTest : public testing::GpuContextSuite {
 protected:
  // The value of the whole graph, executed in the suite's context.
  static Result<Type> execute(const Graph& graph) {
    return Graph::execute_blocking(graph, *context_, Handle::create());
  }

  // The run of `graph`'s root kind on `inputs` in place of its evaluated input graphs.
  static Result<Type> run_on(const Graph& graph, std::vector<Type> inputs) {
    const Handle handle = Handle::create();
    NodeRun run{*context_, handle, graph.id(), std::move(inputs)};
    return block_on(run_node_kind(graph.node(), run));
  }

  // The display text of a failure, or "(no error)".
  static std::string error_text(const Result<Type>& result) {
    return result ? "(no error)" : result.error().message();
  }
};

// Node runs in a context whose result cache holds `Budget` bytes, so that a suite can see what
// the values it makes keep alive.
template <uint64_t Budget>
class BudgetedNodeRunTest : public NodeRunTest {
 protected:
  static constexpr uint64_t kBudget = Budget;

  static void SetUpTestSuite() {
    ContextOptions options;
    options.result_cache_budget = Budget;
    set_up_context(options);
  }
};

}  // namespace zanbrel::test
