/*
 * Checks the generated catalogue that manifest() returns: entry counts, the sorted order of node
 * and type definitions, type lookups by id and by name, and that concurrent calls all see one
 * instance. It also checks that the static Manifest::node_definition_* builders return fresh
 * records with the expected field values. Finally it checks that the compact NodeKind tables
 * agree, kind by kind, with node_definition(kind). The tests reach the catalogue both through
 * manifest() and through the per-node builders, so a mismatch between the two shows up here.
 */
#include "graph/src/definition/manifest.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "graph/src/definition/node_kind_info.hpp"

namespace zanbrel {
namespace {

// Keeps the order of the input, so sortedness can be checked on the snake_case form rather than on
// the display names.
std::vector<std::string> snake_ids_of(const std::vector<NodeDefinition>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(snake_case_id(n.name));
  return out;
}

// Node definitions must be ordered by their snake_case ids; fixed indices pin both ends and
// is_sorted covers everything between. Type definitions are only pinned at their first and last
// three entries.
TEST(ManifestTest, OrderOfEntries) {
  const Manifest& m = manifest();
  // ASSERT rather than EXPECT, because the indexed reads below (up to 310 and 118) would run past
  // the end if either count shrank.
  ASSERT_EQ(m.node_definitions.size(), 311u);
  ASSERT_EQ(m.type_definitions.size(), 119u);
  auto node_ids = snake_ids_of(m.node_definitions);
  EXPECT_EQ(node_ids[0], "abs");
  EXPECT_EQ(node_ids[1], "and");
  EXPECT_EQ(node_ids[2], "bool_constant");
  EXPECT_EQ(node_ids[308], "x_y_z_a_z");
  EXPECT_EQ(node_ids[309], "x_y_z_constant");
  EXPECT_EQ(node_ids[310], "xor");
  EXPECT_TRUE(std::is_sorted(node_ids.begin(), node_ids.end()));

  EXPECT_EQ(m.type_definitions[0].name, "Bool");
  EXPECT_EQ(m.type_definitions[1].name, "BoolList");
  EXPECT_EQ(m.type_definitions[2].name, "BoolStream");
  EXPECT_EQ(m.type_definitions[116].name, "XYZAStream");
  EXPECT_EQ(m.type_definitions[117].name, "XYZList");
  EXPECT_EQ(m.type_definitions[118].name, "XYZStream");
}

TEST(ManifestTest, Lookups) {
  const Manifest& m = manifest();
  EXPECT_EQ(m.type_definition_with_id(0x08647191)->name, "Float");
  // Ids are compared at full 64-bit width: the same low 32 bits plus 2^32 must miss, so a lookup
  // that dropped the high bits would be caught here.
  EXPECT_FALSE(m.type_definition_with_id(0x08647191ull + (1ull << 32)));
  // The type lookup searches only type definitions, so an id taken from the node catalogue misses.
  EXPECT_FALSE(m.type_definition_with_id(0x457D0A3E));  // the node kind FloatAdd
  EXPECT_EQ(m.type_definition_with_name("Float")->type_id, 0x08647191u);
  // Name lookup is exact: other casing, a space, the snake_case spelling and the empty string all
  // miss.
  for (const char* miss : {"float", "Float List", "float_list", ""}) {
    EXPECT_FALSE(m.type_definition_with_name(miss)) << miss;
  }
  // Dereferencing copies the stored definition; renaming the copy must leave the manifest's own
  // entry untouched.
  auto copy = *m.type_definition_with_name("Float");
  copy.name = "Changed";
  EXPECT_EQ(m.type_definition_with_id(0x08647191)->name, "Float");
}

// If this runs before any other call, eight threads race on initialization; each must get the same
// pointer and a fully built catalogue, never a second or half-filled one.
TEST(ManifestTest, ConcurrentFirstUseSeesOneManifest) {
  std::vector<const Manifest*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot, so seen needs no lock; the joins below order those
    // writes before the reads.
    threads.emplace_back([&seen, i] { seen[i] = &manifest(); });
  }
  for (auto& t : threads) t.join();
  for (auto* m : seen) {
    EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(m->node_definitions.size(), 311u);
  }
}

// Each builder call constructs a new record: two calls compare equal, and changing an input name
// in one leaves the other at "list".
TEST(NodeDefinitionTest, BuildersReturnEqualIndependentRecords) {
  NodeDefinition a = Manifest::node_definition_list_get();
  NodeDefinition b = Manifest::node_definition_list_get();
  EXPECT_EQ(a, b);
  a.inputs[0].name = "changed";
  EXPECT_NE(a, b);
  EXPECT_EQ(b.inputs[0].name, "list");
}

TEST(NodeDefinitionTest, CatalogueFacts) {
  EXPECT_EQ(Manifest::node_definition_if().id, 0xC4B322DEu);
  EXPECT_EQ(Manifest::node_definition_list_get().id, 0x512482B7u);
  EXPECT_EQ(Manifest::node_definition_composition_median().id, 0x6F93A577u);
  EXPECT_EQ(Manifest::node_definition_composition_scanlines().id, 0x0F5107C7u);

  auto median = Manifest::node_definition_composition_median();
  // at() throws if the record has fewer inputs, so the test fails instead of reading out of
  // bounds.
  const auto& kernel = median.inputs.at(1);
  EXPECT_EQ(kernel.name, "kernel_size");
  EXPECT_EQ(kernel.default_value, DefaultValue::of_int(3));
  EXPECT_EQ(kernel.hint, InputHint::range(1, 5, 1));

  auto font = Manifest::node_definition_font_from_path();
  EXPECT_EQ(font.inputs.at(0).hint, InputHint::locator());
  EXPECT_FALSE(font.inputs.at(0).default_value.has_value());

  auto if_node = Manifest::node_definition_if();
  // ASSERT guards the two indexed reads; the output type is AnyGraph, resolved from inputs 1 and
  // 2.
  ASSERT_EQ(if_node.output_resolvers.size(), 2u);
  EXPECT_EQ(if_node.output_resolvers[0].input_index, 1u);
  EXPECT_EQ(if_node.output_resolvers[1].input_index, 2u);
  EXPECT_EQ(if_node.output_type.kind, TypeSpec::Kind::AnyGraph);
  EXPECT_EQ(if_node.inputs.at(1).lazy, 1);
  EXPECT_EQ(if_node.inputs.at(1).per_item, 0);

  // Constants have no method, no inputs and both flags 0, except the three with class code 1.
  auto float_constant = Manifest::node_definition_float_constant();
  EXPECT_FALSE(float_constant.method_name.has_value());
  EXPECT_TRUE(float_constant.inputs.empty());
  EXPECT_EQ(float_constant.has_builder, 0);
  EXPECT_EQ(float_constant.class_code, 0);
  EXPECT_EQ(Manifest::node_definition_composition_constant().class_code, 1);

  // Texts are copied exactly, typos and non-ASCII included.
  EXPECT_EQ(Manifest::node_definition_pi().description.size(), 21u);
  EXPECT_EQ(Manifest::node_definition_composition_opacity_scale().method_name, "opacity_scales");
  EXPECT_EQ(Manifest::node_definition_profiled_color_from_l_m_s_a().method_name, "new_lmsa");
  EXPECT_EQ(Manifest::node_definition_composition_zelvi_women_with_parasol().description.size(),
            100u);
}

// Walks every kind from 0 to kNodeKindCount - 1 and compares the compact info with the full
// definition: name, id, input count, and a python function present exactly when has_builder is 1.
// needed_input_count can be below the input count, as for If, which has at least three inputs but
// needs one.
TEST(NodeKindTest, TablesMatchTheDefinitions) {
  size_t cached = 0;
  for (size_t i = 0; i < kNodeKindCount; ++i) {
    // The cast relies on the NodeKind values being dense from 0 up to kNodeKindCount.
    auto kind = static_cast<NodeKind>(i);
    const auto& info = node_kind_info(kind);
    auto definition = node_definition(kind);
    EXPECT_EQ(info.name, definition.name);
    EXPECT_EQ(info.id, definition.id);
    EXPECT_EQ(info.input_count, definition.inputs.size());
    EXPECT_EQ(info.python_function != nullptr, definition.has_builder == 1) << info.name;
    if (info.cache_mode == CacheMode::Cached) ++cached;
  }
  EXPECT_EQ(cached, 83u);
  EXPECT_EQ(node_kind_info(NodeKind::StreamFold).needed_input_count, 2);
  EXPECT_EQ(node_kind_info(NodeKind::If).needed_input_count, 1);
  EXPECT_EQ(node_kind_info(NodeKind::CompositionLinearTransform).needed_input_count, 17);
  // STREQ compares the characters; python_function is a C string pointer, which EXPECT_EQ would
  // compare by address.
  EXPECT_STREQ(node_kind_info(NodeKind::BytesFromURL).python_function, "bytes_from_u_r_l_internal");
}

}  // namespace
}  // namespace zanbrel
