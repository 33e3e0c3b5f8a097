// The styled-text node runs on given values: the character node stores its inputs as given, the
// gathering nodes keep the list's order under their layout, each slot is checked in order, and
// values count each font they keep alive once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/src/value/typed_generic_list.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "styled_text/src/styled_text.hpp"
#include "test_support/cpu/debian_fonts.hpp"
#include "test_support/gpu/module_node_runs.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

// Builds node inputs as typed values and runs graph nodes on them. Every input slot is filled with
// placeholder_, and the values the run checks are those passed to run_on.
class StyledTextNodes : public test::NodeRunTest {
 protected:
  const Graph placeholder_ = Graph::float_constant(0.0f);
  // Dereferenced without a check, so every test here assumes the DejaVu Sans bytes load as a font.
  const Font font_ = *Font::create(test_fonts::read_bytes(test_fonts::kDejaVuSans));

  Type character(std::string_view text) const {
    return Type::make<TypeKind::Character>(*Character::make(text));
  }
  Type font() const { return font_value(font_); }
  // The identifier is the font's unique_id. The tests compare it to find the same font again after
  // a node run.
  static Type font_value(const Font& font) {
    return Type::make<TypeKind::Font>(
        Identified<Font>{font.unique_id(), std::make_shared<const Font>(font)});
  }
  // Without brush and fill unless `filled`: a style that can be stored but not drawn.
  static Type style(bool filled = false) {
    std::optional<Fill> fill;
    // An opaque solid fill in the painter's input colour representation. Without it the style has
    // neither brush nor fill, which a character can keep but a painter cannot draw.
    if (filled) {
      fill = *Fill::solid(
          *ProfiledColor::new_rgba({1, 0, 0, 1}, painter_input_color_representation()));
    }
    return Type::make<TypeKind::RenderStyle>(Opaque<RenderStyle>::make(
        std::make_shared<const RenderStyle>(std::nullopt, std::move(fill))));
  }
  static Type number(float f) { return Type::make<TypeKind::Float>(f); }
  static Type point(float x, float y) { return Type::make<TypeKind::Point2f>(Point2f(x, y)); }

  // The four slots, in the order the node checks them, are character, font, size and style.
  Graph character_node() const {
    return Graph::styled_character_new(placeholder_, placeholder_, placeholder_, placeholder_);
  }

  // A styled character made by the node.
  Type styled(std::string_view text, float size, bool filled = false) const {
    // Dereferences the run's result, so the inputs must pass the node's checks. An undrawable
    // style still makes a character, because nothing is drawn here.
    return *run_on(character_node(), {character(text), font(), number(size), style(filled)});
  }
  // Size 20 with the undrawable style; only the font varies. This mixes fonts in strings and
  // lists.
  Type styled_in(const Font& font, std::string_view text) const {
    return *run_on(character_node(), {character(text), font_value(font), number(20), style()});
  }

  static Type painter_of(const Painter& p) {
    return Type::make<TypeKind::Painter>(
        Identified<Painter>{p.unique_id(), std::make_shared<const Painter>(p)});
  }

  // The styled string of `items` from the origin.
  Type free_text(const std::vector<Type>& items) const {
    // Uses the free layout, with one line per newline and no wrapping.
    return *run_on(Graph::styled_string_from_characters_free(placeholder_, placeholder_),
                   {list_of(items), point(0, 0)});
  }

  // Items are pushed as given, whatever their kind; the gathering nodes check them later.
  static Type list_of(const std::vector<Type>& items) {
    GenericList::Builder list;
    for (const Type& t : items) list.push_back(t);
    return Type::make<TypeKind::StyledCharacterList>(std::move(list).finish());
  }
};

TEST_F(StyledTextNodes, EveryKindPlacedInTheModuleHasARun) {
  test::expect_every_kind_placed_in_module_has_a_run("styled_text/");
}

