// Caller-written colour steps may not read other texels or the texture size. The check reads
// WGSL tokens, so spacing, comments and Unicode blank space cannot smuggle a call past it, and
// names that merely contain a forbidden one are not refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image_recipe/src/builders/forbidden_functions.hpp"

namespace zanbrel::builders {
namespace {

TEST(ForbiddenFunctions, CallsAreFoundWhateverSeparatesNameAndParenthesis) {
  struct Case {
    const char* what;
    std::string wgsl;
    bool calls;
  };
  const Case cases[] = {
      {"plain call", "return textureLoad(t, p, 0);", true},
      {"space before the parenthesis", "return textureLoad (t, p, 0);", true},
      {"tab and line feed", "return textureLoad\t\n(t, p, 0);", true},
      {"carriage return alone", "return textureLoad\r(t);", true},
      {"block comment between", "return textureLoad/* x */(t);", true},
      {"nested block comment between", "return textureLoad/* a /* b */ c */(t);", true},
      {"line comment between", "return textureLoad // why\n(t);", true},
      {"line comment ended by a carriage return", "// note\rreturn textureLoad(t);", true},
      {"line comment ended by a line separator", "// note\xE2\x80\xA8return textureLoad(t);", true},
      {"next line character between", "textureLoad\xC2\x85(t)", true},
      {"left-to-right mark between", "textureLoad\xE2\x80\x8E(t)", true},
      {"after a number with no space", "1textureLoad(t)", true},
      {"at the very start", "textureLoad(t)", true},
      {"longer identifier", "let v = mytextureLoad(t);", false},
      {"identifier with a suffix", "let v = textureLoad2(t);", false},
      {"non-ASCII letter before", "let v = \xC3\xA4textureLoad(t);", false},
      {"name in a line comment", "// textureLoad(t)\nreturn input;", false},
      {"name in a block comment", "/* textureLoad(t) */ return input;", false},
      {"name in a nested comment", "/* /* */ textureLoad( */ return input;", false},
      {"name in an unterminated comment", "return input; /* textureLoad(", false},
      {"name without a call", "let textureLoad = 1.0; return vec4<f32>(textureLoad);", false},
      {"other token before the parenthesis", "textureLoad + (t)", false},
      {"empty text", "", false},
  };
  // calls_function answers for one name. The digit case shows that a number written right before
  // the name does not hide the call.
  for (const Case& c : cases) {
    EXPECT_EQ(calls_function(c.wgsl, "textureLoad"), c.calls) << c.what;
  }
}

// find_forbidden_function scans the body and the helpers together. It reports textureLoad( before
// textureDimensions( wherever each one appears, and the reported name never includes the spacing.
// nullopt means nothing forbidden was found, and textureSample is allowed.
TEST(ForbiddenFunctions, ReportsTextureLoadBeforeTextureDimensionsAcrossBothTexts) {
  struct Case {
    const char* body;
    const char* helpers;
    std::optional<std::string> forbidden;
  };
  const Case cases[] = {
      {"return textureDimensions(t);", "fn f() { textureLoad(t, p, 0); }", "textureLoad("},
      {"return textureDimensions (t);", "", "textureDimensions("},
      {"return input;", "fn f() -> vec2<u32> { return textureDimensions(t); }",
       "textureDimensions("},
      {"return textureLoad(t, p, 0);", "", "textureLoad("},
      {"return input;", "", std::nullopt},
      {"", "", std::nullopt},
      {"return textureSample(t, s, uv);", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_forbidden_function(c.body, c.helpers), c.forbidden)
        << c.body << " | " << c.helpers;
  }
}

}  // namespace
}  // namespace zanbrel::builders
