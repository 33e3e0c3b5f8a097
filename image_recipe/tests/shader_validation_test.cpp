// Shader validation on this machine's device: parse errors, validation errors and valid modules.
#include <gtest/gtest.h>

#include <string>

#include "image_recipe/src/shaders/validation.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

using ShaderValidationTest = gpu::testing::GpuTest;

// A compute entry point that doubles the first element of a read-write storage array at group 0,
// binding 0; it has no mistakes, so validation must return a value.
constexpr std::string_view kValid =
    "@group(0) @binding(0) var<storage, read_write> data: array<f32>;\n"
    "@compute @workgroup_size(1)\n"
    "fn main() {\n"
    "  data[0] = data[0] * 2.0;\n"
    "}\n";

// A helper with its closing brace missing, as a caller might write it.
constexpr std::string_view kMissingBrace =
    "fn helper(x: f32) -> f32 {\n"
    "  return x * 2.0;\n"
    "\n"
    "@fragment\n"
    "fn main() -> @location(0) vec4<f32> {\n"
    "  return vec4<f32>(helper(1.0));\n"
    "}\n";

constexpr std::string_view kTypeError =
    "@fragment\n"
    "fn main() -> @location(0) vec4<f32> {\n"
    "  let x: f32 = vec2<f32>(1.0);\n"
    "  return vec4<f32>(x);\n"
    "}\n";

// An empty source and a comment-only source also count as valid modules, so a module with no
// declarations at all must not be reported as an error.
TEST_F(ShaderValidationTest, ValidModulesPass) {
  for (std::string_view source :
       {kValid, std::string_view(""), std::string_view("// only a comment\n")}) {
    auto result = validate_shader(device(), source);
    // gtest evaluates the streamed message only when the expectation fails, so result.error() is
    // read only in the case where the result really holds an error.
    EXPECT_TRUE(result.has_value()) << source << "\n" << result.error().message();
  }
}

// For a parse error, message() puts together a fixed header, the parser text indented by one
// space, a "shader:" line and then the full source unchanged; the test rebuilds that string from
// the error's own fields and compares it exactly.
TEST_F(ShaderValidationTest, SyntaxErrorIsAParseErrorWithTheWholeShader) {
  auto result = validate_shader(device(), kMissingBrace);
  ASSERT_FALSE(result.has_value());
  // get_if gives null when the error holds a different variant, so the ASSERT_NE below checks the
  // error kind before any field is read.
  const auto* error = result.error().get_if<errors::WgslParseError>();
  ASSERT_NE(error, nullptr) << result.error().message();
  EXPECT_EQ(error->shader, kMissingBrace);
  // Parser messages carry the "wgsl:" location prefix in the same way as the validation messages.
  EXPECT_TRUE(error->error_message.starts_with("wgsl:")) << error->error_message;
  std::string display = result.error().message();
  std::string expected_head = "WGSL parse error:\n " + error->error_message + "\nshader:\n";
  EXPECT_EQ(display, expected_head + std::string(kMissingBrace));
}

// A validation error keeps the whole source as well, but its message points at a position and
// quotes the line there.
TEST_F(ShaderValidationTest, TypeErrorIsAValidationErrorPointingAtTheSource) {
  auto result = validate_shader(device(), kTypeError);
  ASSERT_FALSE(result.has_value());
  const auto* error = result.error().get_if<errors::WgslValidationError>();
  ASSERT_NE(error, nullptr) << result.error().message();
  EXPECT_EQ(error->shader, kTypeError);
  // Line 3, at the declared name, with the source line and a caret under it.
  EXPECT_TRUE(error->error_message.starts_with("wgsl:3:7 error: ")) << error->error_message;
  // After the location line comes the offending source line, then a caret line whose six spaces
  // put ^ under column 7, the start of x.
  EXPECT_NE(error->error_message.find("\n  let x: f32 = vec2<f32>(1.0);\n      ^"),
            std::string::npos)
      << error->error_message;
  // A validation error's message() uses its own header and indents the error text by one space, so
  // callers can tell the two stages apart from the text alone.
  EXPECT_TRUE(result.error().message().starts_with("WGSL validation error:\n wgsl:3:7 error: "));
}

