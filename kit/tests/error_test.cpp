/*
 * Checks the error type: what each variant shows as display and debug text, copying, and asking
 * which variant an error holds. A table of display cases covers numbers, floats, Unicode, nested
 * reasons and plain variants. A generated list of every variant is walked against a declared name
 * list, so each variant keeps its position and its name. The last test checks that `ZB_TRY` passes
 * the first failure out of a chain of `Result`-returning calls.
 */
#include "kit/src/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <iterator>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// One display case: the label is streamed into a failure so the failing row can be found.
struct TextCase {
  const char* label;
  Error error;
  const char* text;
};

// The float rows pin the number format: 30.0 shows as "30", 0.1f as "0.1" rather than its widened
// double digits, -0.0f as "-0", NaN as "NaN", and 1e21 in full digits with no exponent.
TEST(ErrorTest, DisplayTexts) {
  // The graph id built from `make_u128(1, 0)` is expected as 18446744073709551616, which is 2^64,
  // so the first argument lands in the upper 64 bits.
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
    // `message()` is the display text; the label names the row that differs.
    EXPECT_EQ(c.error.message(), c.text) << c.label;
  }
}

// Debug texts take the variant name alone for a variant without fields, parentheses for a
// positional field, and braces with field names for named fields.
TEST(ErrorTest, DebugTexts) {
  EXPECT_EQ(Error(errors::LockFailed{}).debug(), "LockFailed");
  // A string field is shown quoted, and quotes inside it are escaped with a backslash.
  EXPECT_EQ(Error(errors::IoFailed{"a \"b\""}).debug(), "IoFailed(\"a \\\"b\\\"\")");
  EXPECT_EQ(Error(errors::TextureTooLarge{8192, 9000, 10}).debug(),
            "TextureTooLarge { max_dimension: 8192, requested_width: 9000, requested_height: 10 }");
}

TEST(ErrorTest, ClonesAndInspection) {
  // A variant converts straight into an `Error`, with no wrapping call.
  Error original = errors::NetworkRequestFailed{"https://a.test/", 500};
  Error copy = original.clone();
  EXPECT_EQ(copy.message(), original.message());
  // ASSERT rather than EXPECT, so the next line never dereferences a null result.
  ASSERT_NE(copy.get_if<errors::NetworkRequestFailed>(), nullptr);
  EXPECT_EQ(copy.get_if<errors::NetworkRequestFailed>()->status_code, 500);
  // `get_if` for a variant the error does not hold gives null rather than failing.
  EXPECT_EQ(copy.get_if<errors::LockFailed>(), nullptr);
  EXPECT_TRUE(copy.is<errors::NetworkRequestFailed>());
}

// The declared order, which fixes every variant's position; new variants only ever go last.
constexpr const char* kDeclaredOrder[] = {
    "NodeNotFound",
    "UnexpectedNodeType",
    "CannotParseFloat",
    "InternalUnexpected",
    "GraphIncomplete",
    "LockFailed",
    "UnknownNodeType",
    "InvalidSlotIdx",
    "FileNotFound",
    "IndexOutOfBounds",
    "UnknownLanguageCode",
    "UnknownCountryCode",
    "UnsupportedColorFormat",
    "IoFailed",
    "UnsupportedPlatform",
    "StringIsNotURL",
    "NetworkRequestFailed",
    "ImageNodeMissingInput",
    "UnexpectedPixelType",
    "RenderPlanCouldNotFindStepToExecute",
    "UnexpectedStepResultType",
    "StreamHadMultipleDependencies",
    "CouldNotUnwrapSharedValue",
    "ImageNodeExpectedExclusiveTextureAccess",
    "MatrixNotInvertible",
    "ImageRecipeStepMissingInput",
    "ImageRecipeStepCantWriteToOutputType",
    "ImageRecipeTextureAlreadyWritable",
    "ImageRecipeTextureDoesNotHaveExclusiveOwnership",
    "PngCantCreateWithColorProfile",
    "FileOpenFailed",
    "UnsupportedImageFileType",
    "UnsupportedColorType",
    "UnexpectedBitDepth",
    "ICCProfileCorrupted",
    "ICCProfileFailedToParseAscii",
    "ICCProfileUnexpectedDataType",
    "ICCProfileFailedToParseUnicode",
    "ICCProfileUnexpectedType",
    "ICCProfileNoTRC",
    "UnknownColorSpace",
    "UnknownProfileConnectionColorSpace",
    "ICCUnexpectedParametricCurveType",
    "PngCannotLoadData",
    "GpuNoAdapterFound",
    "GpuFailedToMakeSurface",
    "GpuNoDeviceFound",
    "ImageRecipeMorphologicalDimensionInvalid",
    "FfmpegCommandFailed",
    "ImageMagickCommandFailed",
    "PythonCommandFailed",
    "MovieRecipeTimeOutOfRange",
    "HostValueUnexpectedType",
    "HostElementNotFoundOrWrongType",
    "GpuSurfaceCreationFailed",
    "GpuSurfaceDoesNotHaveTexture",
    "NullPointer",
    "UserInputError",
    "JsonParsingFailed",
    "HostScriptError",
    "StreamMapExclusiveAccessFailed",
    "StreamEmpty",
    "UnsupportedExtension",
    "InvalidRegex",
    "UnzipFailure",
    "InvalidURL",
    "DivideByZero",
    "GpuRenderingRequired",
    "UnsupportedTextureFormat",
    "TemplateFailed",
    "RequiresManagedColorSpace",
    "CategoryOutOfBounds",
    "InvalidInput",
    "CubeFileCorrupted",
    "ICCProfileNotSupported",
    "ICCProfileCannotBeMadeLinear",
    "JPEGDecodeFailed",
    "OptimizationFailed",
    "Cancelled",
    "UnknownTypeDefinition",
    "CannotMakeRGBtoXYZMatrix",
    "OkLabCannotBeUsed",
    "XYZCannotBeUsed",
    "LMSCannotBeUsed",
    "FfiError",
    "WgslParseError",
    "WgslValidationError",
    "HandwritingFontMissingCharacter",
    "FontParsingFailed",
    "FontCharacterNotFound",
    "FontGlyphNotFound",
    "FontAxisNotFound",
    "FontAxisValueOutOfRange",
    "TextureTooLarge",
    "BufferTooLarge",
    "PngWriteFailure",
    "DictionaryUnexpectedType",
    "DictionaryKeyNotFound",
    "ExpectingGeneratorStepTransform",
    "GeneratorHasNoSize",
    "GeneratorEncounteredTransformVariantStep",
    "BlendCouldNotComputeSize",
    "CurveNotInvertible",
    "CurveNotRasterizable",
    "CurveNotMonotonic",
    "GraphNotFound",
    "NullInputFound",
    "CannotExportCMYK",
    "UnsupportedICCColorProfileType",
    "Timeout",
    "RemoteExecutionRequired",
    "RemoteExecutionFailure",
    "ImageRecipeCustomShaderForbiddenFunction",
    "OpDoesNotSupportCPUEvaluation",
    "DrawingAttemptOnNonPainter",
    "BrushRenderStyleNotSet",
    "OpfsNotAvailable",
};

