// Grapheme clusters, NFC and the Character constructors.
#include "foundation/src/character.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/src/utf8.hpp"

namespace zanbrel {
namespace {

// Writes code points as UTF-8, so the cases below read as code point lists.
std::string u8(std::u32string_view code_points) { return encode_utf8(code_points); }

// Compares texts rather than Character values, so a failure shows the cluster bytes.
std::vector<std::string> split_texts(std::string_view text) {
  std::vector<std::string> out;
  for (const Character& c : Character::split(text)) out.push_back(c.text());
  return out;
}

struct SplitCase {
  const char* name;
  std::u32string input;
  std::vector<std::u32string> clusters;  // after NFC of each cluster
};

// NFC sorts U+0323 (class 220) before U+0301 (class 230); a with U+0323 composes to U+1EA1, which
// has no precomposed form with the acute. Regional indicators pair from the left, so three give a
// flag and one lone indicator. ZWJ joins the next emoji only after a pictograph; after 'a' it
// stays as an extender. A conjunct joins Consonant, Linker, Consonant with Extend (nukta, ZWJ)
// between; the Tamil virama is no Linker, and 'x' or a space after a virama is no Consonant, so
// these break.
const SplitCase kSplitCases[] = {
    {"empty", U"", {}},
    {"letters", U"ab", {U"a", U"b"}},
    {"combining acute composes", U"e\u0301", {U"\u00E9"}},
    {"two combining marks stay", U"a\u0301\u0323x", {U"\u1EA1\u0301", U"x"}},
    {"mark without base", U"\u0301a", {U"\u0301", U"a"}},
    {"hangul jamo L V T compose", U"\u1100\u1161\u11A8", {U"\uAC01"}},
    {"hangul LV syllable plus T", U"\uAC00\u11A8", {U"\uAC01"}},
    {"hangul syllables", U"\uD55C\uAE00", {U"\uD55C", U"\uAE00"}},
    {"CR LF is one", U"\r\n", {U"\r\n"}},
    {"LF CR is two", U"\n\r", {U"\n", U"\r"}},
    {"control breaks marks", U"\n\u0301", {U"\n", U"\u0301"}},
    {"flag", U"\U0001F1EB\U0001F1F7", {U"\U0001F1EB\U0001F1F7"}},
    {"three indicators",
     U"\U0001F1EB\U0001F1F7\U0001F1EA",
     {U"\U0001F1EB\U0001F1F7", U"\U0001F1EA"}},
    {"four indicators",
     U"\U0001F1EB\U0001F1F7\U0001F1EA\U0001F1F8",
     {U"\U0001F1EB\U0001F1F7", U"\U0001F1EA\U0001F1F8"}},
    {"a flag b", U"a\U0001F1EB\U0001F1F7b", {U"a", U"\U0001F1EB\U0001F1F7", U"b"}},
    {"skin tone", U"\U0001F44D\U0001F3FD\U0001F44D", {U"\U0001F44D\U0001F3FD", U"\U0001F44D"}},
    {"ZWJ family",
     U"\U0001F468\u200D\U0001F469\u200D\U0001F467x",
     {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"x"}},
    {"ZWJ with skin tones",
     U"\U0001F469\U0001F3FD\u200D\U0001F4BB",
     {U"\U0001F469\U0001F3FD\u200D\U0001F4BB"}},
    {"ZWJ after a letter does not join", U"a\u200D\U0001F469", {U"a\u200D", U"\U0001F469"}},
    // Indic conjuncts: consonant, virama, consonant.
    {"devanagari ksha", U"\u0915\u094D\u0937", {U"\u0915\u094D\u0937"}},
    {"devanagari ksha with ZWJ", U"\u0915\u094D\u200D\u0937", {U"\u0915\u094D\u200D\u0937"}},
    {"devanagari nukta before virama", U"\u0915\u093C\u094D\u0937", {U"\u0915\u093C\u094D\u0937"}},
    {"devanagari three consonants and vowel sign",
     U"\u0938\u094D\u0924\u094D\u0930\u0940",
     {U"\u0938\u094D\u0924\u094D\u0930\u0940"}},
    {"devanagari no virama", U"\u0915\u0937", {U"\u0915", U"\u0937"}},
    {"devanagari virama at end", U"\u0915\u094D", {U"\u0915\u094D"}},
    {"devanagari virama then space", U"\u0915\u094D a", {U"\u0915\u094D", U" ", U"a"}},
    {"virama without consonant before", U"\u094D\u0915", {U"\u094D", U"\u0915"}},
    {"bengali", U"\u0995\u09CD\u09B7", {U"\u0995\u09CD\u09B7"}},
    {"gujarati", U"\u0A95\u0ACD\u0AB7", {U"\u0A95\u0ACD\u0AB7"}},
    {"oriya", U"\u0B15\u0B4D\u0B37", {U"\u0B15\u0B4D\u0B37"}},
    {"telugu", U"\u0C15\u0C4D\u0C37", {U"\u0C15\u0C4D\u0C37"}},
    {"malayalam", U"\u0D15\u0D4D\u0D37", {U"\u0D15\u0D4D\u0D37"}},
    {"tamil virama does not join", U"\u0B95\u0BCD\u0BB7", {U"\u0B95\u0BCD", U"\u0BB7"}},
    {"virama then a latin letter", U"\u0915\u094Dx", {U"\u0915\u094D", U"x"}},
};

// Each expected cluster is encoded separately, and the case name labels any failure.
TEST(CharacterSplit, CutsIntoClustersAndNormalisesEach) {
  for (const SplitCase& c : kSplitCases) {
    std::vector<std::string> expected;
    for (const auto& cluster : c.clusters) expected.push_back(u8(cluster));
    EXPECT_EQ(split_texts(u8(c.input)), expected) << c.name;
  }
}

// In "a\xFF\xC3", FF is never a lead byte and C3 lacks its continuation at the end, so each gives
// one replacement.
TEST(CharacterSplit, KeepsExclusionsDecomposedAndReplacesIllFormedBytes) {
  // U+0958 is excluded from composition: NFC gives KA and NUKTA, still one character.
  EXPECT_EQ(split_texts(u8(U"\u0958")), std::vector<std::string>{u8(U"\u0915\u093C")});
  // Ill-formed bytes become U+FFFD characters instead of being dropped.
  EXPECT_EQ(split_texts("a\xFF\xC3"),
            (std::vector<std::string>{"a", u8(U"\uFFFD"), u8(U"\uFFFD")}));
}

// The input is normalised first and must then form exactly one cluster; the NUL case shows that a
// zero byte is an ordinary character here.
TEST(CharacterMake, AcceptsExactlyOneClusterAfterNfc) {
  struct Case {
    const char* name;
    std::u32string input;
    std::u32string text;
  };
  const Case accepted[] = {
      {"letter", U"a", U"a"},
      {"e and combining acute", U"e\u0301", U"\u00E9"},
      {"hangul jamo", U"\u1100\u1161", U"\uAC00"},
      {"flag", U"\U0001F1FA\U0001F1F8", U"\U0001F1FA\U0001F1F8"},
      {"CR LF", U"\r\n", U"\r\n"},
      {"ZWJ family", U"\U0001F468\u200D\U0001F469\u200D\U0001F467",
       U"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"conjunct", U"\u0915\u094D\u0937", U"\u0915\u094D\u0937"},
      {"NUL", std::u32string(1, U'\0'), std::u32string(1, U'\0')},
  };
  for (const Case& c : accepted) {
    auto character = Character::make(u8(c.input));
    ASSERT_TRUE(character.has_value()) << c.name;
    EXPECT_EQ(character->text(), u8(c.text)) << c.name;
  }
}

// Each input yields zero clusters or more than one: LF CR stays two because only CR LF is joined,
// and two thumbs without ZWJ do not join.
TEST(CharacterMake, RejectsNoneOrSeveralClusters) {
  const std::u32string rejected[] = {
      U"",
      U"ab",
      U"\U0001F1EB\U0001F1F7\U0001F1EA",  // a flag and a lone indicator
      U"\n\r",
      U"\u0B95\u0BCD\u0BB7",  // Tamil has no conjunct rule
      U"\U0001F44D\U0001F44D",
  };
  for (const auto& input : rejected) {
    auto character = Character::make(u8(input));
    ASSERT_FALSE(character.has_value()) << u8(input);
    EXPECT_EQ(character.error(), "expected exactly one character");
  }
}

TEST(CharacterMake, NormalisesTheWholeTextBeforeCounting) {
  // A, ring above, acute: NFC gives U+01FA, one cluster either way; Hangul L then V are two
  // jamo that NFC composes into one syllable.
  EXPECT_EQ(Character::make(u8(U"A\u030A\u0301"))->text(), u8(U"\u01FA"));
  EXPECT_EQ(Character::make(u8(U"\u1100\u1161"))->text(), u8(U"\uAC00"));
}

// 0xFF never occurs in UTF-8, so it marks where each text ends; "a" then "b" hashes differently
// from "ab" then an empty text.
TEST(CharacterHash, FeedsTextThenTerminator) {
  Hasher fed, direct;
  Character::make("a")->hash(fed);
  Character::make("b")->hash(fed);
  const uint8_t bytes[] = {'a', 0xFF, 'b', 0xFF};
  direct.write_bytes(bytes);
  EXPECT_EQ(fed.digest128(), direct.digest128());
}

// Packing keeps every character of up to 8 bytes, zero bytes and all, and gives back its text.
TEST(CharacterPacked, RoundTripsUpToEightBytesAndLeavesLongerOnesOut) {
  struct Case {
    const char* name;
    std::u32string text;
    bool packs;
  };
  // Byte counts: a flag is two 4-byte indicators, 8 bytes; the conjunct is three 3-byte code
  // points, 9; the family is three 4-byte emoji and two 3-byte ZWJs, 18.
  const Case cases[] = {
      {"ascii", U"a", true},
      {"nul alone", std::u32string(1, U'\0'), true},
      {"two-byte", U"\u00e9", true},
      {"four-byte", U"\U0001F600", true},
      {"crlf", U"\r\n", true},
      {"flag, eight bytes", U"\U0001F1EB\U0001F1F7", true},
      {"skin tone, eight bytes", U"\U0001F44D\U0001F3FD", true},
      {"devanagari conjunct, nine bytes", U"\u0915\u094D\u0937", false},
      {"family, eighteen bytes", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto character = Character::make(u8(c.text));
    ASSERT_TRUE(character.has_value());
    const std::optional<uint64_t> code = character->packed();
    ASSERT_EQ(code.has_value(), c.packs);
    // Characters over 8 bytes have no packed form, so only the absence of a code is checked for
    // them.
    if (!code) continue;
    // No UTF-8 byte is 0xFF, and the packed code's low byte must never hold that value.
    EXPECT_NE(*code & 0xFF, 0xFFu);
    EXPECT_EQ(Character::unpack(*code), *character);
  }
}

}  // namespace
}  // namespace zanbrel
