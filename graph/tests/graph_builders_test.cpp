// Graph records made by the builders: ids, hashes, slots, stored values and teardown.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "foundation/src/bytes.hpp"
#include "graph/src/graph.hpp"

namespace zanbrel {
namespace {

TEST(GraphBuilders, SameShapeGivesDifferentIdsAndEqualHashes) {
  Graph x = Graph::float_constant(1.5f);
  Graph y = Graph::float_constant(2.0f);
  Graph a = Graph::float_add(x, y);
  Graph b = Graph::float_add(Graph::float_constant(1.5f), Graph::float_constant(2.0f));
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.computation_hash().digest64(), b.computation_hash().digest64());
  EXPECT_EQ(a.kind(), NodeKind::FloatAdd);
  EXPECT_TRUE(a.node().get<nodes::FloatAdd>().float1.same_record(x));
}

}  // namespace
}  // namespace zanbrel
