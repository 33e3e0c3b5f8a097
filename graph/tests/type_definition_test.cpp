/*
 * Checks type definitions from the manifest. Members of a family (object, list, stream) must find
 * one another, and the lookup must go by type_id rather than by name. Unknown ids and missing
 * members must come back as errors. Every type and node id must equal catalogue_id of its name,
 * and display names, descriptions and snake_case ids must match the expected texts.
 */
#include "graph/src/definition/type_definition.hpp"

#include <gtest/gtest.h>

#include "graph/src/definition/manifest.hpp"

namespace zanbrel {
namespace {

TEST(TypeDefinitionTest, FamilyIdsAreSharedByTheThreeMembers) {
  // Int, IntList and IntStream must all report the same family triple, whichever member is asked.
  for (auto type : {Manifest::type_definition_int(), Manifest::type_definition_int_list(),
                    Manifest::type_definition_int_stream()}) {
    auto ids = type.family_type_ids();
    ASSERT_TRUE(ids.has_value()) << type.name;
    EXPECT_EQ(ids->object, 0x2C1C9C51u);
    EXPECT_EQ(ids->list, 0xB7ED4FCBu);
    EXPECT_EQ(ids->stream, 0x0FF9FDCAu);
  }
  // Null has an object id but no list or stream member, so those optionals stay empty while the
  // call itself succeeds.
  auto null_ids = Manifest::type_definition_null().family_type_ids();
  ASSERT_TRUE(null_ids.has_value());
  EXPECT_EQ(null_ids->object, 0x85F95371u);
  EXPECT_FALSE(null_ids->list.has_value());
  EXPECT_FALSE(null_ids->stream.has_value());
}

TEST(TypeDefinitionTest, FamilyMembers) {
  EXPECT_EQ(Manifest::type_definition_color_representation_stream().object()->name,
            "ColorRepresentation");
  EXPECT_EQ(Manifest::type_definition_float().object()->name, "Float");
  EXPECT_EQ(Manifest::type_definition_null().object()->name, "Null");
  EXPECT_EQ(Manifest::type_definition_float_stream().list()->name, "FloatList");
  EXPECT_EQ(Manifest::type_definition_float_list().stream()->name, "FloatStream");

  // Asking for a member the family lacks returns an error that names the type, not an empty value.
  auto no_stream = Manifest::type_definition_void().stream();
  ASSERT_FALSE(no_stream.has_value());
  EXPECT_EQ(no_stream.error().message(),
            "Invalid input: type Void does not have a stream definition");
}

TEST(TypeDefinitionTest, TheIdDecidesNotTheName) {
  // The lookup keys on type_id alone, so the name, display name and description given here play no
  // part in which family is found.
  TypeDefinition renamed{"Renamed", "x", "y", 0x08647191};
  EXPECT_EQ(renamed.object()->name, "Float");

  // An id of zero is not in the table, so family_type_ids fails and the error message carries the
  // definition's own name.
  TypeDefinition unknown{"Mystery", "x", "y", 0};
  auto result = unknown.family_type_ids();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Unknown type definition: Mystery");
}

TEST(TypeDefinitionTest, CatalogueTexts) {
  struct Case {
    TypeDefinition type;
    const char* snake;
    const char* display_name;
    const char* description;
  };
  // The expected descriptions append s to the singular even when it already ends in s, as in
  // Bytess and Dictionarys.
  Case cases[] = {
      {Manifest::type_definition_dictionary_list(), "dictionary_list", "Dictionary List",
       "List of Dictionarys"},
      {Manifest::type_definition_bytes_stream(), "bytes_stream", "Bytes Stream",
       "Stream of Bytess"},
      {Manifest::type_definition_bounds2f_list(), "bounds2f_list", "Bounds 2D Float List",
       "List of Bounds 2D Floats"},
      {Manifest::type_definition_r_g_b_a_color_stream(), "r_g_b_a_color_stream",
       "RGBA Color Stream", "Stream of RGBA Colors"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snake_case_id(c.type.name), c.snake);
    EXPECT_EQ(c.type.display_name, c.display_name);
    EXPECT_EQ(c.type.description, c.description);
  }
}

// Ties each manifest id to catalogue_id of its name, so renaming a type or a node changes its id.
TEST(TypeDefinitionTest, EveryTypeIdIsTheCrcOfItsName) {
  for (const auto& type : manifest().type_definitions) {
    EXPECT_EQ(type.type_id, catalogue_id(type.name)) << type.name;
  }
  for (const auto& node : manifest().node_definitions) {
    EXPECT_EQ(node.id, catalogue_id(node.name)) << node.name;
  }
}

TEST(TypeDefinitionTest, SnakeCaseIds) {
  struct Case {
    const char* camel;
    const char* snake;
  } cases[] = {{"ListGet", "list_get"},
               {"BytesFromURL", "bytes_from_u_r_l"},
               {"CompositionRotate90Clockwise", "composition_rotate90_clockwise"},
               {"LMSA", "l_m_s_a"},
               {"OkLabA", "ok_lab_a"}};
  // Each capital starts a new word even inside an acronym, so URL becomes u_r_l and LMSA becomes
  // l_m_s_a. Digits stay attached to the word before them, as in rotate90.
  for (const auto& c : cases) EXPECT_EQ(snake_case_id(c.camel), c.snake);
}

}  // namespace
}  // namespace zanbrel