// Every generated variant, in generated order, against the declared order: its position, name,
// display and debug texts, inspection and copy all go through the same table row.
template <class... V>
void expect_declared_order(ErrorVariantList<V...>) {
  // ASSERT returns from this function when the counts differ, so the fold never indexes
  // `kDeclaredOrder` past its end.
  ASSERT_EQ(sizeof...(V), std::size(kDeclaredOrder));
  size_t position = 0;
  // A templated lambda, called once per variant type by the fold below; the fold runs left to
  // right, so `position` counts the types in generated order.
  auto check = [&]<class One>() {
    // Each variant is default-constructed here, so every variant in the generated list must allow
    // that.
    const Error error{One{}};
    EXPECT_EQ(One::kPosition, position);
    EXPECT_EQ(error.position(), position);
    // The name at index `position` must match, so a variant inserted or reordered anywhere but the
    // end fails here.
    EXPECT_STREQ(error.name(), kDeclaredOrder[position]);
    EXPECT_TRUE(error.is<One>()) << error.name();
    EXPECT_NE(error.get_if<One>(), nullptr) << error.name();
    EXPECT_FALSE(error.message().empty()) << error.name();
    // The debug text starts with the variant name, for a variant with or without fields.
    EXPECT_TRUE(error.debug().starts_with(error.name())) << error.debug();
    // The copy must keep the position and the display text of the error it was made from.
    const Error copy = error.clone();
    EXPECT_EQ(copy.position(), position);
    EXPECT_EQ(copy.message(), error.message());
    ++position;
  };
  (check.template operator()<V>(), ...);
}

// `AllErrorVariants` is passed only for its type, so the template can deduce the variant pack.
TEST(ErrorTest, PositionsFollowDeclaredOrder) { expect_declared_order(AllErrorVariants{}); }

Result<int> half(int v) {
  // An odd value fails; `fail` turns the variant into the error side of `Result<int>`.
  if (v % 2) return fail(errors::InvalidInput{"odd"});
  return v / 2;
}

Result<int> quarter(int v) {
  // `ZB_TRY` gives the value on success and otherwise returns the error from `quarter` at once.
  int h = ZB_TRY(half(v));
  return ZB_TRY(half(h));
}

TEST(ErrorTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  // `quarter(6)` calls `half(6)`, which gives 3. `half(3)` then fails on the odd value, and that
  // error is returned unchanged. For 8 the chain is 8 → 4 → 2, with no error.
  auto r = quarter(6);
  ASSERT_FALSE(r.has_value());
  // The display text of `InvalidInput` is "Invalid input: " followed by its string.
  EXPECT_EQ(r.error().message(), "Invalid input: odd");
}

}  // namespace
}  // namespace zanbrel
