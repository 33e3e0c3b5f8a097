// find, removing, replacing and the topological walk, including graphs in which edits left two
// different records with one id, and chains far deeper than any call stack.
#include <gtest/gtest.h>

#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/topological_graph_iter.hpp"

namespace zanbrel {
namespace {

// Records the record pointer of each step. After the walk ends, next must keep returning nothing.
std::vector<const GraphInternal*> walk(const Graph& root) {
  std::vector<const GraphInternal*> order;
  TopologicalGraphIter iter(root);
  while (std::optional<Graph> g = iter.next()) order.push_back(g->record());
  EXPECT_FALSE(iter.next().has_value());
  return order;
}

// c is reached four times but appears once, and every node follows its inputs. In the expected
// order b comes before a.
TEST(TopologicalGraphIter, EveryNodeAfterItsInputsEachRecordOnce) {
  Graph c = Graph::float_constant(1);
  Graph a = Graph::float_add(c, c);
  Graph b = Graph::float_add(c, c);
  Graph r = Graph::float_add(a, b);
  EXPECT_EQ(walk(r),
            (std::vector<const GraphInternal*>{c.record(), b.record(), a.record(), r.record()}));
  EXPECT_EQ(walk(c), std::vector<const GraphInternal*>{c.record()});
}

// The iterator is dropped after one step. A full walk afterwards still finds c, the inner add and
// r.
TEST(TopologicalGraphIter, DroppedEarlyItLeavesTheGraphIntact) {
  Graph c = Graph::float_constant(1);
  Graph r = Graph::float_add(Graph::float_add(c, c), c);
  {
    TopologicalGraphIter iter(r);
    ASSERT_TRUE(iter.next().has_value());
  }
  EXPECT_EQ(walk(r).size(), 3u);
}

TEST(GraphFind, BreadthFirstByIdOrNothing) {
  Graph x = Graph::float_constant(1);
  Graph a = Graph::float_add(x, Graph::pi());
  Graph r = Graph::float_add(a, x);
  // find returns an optional Graph holding the record inside the tree. An id not present gives an
  // empty optional.
  EXPECT_TRUE(r.find(r.id())->same_record(r));
  EXPECT_TRUE(r.find(x.id())->same_record(x));
  EXPECT_TRUE(r.find(a.id())->same_record(a));
  EXPECT_FALSE(r.find(Graph::random_id()).has_value());
}

// Removing the root gives a NullValue node with a new id. Removing an absent id still rebuilds
// every record, keeping each id and hash.
TEST(GraphRemoving, TheRemovedNodeBecomesNullAndEveryOtherKeepsIdAndHash) {
  Graph x = Graph::float_constant(1);
  Graph y = Graph::float_constant(2);
  Graph shared = Graph::float_add(x, y);
  Graph r = Graph::float_add(shared, shared);

  Graph removed_root = r.removing(r.id()).value();
  EXPECT_EQ(removed_root.kind(), NodeKind::NullValue);
  EXPECT_NE(removed_root.id(), r.id());

  Graph copy = r.removing(Graph::random_id()).value();
  EXPECT_EQ(copy.id(), r.id());
  EXPECT_FALSE(copy.same_record(r));
  EXPECT_EQ(copy.computation_hash().digest64(), r.computation_hash().digest64());
  for (const Graph& original : {x, y, shared}) {
    Graph rebuilt = *copy.find(original.id());
    EXPECT_FALSE(rebuilt.same_record(original));
    EXPECT_EQ(rebuilt.computation_hash().digest64(), original.computation_hash().digest64());
  }
  // A sub-graph reached along two paths is rebuilt once and stays shared.
  const auto& add = copy.node().get<nodes::FloatAdd>();
  EXPECT_TRUE(add.float1.same_record(add.float2));

  // Removing y puts a NullValue in its slot. The rebuilt parent keeps its id but gets a new hash,
  // and x keeps its id.
  Graph without_y = r.removing(y.id()).value();
  Graph rebuilt_shared = *without_y.find(shared.id());
  EXPECT_EQ(rebuilt_shared.node().get<nodes::FloatAdd>().float2.kind(), NodeKind::NullValue);
  EXPECT_NE(rebuilt_shared.computation_hash().digest64(), shared.computation_hash().digest64());
  EXPECT_EQ(rebuilt_shared.node().get<nodes::FloatAdd>().float1.id(), x.id());
}

// Only nodes above the target are rebuilt. Replacing the root returns the replacement itself.
// Replacing an absent id returns the same record, not a copy. Both slots of both pointed at x, so
// both now hold z.
TEST(GraphReplacing, RebuildsOnlyTheAncestorsOfTheTarget) {
  Graph x = Graph::float_constant(1);
  Graph untouched = Graph::float_add(Graph::pi(), Graph::pi());
  Graph both = Graph::float_add(x, x);
  Graph r = Graph::float_add(both, untouched);
  Graph z = Graph::float_constant(5);

  EXPECT_TRUE(r.replacing(r.id(), z).same_record(z));
  EXPECT_TRUE(r.replacing(Graph::random_id(), z).same_record(r));

  Graph replaced = r.replacing(x.id(), z);
  EXPECT_EQ(replaced.id(), r.id());
  const auto& root = replaced.node().get<nodes::FloatAdd>();
  EXPECT_TRUE(root.float2.same_record(untouched));
  EXPECT_EQ(root.float1.id(), both.id());
  EXPECT_TRUE(root.float1.node().get<nodes::FloatAdd>().float1.same_record(z));
  EXPECT_TRUE(root.float1.node().get<nodes::FloatAdd>().float2.same_record(z));
  // The edited graph hashes exactly like one built fresh.
  EXPECT_EQ(replaced.computation_hash().digest64(),
            Graph::float_add(Graph::float_add(z, z), untouched).computation_hash().digest64());
}

// The replacement already contains x, but it is put in as given: the x inside it is not replaced
// again.
TEST(GraphReplacing, AReplacementBuiltOverTheTargetWrapsIt) {
  Graph x = Graph::float_constant(1);
  Graph r = Graph::float_add(x, Graph::pi());
  Graph wrapped = Graph::float_add(x, x);
  Graph replaced = r.replacing(x.id(), wrapped);
  EXPECT_TRUE(replaced.node().get<nodes::FloatAdd>().float1.same_record(wrapped));
}

// removing gives edited the same id as g but a new record. The walk must keep both, so it cannot
// treat records with the same id as one.
TEST(GraphEditing, TwoRecordsWithOneIdAreBothHandled) {
  Graph x = Graph::float_constant(1);
  Graph g = Graph::float_add(x, Graph::pi());
  Graph edited = g.removing(x.id()).value();  // same id as g, different record
  Graph r = Graph::float_add(g, edited);
  std::vector<const GraphInternal*> order = walk(r);
  EXPECT_NE(std::find(order.begin(), order.end(), g.record()), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), edited.record()), order.end());

