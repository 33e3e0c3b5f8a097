// Graph records made by the builders and the structural operations of their nodes: ids, hashes,
// slots, stored values, connections and teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/src/bytes.hpp"
#include "graph/src/definition/manifest.hpp"
#include "graph/src/graph.hpp"

namespace zanbrel {
namespace {

// Collects ids in slot order, so lists of graphs can be compared by identity.
std::vector<u128> ids_of(const std::vector<Graph>& graphs) {
  std::vector<u128> ids;
  for (const Graph& g : graphs) ids.push_back(g.id());
  return ids;
}

// Ids differ per built node, while the computation hash depends only on the node kinds, the
// constant values and the input order. Each input slot holds the very record that was passed in.
TEST(GraphBuilders, SameShapeGivesDifferentIdsAndEqualHashes) {
  Graph x = Graph::float_constant(1.5f);
  Graph y = Graph::float_constant(2.0f);
  Graph a = Graph::float_add(x, y);
  Graph b = Graph::float_add(Graph::float_constant(1.5f), Graph::float_constant(2.0f));
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.computation_hash().digest64(), b.computation_hash().digest64());
  EXPECT_TRUE(a.node().get<nodes::FloatAdd>().float1.same_record(x));
  EXPECT_TRUE(a.node().get<nodes::FloatAdd>().float2.same_record(y));
  // Swapped inputs and signed zeros are different computations.
  EXPECT_NE(Graph::float_add(y, x).computation_hash().digest64(), a.computation_hash().digest64());
  // The constant hash tells 0.0 and -0.0 apart, so they never share a cached result.
  EXPECT_NE(Graph::float_constant(0.0f).computation_hash().digest64(),
            Graph::float_constant(-0.0f).computation_hash().digest64());
}

// Three hash forms. A constant hashes its type id with its value, and the empty string is a value
// like any other. A node with inputs hashes its type id with the input hashes in slot order. A
// node without inputs, such as Pi, hashes its type id alone. 0x457d0a3eu is the id that FloatAdd's
// definition is checked to carry in ConstantsKeepTheirValues.
TEST(GraphBuilders, NodeHashIsTypeIdThenConstantOrInputDigests) {
  Graph c = Graph::float_constant(2.0f);
  EXPECT_EQ(
      c.computation_hash().digest64(),
      ComputationHash::of_constant(node_kind_info(NodeKind::FloatConstant).id, 2.0f).digest64());
  Graph s = Graph::string_constant("");
  EXPECT_EQ(s.computation_hash().digest64(),
            ComputationHash::of_constant(node_kind_info(NodeKind::StringConstant).id, std::string())
                .digest64());
  Graph sum = Graph::float_add(c, c);
  EXPECT_EQ(sum.computation_hash().digest64(),
            ComputationHash::of_inputs(0x457d0a3eu, c.computation_hash(), c.computation_hash())
                .digest64());
  Graph pi = Graph::pi();
  EXPECT_EQ(pi.computation_hash().digest64(),
            ComputationHash::of_node_type(node_kind_info(NodeKind::Pi).id).digest64());
}

// Two inputs of one type share a digest and differ only in the id each records in input_ids.
TEST(GraphBuilders, InputNodesDifferOnlyInTheirIdSets) {
  TypeDefinition float_type = Manifest::type_definition_float();
  Graph a = Graph::input(float_type);
  Graph b = Graph::input(float_type);
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.computation_hash().digest64(), b.computation_hash().digest64());
  EXPECT_EQ(std::vector<u128>(a.computation_hash().input_ids().begin(),
                              a.computation_hash().input_ids().end()),
            std::vector<u128>{a.id()});
  // The ids travel upwards through every node above.
  Graph sum = Graph::float_add(a, b);
  // Both input ids reach the sum, so its set has 2 entries.
  EXPECT_EQ(sum.computation_hash().input_ids().size(), 2u);
}

// The body's parameter item is passed to combining_body as a parameter id, so it stays out of the
// map's input_ids. The expected hash is assembled in order: node type, then the stream hash, then
// the body hash with its parameter ids.
TEST(GraphBuilders, PerItemBodyKeepsItsParametersOutOfTheIdSet) {
  TypeDefinition float_type = Manifest::type_definition_float();
  Graph stream = Graph::object_to_stream(Graph::float_constant(1));
  Graph item = Graph::input(float_type);
  Graph body = Graph::float_add(item, item);
  Graph map = Graph::stream_map(stream, item, body);
  EXPECT_TRUE(map.computation_hash().input_ids().empty());
  ComputationHash expected = ComputationHash::of_node_type(node_kind_info(NodeKind::StreamMap).id);
  expected.combining(stream.computation_hash());
  expected.combining_body(body.computation_hash(), {item.id()});
  EXPECT_EQ(map.computation_hash().digest64(), expected.digest64());
}