// Which stage each mistake belongs to; an undeclared name is found by the semantic checks.
TEST_F(ShaderValidationTest, EachMistakeIsReportedByItsStage) {
  // parse_error is true when the mistake must come back as WgslParseError, and false when it must
  // come back as WgslValidationError.
  struct Case {
    const char* name;
    std::string source;
    bool parse_error;
  };
  // Literal size splits across the two stages: 1e99999 fits no float type and fails while parsing,
  // whereas 99999999999 is a well-formed integer that only fails as an i32 return value. The
  // swizzle w on a vec3, an unresolved name, a missing return, an argument type mismatch and a
  // redeclaration all pass the parser.
  const Case cases[] = {
      {"missing semicolon", "fn f() -> f32 {\n  let a = 1.0\n  return a;\n}\n", true},
      {"stray character", "fn f() -> f32 {\n  return 1.0 $ 2.0;\n}\n", true},
      {"unterminated comment", "fn f() {}\n/* never closed\n", true},
      {"keyword as a name", "fn f() {\n  let var = 1;\n}\n", true},
      {"reserved word as a name", "fn f() {\n  let mod = 1;\n}\n", true},
      {"broken exponent", "fn f() {\n  let a = 1.0e;\n}\n", true},
      {"literal beyond any type", "fn f() {\n  let a = 1e99999;\n}\n", true},
      {"literal beyond its type", "fn f() -> i32 {\n  return 99999999999;\n}\n", false},
      {"bad swizzle", "fn f() {\n  var x: vec3<f32>;\n  x.w = 1.0;\n}\n", false},
      {"undeclared identifier", "fn f() -> f32 {\n  return undeclared_value;\n}\n", false},
      {"missing return", "fn f() -> f32 {\n  let a = 1.0;\n}\n", false},
      {"wrong argument type",
       "fn g(x: u32) -> u32 { return x; }\nfn f() -> u32 {\n  return g(1.5);\n}\n", false},
      {"duplicate declaration", "fn f() {}\nfn f() {}\n", false},
  };
  for (const Case& c : cases) {
    auto result = validate_shader(device(), c.source);
    // ASSERT stops the whole test at the first case that wrongly validates, and c.name identifies
    // which one it was.
    ASSERT_FALSE(result.has_value()) << c.name;
    if (c.parse_error) {
      EXPECT_TRUE(result.error().is<errors::WgslParseError>())
          << c.name << ": " << result.error().message();
    } else {
      EXPECT_TRUE(result.error().is<errors::WgslValidationError>())
          << c.name << ": " << result.error().message();
    }
  }
}

// The device may lack f16; the WGSL is still valid and only the pipeline build can refuse it.
TEST_F(ShaderValidationTest, OptionalCapabilitiesAreNotValidationErrors) {
  // validate_shader accepts `enable f16` and the 1.0h literal whatever the device's features are;
  // this test expects no device-dependent refusal at this stage.
  auto result = validate_shader(device(), "enable f16;\nfn f() -> f16 {\n  return 1.0h;\n}\n");
  EXPECT_TRUE(result.has_value()) << result.error().message();
}

// A redeclaration produces one message that holds the error and then its note. Each part has its
// own location, the quoted source line and a run of nine carets under the nine characters of "fn
// f() {}".
TEST_F(ShaderValidationTest, NotesFollowTheirError) {
  auto result = validate_shader(device(), "fn f() {}\nfn f() {}\n");
  ASSERT_FALSE(result.has_value());
  const auto* error = result.error().get_if<errors::WgslValidationError>();
  ASSERT_NE(error, nullptr);
  // Exact equality fixes the order (error first, note second), the newlines between the parts and
  // the absence of a trailing newline.
  EXPECT_EQ(error->error_message,
            "wgsl:2:1 error: redeclaration of 'f'\nfn f() {}\n^^^^^^^^^\n"
            "wgsl:1:1 note: 'f' previously declared here\nfn f() {}\n^^^^^^^^^");
}

// is_wgsl_parse_message sorts messages by their wording alone, so it needs no device and uses a
// plain TEST. Parser phrasing such as "expected ..." or "unable to parse ..." returns true, and
// resolver phrasing returns false.
TEST(WgslParseMessageTest, RecognisesParserWording) {
  EXPECT_TRUE(is_wgsl_parse_message("expected ';' for variable declaration"));
  EXPECT_TRUE(is_wgsl_parse_message("unable to parse right side of + expression"));
  EXPECT_FALSE(is_wgsl_parse_message("unresolved value 'undeclared_value'"));
  EXPECT_FALSE(is_wgsl_parse_message(
      "cannot initialize 'let' of type 'f32' with value of type 'vec2<f32>'"));
  // An empty message is not treated as a parse message.
  EXPECT_FALSE(is_wgsl_parse_message(""));
}

}  // namespace
}  // namespace zanbrel