// A negative size passes through unchanged, and the font keeps its identity through the node.
TEST_F(StyledTextNodes, CharactersAndStringsKeepWhatTheyAreGiven) {
  const Type a = styled("a", -3.0f);
  const auto* made = a.get_if<TypeKind::StyledCharacter>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->get()->character(), "a");
  EXPECT_EQ(made->get()->size(), -3.0f);
  EXPECT_EQ(made->get()->font().unique_id(), font_.unique_id());

  // "\r\n" is one styled character of two bytes, so the list holds three entries, not four.
  const Type items = list_of({a, styled("\r\n", 12.0f), styled("b", 12.0f)});
  const Bounds2f bounds{{1, 2}, {3, 4}};
  // One run for each layout, each with its own trailing slots. A NaN width is accepted without an
  // error.
  const std::vector<std::pair<Graph, std::vector<Type>>> gathering = {
      {Graph::styled_string_from_characters_free(placeholder_, placeholder_), {items, point(1, 2)}},
      {Graph::styled_string_from_characters_max_width(placeholder_, placeholder_, placeholder_),
       {items, point(1, 2), number(NAN)}},
      {Graph::styled_string_from_characters_fixed(placeholder_, placeholder_),
       {items, Type::make<TypeKind::Bounds2f>(bounds)}},
  };
  // Collects each result's variant index. The expected {0, 1, 2} shows free, max width and fixed
  // map in the declared order of StyledStringLayout.
  std::vector<size_t> variants;
  for (const auto& [graph, inputs] : gathering) {
    const Result<Type> text = run_on(graph, inputs);
    ASSERT_TRUE(text.has_value()) << error_text(text);
    const StyledString& s = *text->get_if<TypeKind::StyledString>()->get();
    variants.push_back(s.layout().index());
    // None of these nodes has a spacing slot, so each string gets the default of 1.
    EXPECT_EQ(s.line_spacing(), 1.0f);
    ASSERT_EQ(s.characters().size(), 3u);
    EXPECT_EQ(s.characters()[1].character(), "\r\n");
    // Back to characters: the same ones in the same order.
    const Result<Type> back = run_on(Graph::styled_string_to_characters(placeholder_), {*text});
    ASSERT_TRUE(back.has_value()) << error_text(back);
    const auto chars = back->get_if<TypeKind::StyledCharacterList>()->as_styled_character_list();
    ASSERT_TRUE(chars.has_value());
    std::string joined;
    // The "|" separator makes each character's bounds visible, so "\r\n" is seen to stay whole.
    for (const auto& c : chars->to_vec()) joined += c.get()->character() + "|";
    EXPECT_EQ(joined, "a|\r\n|b|");
  }
  EXPECT_EQ(variants, (std::vector<size_t>{0, 1, 2}));
  // An empty list makes an empty string, not an error.
  const Result<Type> empty =
      run_on(Graph::styled_string_from_characters_free(placeholder_, placeholder_),
             {list_of({}), point(0, 0)});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->get_if<TypeKind::StyledString>()->get()->characters().empty());
}

TEST_F(StyledTextNodes, SlotsAreCheckedInOrderBeforeTheListItems) {
  // A StyledCharacterList whose only item is a Float. Only the last free-layout case reaches the
  // item check; in every other case an earlier slot fails first, which shows that items are
  // checked after all slots.
  const Type wrong_items =
      Type::make<TypeKind::StyledCharacterList>(GenericList::from_vector({number(1.0f)}));
  struct Case {
    Graph graph;
    std::vector<Type> inputs;
    const char* text;
  };
  // An Int in the size slot fails, so the node does not convert an Int to a Float.
  const Case cases[] = {
      {character_node(), {number(1), font(), number(1), style()}, "expected type Character"},
      {character_node(), {character("a"), number(1), number(1), style()}, "expected type Font"},
      {character_node(),
       {character("a"), font(), Type::make<TypeKind::Int>(1), style()},
       "expected type Float"},
      {character_node(),
       {character("a"), font(), number(1), number(1)},
       "expected type RenderStyle"},
      {Graph::styled_string_from_characters_free(placeholder_, placeholder_),
       {number(1), point(0, 0)},
       "expected type StyledCharacterList"},
      {Graph::styled_string_from_characters_max_width(placeholder_, placeholder_, placeholder_),
       {wrong_items, point(0, 0), Type::make<TypeKind::Int>(3)},
       "expected type Float"},
      {Graph::styled_string_from_characters_fixed(placeholder_, placeholder_),
       {wrong_items, point(0, 0)},
       "expected type Bounds2f"},
      {Graph::styled_string_from_characters_free(placeholder_, placeholder_),
       {wrong_items, number(0)},
       "expected type Point2f"},
      {Graph::styled_string_from_characters_free(placeholder_, placeholder_),
       {wrong_items, point(0, 0)},
       "expected every item in GenericList to have type StyledCharacter"},
      {Graph::styled_string_to_characters(placeholder_), {number(1)}, "expected type StyledString"},
  };
  for (const Case& c : cases) {
    // Each message carries the "Invalid input: " prefix before the specific text.
    EXPECT_EQ(error_text(run_on(c.graph, c.inputs)), std::string("Invalid input: ") + c.text);
  }
}

