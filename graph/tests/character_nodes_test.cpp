// String-to-character nodes: one character from a whole text (normalised first, then counted) and
// the list of characters of a text (cut first, then each cluster normalised).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/nodes/text_characters.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

// One row of the table that both pure-function tests walk: an input text and the characters it
// must yield. The row count decides how the single-character test treats it.
struct Case {
  const char* label;
  std::string text;
  std::vector<std::string> characters;  // the stored NFC text of each character, in order
};

const Case kCases[] = {
    {"empty", "", {}},
    {"one letter", "a", {"a"}},
    {"two letters", "ab", {"a", "b"}},
    {"space", " ", {" "}},
    {"e + combining acute", "e\u0301", {"\u00e9"}},
    {"e + combining acute, then x", "e\u0301x", {"\u00e9", "x"}},
    {"lone combining mark", "\u0301", {"\u0301"}},
    {"CR LF", "\r\n", {"\r\n"}},
    {"LF CR", "\n\r", {"\n", "\r"}},
    {"one flag", "\U0001F1EB\U0001F1F7", {"\U0001F1EB\U0001F1F7"}},
    {"two flags",
     "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
     {"\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA"}},
    {"emoji + skin tone", "\U0001F44D\U0001F3FD", {"\U0001F44D\U0001F3FD"}},
    {"emoji joined by ZWJ", "\U0001F469\u200D\U0001F4BB", {"\U0001F469\u200D\U0001F4BB"}},
    {"conjoining jamo", "\u1112\u1161\u11AB", {"\uD55C"}},
    {"hello with precomposed e-acute", "h\u00e9llo", {"h", "\u00e9", "l", "l", "o"}},
    {"hello with combining acute", "he\u0301llo", {"h", "\u00e9", "l", "l", "o"}},
};

// Each item must carry the Character variant. An ASSERT inside the loop ends the whole test at the
// first bad item, so later rows are not checked.
TEST(CharacterNodes, ListHoldsEachClusterInNfcInTextOrder) {
  for (const Case& c : kCases) {
    const GenericList list = text::character_list(c.text);
    std::vector<std::string> texts;
    for (const Type& item : list) {
      const Character* character = item.get_if<TypeKind::Character>();
      ASSERT_NE(character, nullptr) << c.label;
      texts.push_back(character->text());
    }
    EXPECT_EQ(texts, c.characters) << c.label;
  }
}

TEST(CharacterNodes, SingleCharacterOnlyFromExactlyOneCluster) {
  for (const Case& c : kCases) {
    auto character = text::single_character(c.text);
    if (c.characters.size() == 1) {
      // The streamed message is built only when the assertion fails, so error() is read only when
      // there is no value.
      ASSERT_TRUE(character.has_value()) << c.label << ": " << character.error().message();
      EXPECT_EQ(character->text(), c.characters[0]) << c.label;
    } else {
      ASSERT_FALSE(character.has_value()) << c.label;
      ASSERT_TRUE(character.error().is<errors::UserInputError>()) << c.label;
      EXPECT_EQ(character.error().get_if<errors::UserInputError>()->value,
                "expected exactly one character")
          << c.label;
      // The full message is the "User input error: " prefix followed by the error's value.
      EXPECT_EQ(character.error().message(), "User input error: expected exactly one character");
    }
  }
}

// The fixture supplies execute, run_on and error_text used below.
class CharacterNodeRuns : public test::NodeRunTest {};

// The same normalisation holds when the nodes run inside an executed graph. An empty text gives an
// empty CharacterList rather than an error.
TEST_F(CharacterNodeRuns, ExecutedTextsBecomeCharacters) {
  Result<Type> one = execute(Graph::string_to_character(Graph::string_constant("e\u0301")));
  ASSERT_TRUE(one) << error_text(one);
  ASSERT_EQ(one->kind(), TypeKind::Character);
  EXPECT_EQ(one->get_if<TypeKind::Character>()->text(), "\u00e9");

  Result<Type> list = execute(Graph::string_to_character_list(Graph::string_constant("e\u0301x")));
  ASSERT_TRUE(list) << error_text(list);
  ASSERT_EQ(list->kind(), TypeKind::CharacterList);
  const GenericList& items = *list->get_if<TypeKind::CharacterList>();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].get_if<TypeKind::Character>()->text(), "\u00e9");
  EXPECT_EQ(items[1].get_if<TypeKind::Character>()->text(), "x");

  Result<Type> empty = execute(Graph::string_to_character_list(Graph::string_constant("")));
  ASSERT_TRUE(empty) << error_text(empty);
  ASSERT_EQ(empty->kind(), TypeKind::CharacterList);
  EXPECT_TRUE(empty->get_if<TypeKind::CharacterList>()->empty());
}

// Each node is built over a placeholder constant, but run_on hands it the case's input. The Int
// cases show that the given input, not the placeholder, is what gets type-checked.
TEST_F(CharacterNodeRuns, FailuresCarryTheirTexts) {
  const Graph placeholder = Graph::string_constant("");
  const Type character = Type::make<TypeKind::Character>(*Character::make("a"));
  struct Case {
    Graph graph;
    Type input;
    const char* expected;
  };
  const Case cases[] = {
      {Graph::string_to_character(placeholder), Type::make<TypeKind::Int>(1),
       "Invalid input: expected type String"},
      {Graph::string_to_character_list(placeholder), Type::make<TypeKind::Int>(1),
       "Invalid input: expected type String"},
      // Nothing converts: a character is not a string.
      {Graph::string_to_character(placeholder), character, "Invalid input: expected type String"},
      {Graph::string_to_character_list(placeholder), character,
       "Invalid input: expected type String"},
      {Graph::string_to_character(placeholder), Type::make<TypeKind::String>(""),
       "User input error: expected exactly one character"},
      {Graph::string_to_character(placeholder), Type::make<TypeKind::String>("ab"),
       "User input error: expected exactly one character"},
  };
  // Every case must fail. Its expected text doubles as the label for the failure message.
  for (const Case& c : cases) {
    Result<Type> value = run_on(c.graph, {c.input});
    ASSERT_FALSE(value) << c.expected;
    EXPECT_EQ(value.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace zanbrel
