// The run table as a program sees it that links graph and the image engine and registers nothing
// itself: exactly the kinds the catalogue places in those two modules have a run, and every kind
// without a run file fails as not built yet. (The kinds of modules above the image engine are
// checked by those modules' tests.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/generated/node_run_files.hpp"
#include "graph/src/generated/node_visit.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

class NodeRunRegistration : public test::NodeRunTest {};

// A graph whose root is of `kind`, its input slots filled with NullValue (the not-built run
// never looks at them); none for constants and Input, which always run.
Graph graph_of_kind(NodeKind kind) {
  return visit_node_kind(kind, []<class Node>(std::type_identity<Node>) {
    constexpr size_t kSlots = std::tuple_size_v<decltype(std::declval<Node>().slots())>;
    if constexpr (Node::kIsConstant || std::is_same_v<Node, nodes::Input>) {
      return Graph();
    } else if constexpr (kSlots == 0) {
      return Graph::build(Node{});
    } else {
      std::array<Graph, kSlots> slots;
      slots.fill(Graph::null_value());
      return Graph::build(Node::from_slots(std::span<Graph, kSlots>(slots)));
    }
  });
}

TEST_F(NodeRunRegistration, ExactlyTheKindsTheCatalogueNamesAsBuiltHaveARun) {
  std::vector<std::string> wrong;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const NodeKind kind = static_cast<NodeKind>(k);
    const std::string_view file = kNodeRunFiles[k] ? kNodeRunFiles[k] : "";
    const bool built = file.starts_with("graph/") || file.starts_with("image_recipe/");
    if (node_run_is_registered(kind) != built) {
      wrong.push_back(std::string(node_kind_info(kind).name) +
                      (built ? " has no run" : " has a run the catalogue does not name"));
    }
  }
  EXPECT_THAT(wrong, ::testing::IsEmpty());
}

TEST_F(NodeRunRegistration, EveryKindNotBuiltYetFailsWithItsName) {
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    if (kNodeRunFiles[k] != nullptr) continue;
    const NodeKind kind = static_cast<NodeKind>(k);
    const std::string name(node_kind_info(kind).name);
    Result<Type> value = run_on(graph_of_kind(kind), {});
    ASSERT_FALSE(value) << name;
    EXPECT_TRUE(value.error().is<errors::InternalUnexpected>()) << name;
    EXPECT_EQ(value.error().message(), "Internal error: Node kind " + name + " is not built yet");
  }
}

}  // namespace
}  // namespace zanbrel
