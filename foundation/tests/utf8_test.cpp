// Lossy UTF-8 decoding of untrusted bytes.
#include "foundation/src/utf8.hpp"

#include <gtest/gtest.h>

namespace zanbrel {
namespace {

// E0 80 80 gives three replacements: 80 is below E0's allowed A0, so E0 stands alone and each 80
// is a lone continuation. F0 9F 98 is a valid prefix cut short, so it becomes one replacement. In
// E2 C3 A9, C3 is no continuation, so E2 alone is replaced and C3 A9 decodes as U+00E9.
TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string code_points;
  };
  const Case cases[] = {
      {"ascii with NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"all lengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
      {"lone continuation", "\x80", U"\uFFFD"},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong 3-byte", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated 4-byte is one replacement", "\xF0\x9F\x98", U"\uFFFD"},
      {"truncated then ascii", "\xE2\x82x", U"\uFFFDx"},
      {"truncated then new lead", "\xE2\xC3\xA9", U"\uFFFD\u00E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.code_points) << c.name;
  }
  // U+FFFD encodes as EF BF BD, so the invalid byte FF comes back as those three bytes.
  EXPECT_EQ(to_utf8_lossy(std::string_view("\xFF", 1)), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zanbrel