  // Replacing the Pi below both copies rebuilds both.
  Graph pi_of_edited = edited.node().get<nodes::FloatAdd>().float2;
  Graph z = Graph::float_constant(9);
  Graph replaced = r.replacing(pi_of_edited.id(), z);
  const auto& root = replaced.node().get<nodes::FloatAdd>();
  EXPECT_TRUE(root.float1.node().get<nodes::FloatAdd>().float2.same_record(z));
  EXPECT_TRUE(root.float2.node().get<nodes::FloatAdd>().float2.same_record(z));
}

TEST(GraphOutputType, ResolvesThroughGenericNodes) {
  // Gives the type name, or the error message when resolution fails.
  auto name_of = [](const Graph& g) {
    Result<TypeDefinition> type = g.output_type_definition();
    return type ? type->name : type.error().message();
  };
  Graph floats = Graph::input(Manifest::type_definition_float_list());
  Graph ints = Graph::input(Manifest::type_definition_int_list());
  Graph one = Graph::float_constant(1);
  Graph index = Graph::int_constant(0);
  struct Case {
    Graph graph;
    const char* expected;
  };
  // Generic nodes derive their output type from their inputs: list_get of IntList gives Int,
  // object_to_list of Float gives FloatList. If fails when its branches resolve to different
  // types. Null has no list type, so object_to_list fails.
  const Case cases[] = {
      {Graph::list_get(ints, index), "Int"},
      {Graph::list_first(floats), "Float"},
      {Graph::list_append(floats, one), "FloatList"},
      {Graph::object_to_list(one), "FloatList"},
      {Graph::list_to_stream(floats), "FloatStream"},
      {Graph::stream_collect(Graph::list_to_stream(floats)), "FloatList"},
      {Graph::list_get(Graph::list_append(floats, one), index), "Float"},
      {Graph::if_(Graph::bool_constant(true), one, Graph::pi()), "Float"},
      {Graph::if_(Graph::bool_constant(true), one, index),
       "Invalid input: If output resolvers disagree: Float and Int"},
      {Graph::object_to_list(Graph::null_value()),
       "Invalid input: type Null does not have a list definition"},
      {Graph::input(Manifest::type_definition_bool()), "Bool"},
      // A concrete output never looks at its inputs, however broken they are.
      {Graph::float_add(Graph::object_to_list(Graph::null_value()), one), "Float"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_of(c.graph), c.expected) << c.expected;

  Graph item = Graph::input(Manifest::type_definition_float());
  Graph stream = Graph::list_to_stream(floats);
  // stream_map takes its item type from the body's output, so rounding to Int gives IntStream.
  // stream_fold resolves to the accumulator body's type, Int.
  EXPECT_EQ(name_of(Graph::stream_map(stream, item, Graph::float_round_to_int(item))), "IntStream");
  Graph accumulator = Graph::input(Manifest::type_definition_int());
  EXPECT_EQ(name_of(Graph::stream_fold(stream, index, accumulator, item, accumulator)), "Int");
}

// A chain far deeper than a call stack could recurse: built, hashed, walked, edited and freed.
TEST(DeepGraphs, AMillionNodeChainNeedsNoRecursion) {
  // middle keeps the chain at i = 500000, so replacing has a target deep inside.
  constexpr int kDepth = 1'000'000;
  Graph bottom = Graph::float_constant(1);
  Graph chain = bottom;
  Graph middle;
  for (int i = 0; i < kDepth; ++i) {
    chain = Graph::float_add(chain, bottom);
    if (i == kDepth / 2) middle = chain;
  }
  size_t walked = 0;
  TopologicalGraphIter iter(chain);
  while (iter.next()) ++walked;
  // bottom is counted once although every add uses it, so the count is kDepth adds plus 1.
  EXPECT_EQ(walked, static_cast<size_t>(kDepth) + 1);
  EXPECT_TRUE(chain.find(bottom.id())->same_record(bottom));

  // A full rebuild of the chain must give the same hash.
  Graph copy = chain.removing(Graph::random_id()).value();
  EXPECT_EQ(copy.computation_hash().digest64(), chain.computation_hash().digest64());
  Graph replaced = chain.replacing(middle.id(), Graph::pi());
  EXPECT_NE(replaced.computation_hash().digest64(), chain.computation_hash().digest64());
  EXPECT_EQ(replaced.output_type_definition()->name, "Float");
  // Each million-node chain is released in turn. bottom is still held by its own variable, so it
  // must survive all of them.
  middle = Graph();
  copy = Graph();
  replaced = Graph();
  chain = Graph();
  EXPECT_EQ(bottom.kind(), NodeKind::FloatConstant);
}

}  // namespace
}  // namespace zanbrel