TEST_F(StyledTextNodes, TextIsAddedOnTopOfThePainterOneIllustrationPerGlyphAndStyle) {
  const Graph add = Graph::painter_add_styled_text(placeholder_, placeholder_);
  const Painter empty;
  // "aba": two glyph outlines, the a drawn twice, after nothing the input painter held.
  const Result<Type> drawn = run_on(
      add, {painter_of(empty),
            free_text({styled("a", 20, true), styled("b", 20, true), styled("a", 20, true)})});
  ASSERT_TRUE(drawn.has_value()) << error_text(drawn);
  const Painter& painter = *drawn->get_if<TypeKind::Painter>()->object;
  // "aba" gives two outlines. The a comes first with two instances, then the b with one.
  ASSERT_EQ(painter.illustrations().size(), 2u);
  EXPECT_EQ(painter.illustrations().get(0)->instances.size(), 2u);
  EXPECT_EQ(painter.illustrations().get(1)->instances.size(), 1u);
  EXPECT_NE(painter.unique_id(), empty.unique_id());
  // The baseline sits size × ascent below the origin, so size-20 glyphs reach beyond y = 10.
  EXPECT_GT(painter.bounds().max.y, 10.0f);
  // An empty string appends nothing, but the painter is a new one.
  const Result<Type> none = run_on(add, {painter_of(painter), free_text({})});
  ASSERT_TRUE(none.has_value()) << error_text(none);
  EXPECT_EQ(none->get_if<TypeKind::Painter>()->object->illustrations().size(), 2u);
  EXPECT_NE(none->get_if<TypeKind::Painter>()->object->unique_id(), painter.unique_id());
  // Slots in order, then the layout's own errors: here a style that cannot draw.
  EXPECT_EQ(error_text(run_on(add, {number(1), number(1)})),
            "Invalid input: expected type Painter");
  EXPECT_EQ(error_text(run_on(add, {painter_of(empty), number(1)})),
            "Invalid input: expected type StyledString");
  // The style has neither brush nor fill, so Painter::add_illustration rejects it and the run
  // returns a user input error.
  const Result<Type> undrawable = run_on(add, {painter_of(empty), free_text({styled("a", 20)})});
  ASSERT_FALSE(undrawable.has_value());
  EXPECT_TRUE(undrawable.error().is<errors::UserInputError>()) << error_text(undrawable);
}