// input_graphs lists every slot in order, while graphs_needed_for_execution may be shorter. For
// if_ only the condition is listed. composition_linear_transform lists all 17 slots, the
// composition first and the entries after it in order.
TEST(GraphBuilders, SlotsAndNeededInputsFollowTheKind) {
  Graph cond = Graph::bool_constant(true);
  Graph a = Graph::float_constant(1);
  Graph b = Graph::float_constant(2);
  Graph choice = Graph::if_(cond, a, b);
  EXPECT_EQ(ids_of(choice.input_graphs()), (std::vector<u128>{cond.id(), a.id(), b.id()}));
  EXPECT_EQ(ids_of(choice.graphs_needed_for_execution()), std::vector<u128>{cond.id()});
  EXPECT_TRUE(a.input_graphs().empty());
  EXPECT_TRUE(Graph::pi().input_graphs().empty());
  EXPECT_TRUE(Graph::input(Manifest::type_definition_int()).graphs_needed_for_execution().empty());

  // Sixteen distinct constants, so slot positions can be checked by record.
  std::vector<Graph> entries;
  for (int i = 0; i < 16; ++i) entries.push_back(Graph::float_constant(static_cast<float>(i)));
  Graph composition = Graph::null_value();
  Graph linear = Graph::composition_linear_transform(
      composition, entries[0], entries[1], entries[2], entries[3], entries[4], entries[5],
      entries[6], entries[7], entries[8], entries[9], entries[10], entries[11], entries[12],
      entries[13], entries[14], entries[15]);
  std::vector<Graph> needed = linear.graphs_needed_for_execution();
  ASSERT_EQ(needed.size(), 17u);
  EXPECT_TRUE(needed[0].same_record(composition));
  EXPECT_TRUE(needed[16].same_record(entries[15]));
}

TEST(GraphBuilders, MakingConnectionReplacesOneSlotOrRefusesAMissingOne) {
  Graph x = Graph::float_constant(1);
  Graph y = Graph::float_constant(2);
  Graph z = Graph::float_constant(3);
  Graph sum = Graph::float_add(x, y);
  // FloatAdd has slots 0 and 1 only, so slot 2 is refused with an error rather than ignored.
  Result<GraphNode> refused = sum.node().making_connection(2, z);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Invalid slot index 2");
  // Returns a new node. Slot 1 keeps y and the receiver stays as it was.
  Result<GraphNode> connected = sum.node().making_connection(0, z);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(connected->get<nodes::FloatAdd>().float1.same_record(z));
  EXPECT_TRUE(connected->get<nodes::FloatAdd>().float2.same_record(y));
  EXPECT_TRUE(
      sum.node().get<nodes::FloatAdd>().float1.same_record(x));  // the old node is unchanged
}

TEST(GraphBuilders, ConstantsKeepTheirValues) {
  // The empty string and empty bytes are stored and returned as empty values.
  EXPECT_EQ(Graph::string_constant("").node().get<nodes::StringConstant>().value, "");
  EXPECT_EQ(Graph::bytes_constant(Bytes::make(std::vector<uint8_t>{}))
                .node()
                .get<nodes::BytesConstant>()
                .value.size(),
            0u);
  EXPECT_EQ(Graph::int_constant(-7).node().get<nodes::IntConstant>().value, -7);
  Graph input = Graph::input(Manifest::type_definition_float_list());
  EXPECT_EQ(input.node().get<nodes::Input>().output_type.name, "FloatList");
  // get_if for a kind the node is not gives nullptr.
  EXPECT_EQ(input.node().get_if<nodes::FloatAdd>(), nullptr);
  EXPECT_EQ(Graph::float_add(Graph::pi(), Graph::pi()).node().definition().id, 0x457d0a3eu);
}

// When outer is released, the records still held by kept_alive, shared and the copied inputs
// vector must stay valid.
TEST(GraphBuilders, ReleasingAGraphKeepsSubGraphsHeldElsewhere) {
  Graph shared = Graph::float_constant(4);
  Graph kept_alive = Graph::float_add(shared, Graph::pi());
  std::vector<Graph> inputs;
  {
    Graph outer = Graph::float_add(kept_alive, Graph::float_add(shared, shared));
    inputs = outer.input_graphs();
  }
  // The released outer node took only what nothing else held.
  EXPECT_TRUE(inputs[0].same_record(kept_alive));
  // The inner add that only outer held is kept alive through inputs, together with its reference
  // to shared.
  EXPECT_TRUE(inputs[1].node().get<nodes::FloatAdd>().float1.same_record(shared));
  EXPECT_EQ(kept_alive.node().get<nodes::FloatAdd>().float2.kind(), NodeKind::Pi);
}

}  // namespace
}  // namespace zanbrel
