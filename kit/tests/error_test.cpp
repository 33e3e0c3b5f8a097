#include "kit/src/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace zanbrel {
namespace {

struct TextCase {
  const char* label;
  Error error;
  const char* text;
};

TEST(ErrorTest, DisplayTexts) {
  TextCase cases[] = {
      {"io", Error::from_errno(ENOENT), "IO error: No such file or directory (os error 2)"},
      {"network", errors::NetworkRequestFailed{"https://a.test/x", 404},
       "Network request failed: 404 at https://a.test/x"},
      {"buffer", errors::BufferTooLarge{256, 512},
       "Buffer too large: requested_size: 512, max_size: 256"},
      {"null input", errors::NullInputFound{make_u128(1, 0), 7, 1},
       "Null input found at index 1 for node type 7 in graph 18446744073709551616"},
      {"timeout whole", errors::Timeout{30.0}, "Operation timed out after 30 seconds"},
      {"timeout half", errors::Timeout{2.5}, "Operation timed out after 2.5 seconds"},
      {"font axis", errors::FontAxisValueOutOfRange{"wght", 1000, 100, 900},
       "Font axis wght value 1000 is outside the range 100..=900"},
      {"wgsl", errors::WgslParseError{"fn main() {}", "bad token"},
       "WGSL parse error:\n bad token\nshader:\nfn main() {}"},
      {"icc reason", errors::ICCProfileNotSupported{ICCProfileNotSupportedReason::ExpectedXYZPCS},
       "ICC Profile not supported: ExpectedXYZPCS"},
      {"float32", errors::MovieRecipeTimeOutOfRange{0.1f}, "MovieRecipe time out of range: 0.1"},
      {"nan", errors::MovieRecipeTimeOutOfRange{std::nanf("")},
       "MovieRecipe time out of range: NaN"},
      {"neg zero", errors::MovieRecipeTimeOutOfRange{-0.0f}, "MovieRecipe time out of range: -0"},
      {"huge", errors::Timeout{1e21}, "Operation timed out after 1000000000000000000000 seconds"},
      {"character", errors::FontCharacterNotFound{U'é'}, "Font character not found: é"},
      {"texture", errors::TextureTooLarge{8192, 9000, 10},
       "Texture too large: max_dimension: 8192, requested_width: 9000, requested_height: 10"},
      {"plain", errors::LockFailed{}, "Lock failed"},
      {"positional u8", errors::UnsupportedColorType{5}, "Unsupported PNG color type: 5"},
      {"parametric", errors::ICCUnexpectedParametricCurveType{5}, "ICC Parametric Curve Type: 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text) << c.label;
  }
}

TEST(ErrorTest, DebugTexts) {
  EXPECT_EQ(Error(errors::LockFailed{}).debug(), "LockFailed");
  EXPECT_EQ(Error(errors::IoFailed{"a \"b\""}).debug(), "IoFailed(\"a \\\"b\\\"\")");
  EXPECT_EQ(Error(errors::TextureTooLarge{8192, 9000, 10}).debug(),
            "TextureTooLarge { max_dimension: 8192, requested_width: 9000, requested_height: 10 }");
}

TEST(ErrorTest, ClonesAndInspection) {
  Error original = errors::NetworkRequestFailed{"https://a.test/", 500};
  Error copy = original.clone();
  EXPECT_EQ(copy.message(), original.message());
  ASSERT_NE(copy.get_if<errors::NetworkRequestFailed>(), nullptr);
  EXPECT_EQ(copy.get_if<errors::NetworkRequestFailed>()->status_code, 500);
  EXPECT_EQ(copy.get_if<errors::LockFailed>(), nullptr);
  EXPECT_TRUE(copy.is<errors::NetworkRequestFailed>());
}

TEST(ErrorTest, PositionsFollowDeclaredOrder) {
  EXPECT_EQ(Error(errors::NodeNotFound{}).position(), 0u);
  EXPECT_EQ(Error(errors::InvalidInput{"x"}).position(), 72u);
  EXPECT_EQ(Error(errors::OpfsNotAvailable{}).position(), 116u);
  EXPECT_STREQ(Error(errors::InvalidInput{"x"}).name(), "InvalidInput");
}

Result<int> half(int v) {
  if (v % 2) return fail(errors::InvalidInput{"odd"});
  return v / 2;
}

Result<int> quarter(int v) {
  int h = ZB_TRY(half(v));
  return ZB_TRY(half(h));
}

TEST(ErrorTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Invalid input: odd");
}

}  // namespace
}  // namespace zanbrel