TEST_F(StyledTextNodes, ValuesCountEachFontTheyKeepAliveOnce) {
  const Font other = *Font::create(test_fonts::read_bytes(test_fonts::kFreeSansCff));
  // The whole-font byte counts used below. A value that keeps a font alive counts that font once.
  const uint64_t dejavu = font_.held_bytes();
  const uint64_t free_sans = other.held_bytes();
  const Type a = styled("a", 20);
  const Type other_a = styled_in(other, "a");
  const std::vector<Type> thousand(1000, a);
  GenericList appended;
  // Each push_back returns a new list. Built this way, the list must count the same as one built
  // at once.
  for (const Type& item : thousand) appended = appended.push_back(item);
  const Result<Type> back_to_characters = run_on(Graph::styled_string_to_characters(placeholder_),
                                                 {free_text({a, other_a, styled("b", 20)})});
  ASSERT_TRUE(back_to_characters) << error_text(back_to_characters);
  // Each list entry counts as one Type slot plus its one-byte text. Fonts are added apart, once
  // each.
  const uint64_t listed = sizeof(Type) + 1;  // a one-byte character kept in a list
  struct Case {
    const char* what;
    Type value;
    uint64_t held;
  };
  // Example: "a" plus "\r\n" gives 2 StyledCharacter slots, 1 + 2 = 3 text bytes and DejaVu once.
  // The unfilled style adds nothing.
  const Case cases[] = {
      {"a character: its text and its font", a, 1 + dejavu},
      {"a string of two characters in one font", free_text({a, styled("\r\n", 20)}),
       2 * sizeof(StyledCharacter) + 3 + dejavu},
      {"a string in two fonts", free_text({a, other_a, a}),
       3 * sizeof(StyledCharacter) + 3 + dejavu + free_sans},
      {"a list of 1,000 characters in one font", list_of(thousand), 1000 * listed + dejavu},
      {"the same list made by appending one at a time",
       Type::make<TypeKind::StyledCharacterList>(appended), 1000 * listed + dejavu},
      {"a list alternating two fonts", list_of({a, other_a, a, other_a}),
       4 * listed + dejavu + free_sans},
      {"the characters of a string in two fonts", *back_to_characters,
       3 * listed + dejavu + free_sans},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.held_bytes(), c.held) << c.what;

  // Past the fonts a list remembers, a font is counted more than once, never less.
  const std::vector<uint8_t> file = test_fonts::read_bytes(test_fonts::kDejaVuSans);
  std::vector<Type> distinct;
  // Each Font::create makes a distinct font from the same bytes. The list of 140 entries cannot
  // dedupe the fonts beyond what it remembers, so it may count more but never below 70 fonts.
  for (int i = 0; i < 70; ++i) distinct.push_back(styled_in(*Font::create(file), "a"));
  std::vector<Type> twice = distinct;
  twice.insert(twice.end(), distinct.begin(), distinct.end());
  EXPECT_GE(list_of(twice).held_bytes(), 140 * listed + 70 * dejavu);
}

TEST_F(StyledTextNodes, PaintersCountTheOutlinesTheyDrawNotTheFont) {
  // The character's bytes minus its one-byte text and its font leave what the filled style holds.
  const uint64_t style = styled("a", 20, true).held_bytes() - 1 - font_.held_bytes();
  EXPECT_GT(style, 0u) << "the fill's shader text and colour";
  // A painter counts the glyph outlines it draws with their styles, and each instance.
  const Graph add = Graph::painter_add_styled_text(placeholder_, placeholder_);
  auto painter_held = [&](const std::vector<Type>& characters) {
    const Result<Type> drawn = run_on(add, {painter_of(Painter()), free_text(characters)});
    EXPECT_TRUE(drawn) << error_text(drawn);
    // A failed run records the failure and counts 0, so the comparisons below still run.
    return drawn ? drawn->held_bytes() : 0;
  };
  const uint64_t a = painter_held({styled("a", 20, true)});
  const uint64_t ab = painter_held({styled("a", 20, true), styled("b", 20, true)});
  const uint64_t aba =
      painter_held({styled("a", 20, true), styled("b", 20, true), styled("a", 20, true)});
  // One illustration, one instance transform and the style are all counted, and the outline's
  // bytes push the total above them.
  EXPECT_GT(a, sizeof(PaintedIllustration) + sizeof(Transform2) + style);
  EXPECT_LT(a, font_.held_bytes()) << "the font is not drawn";
  EXPECT_GT(ab, a + sizeof(PaintedIllustration) + sizeof(Transform2));
  // The second a reuses its outline and style, so the only cost is one more instance transform.
  EXPECT_EQ(aba - ab, sizeof(Transform2)) << "the a drawn again";
}

}  // namespace
}  // namespace zanbrel
