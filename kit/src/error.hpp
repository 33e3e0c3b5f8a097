// The one error type of the engine: 117 variants, each with a fixed user-facing text.
// Every fallible operation returns Result<T> = std::expected<T, Error>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/src/int128.hpp"

namespace zanbrel {

// Why an ICC profile cannot be used; written as the value's name.
enum class ICCProfileNotSupportedReason {
  Only3x3ClutSupported,
  Only3Input3OutputAToBSupported,
  LutAToBTransformOffsetNotHandled,
  ExpectedXYZPCS,
};
const char* to_string(ICCProfileNotSupportedReason reason);

// One struct per variant, in declared order. A variant with one positional value keeps it in
// `value`; variants with named fields keep them under their names.
namespace errors {
struct NodeNotFound {};
struct UnexpectedNodeType {
  std::string expected_type{};
};
struct CannotParseFloat {};
struct InternalUnexpected {
  std::string description{};
};
struct GraphIncomplete {};
struct LockFailed {};
struct UnknownNodeType {
  uint64_t node_type_id{};
};
struct InvalidSlotIdx {
  size_t idx{};
};
struct FileNotFound {
  std::string file_path{};
};
struct IndexOutOfBounds {};
struct UnknownLanguageCode {
  std::string value{};
};
struct UnknownCountryCode {
  std::string value{};
};
struct UnsupportedColorFormat {
  std::string value{};
};
struct IoFailed {
  std::string value{};
};
struct UnsupportedPlatform {};
struct StringIsNotURL {};
struct NetworkRequestFailed {
  std::string url{};
  uint16_t status_code{};
};
struct ImageNodeMissingInput {
  std::string name{};
};
struct UnexpectedPixelType {};
struct RenderPlanCouldNotFindStepToExecute {};
struct UnexpectedStepResultType {};
struct StreamHadMultipleDependencies {};
struct CouldNotUnwrapSharedValue {};
struct ImageNodeExpectedExclusiveTextureAccess {};
struct MatrixNotInvertible {};
struct ImageRecipeStepMissingInput {
  std::string value{};
};
struct ImageRecipeStepCantWriteToOutputType {};
struct ImageRecipeTextureAlreadyWritable {};
struct ImageRecipeTextureDoesNotHaveExclusiveOwnership {};
struct PngCantCreateWithColorProfile {};
struct FileOpenFailed {};
struct UnsupportedImageFileType {};
struct UnsupportedColorType {
  uint8_t value{};
};
struct UnexpectedBitDepth {
  uint8_t value{};
};
struct ICCProfileCorrupted {};
struct ICCProfileFailedToParseAscii {};
struct ICCProfileUnexpectedDataType {
  std::string value{};
};
struct ICCProfileFailedToParseUnicode {};
struct ICCProfileUnexpectedType {};
struct ICCProfileNoTRC {};
struct UnknownColorSpace {
  std::string value{};
};
struct UnknownProfileConnectionColorSpace {
  std::string value{};
};
struct ICCUnexpectedParametricCurveType {
  uint16_t value{};
};
struct PngCannotLoadData {};
struct GpuNoAdapterFound {};
struct GpuFailedToMakeSurface {
  std::string description{};
};
struct GpuNoDeviceFound {};
struct ImageRecipeMorphologicalDimensionInvalid {};
struct FfmpegCommandFailed {};
struct ImageMagickCommandFailed {};
struct PythonCommandFailed {};
struct MovieRecipeTimeOutOfRange {
  float value{};
};
struct HostValueUnexpectedType {};
struct HostElementNotFoundOrWrongType {};
struct GpuSurfaceCreationFailed {};
struct GpuSurfaceDoesNotHaveTexture {};
struct NullPointer {};
struct UserInputError {
  std::string value{};
};
struct JsonParsingFailed {
  std::string description{};
};
struct HostScriptError {
  std::string description{};
};
struct StreamMapExclusiveAccessFailed {};
struct StreamEmpty {};
struct UnsupportedExtension {
  std::string value{};
};
struct InvalidRegex {};
struct UnzipFailure {};
struct InvalidURL {};
struct DivideByZero {};
struct GpuRenderingRequired {};
struct UnsupportedTextureFormat {};
struct TemplateFailed {};
struct RequiresManagedColorSpace {};
struct CategoryOutOfBounds {};
struct InvalidInput {
  std::string description{};
};
struct CubeFileCorrupted {};
struct ICCProfileNotSupported {
  ICCProfileNotSupportedReason value{};
};
struct ICCProfileCannotBeMadeLinear {};
struct JPEGDecodeFailed {
  std::string stage{};
  std::string description{};
};
struct OptimizationFailed {};
struct Cancelled {};
struct UnknownTypeDefinition {
  std::string value{};
};
struct CannotMakeRGBtoXYZMatrix {};
struct OkLabCannotBeUsed {};
struct XYZCannotBeUsed {};
struct LMSCannotBeUsed {};
struct FfiError {};
struct WgslParseError {
  std::string shader{};
  std::string error_message{};
};
struct WgslValidationError {
  std::string shader{};
  std::string error_message{};
};
struct HandwritingFontMissingCharacter {
  std::string character{};
};
struct FontParsingFailed {};
struct FontCharacterNotFound {
  char32_t character{};
};
struct FontGlyphNotFound {
  uint32_t glyph_id{};
};
struct FontAxisNotFound {
  std::string tag{};
};
struct FontAxisValueOutOfRange {
  std::string tag{};
  double value{};
  double min{};
  double max{};
};
struct TextureTooLarge {
  uint32_t max_dimension{};
  uint32_t requested_width{};
  uint32_t requested_height{};
};
struct BufferTooLarge {
  uint64_t max_size{};
  uint64_t requested_size{};
};
struct PngWriteFailure {};
struct DictionaryUnexpectedType {
  std::string value{};
};
struct DictionaryKeyNotFound {};
struct ExpectingGeneratorStepTransform {};
struct GeneratorHasNoSize {};
struct GeneratorEncounteredTransformVariantStep {};
struct BlendCouldNotComputeSize {};
struct CurveNotInvertible {};
struct CurveNotRasterizable {};
struct CurveNotMonotonic {};
struct GraphNotFound {
  u128 value{};
};
struct NullInputFound {
  u128 graph_id{};
  uint64_t node_type_id{};
  size_t input_idx{};
};
struct CannotExportCMYK {};
struct UnsupportedICCColorProfileType {
  std::string color_space{};
};
struct Timeout {
  double timeout_secs{};
};
struct RemoteExecutionRequired {};
struct RemoteExecutionFailure {
  std::string value{};
};
struct ImageRecipeCustomShaderForbiddenFunction {
  std::string value{};
};
struct OpDoesNotSupportCPUEvaluation {};
struct DrawingAttemptOnNonPainter {};
struct BrushRenderStyleNotSet {};
struct OpfsNotAvailable {};
}  // namespace errors

class Error {
 public:
  using Variant = std::variant<
      errors::NodeNotFound,
      errors::UnexpectedNodeType,
      errors::CannotParseFloat,
      errors::InternalUnexpected,
      errors::GraphIncomplete,
      errors::LockFailed,
      errors::UnknownNodeType,
      errors::InvalidSlotIdx,
      errors::FileNotFound,
      errors::IndexOutOfBounds,
      errors::UnknownLanguageCode,
      errors::UnknownCountryCode,
      errors::UnsupportedColorFormat,
      errors::IoFailed,
      errors::UnsupportedPlatform,
      errors::StringIsNotURL,
      errors::NetworkRequestFailed,
      errors::ImageNodeMissingInput,
      errors::UnexpectedPixelType,
      errors::RenderPlanCouldNotFindStepToExecute,
      errors::UnexpectedStepResultType,
      errors::StreamHadMultipleDependencies,
      errors::CouldNotUnwrapSharedValue,
      errors::ImageNodeExpectedExclusiveTextureAccess,
      errors::MatrixNotInvertible,
      errors::ImageRecipeStepMissingInput,
      errors::ImageRecipeStepCantWriteToOutputType,
      errors::ImageRecipeTextureAlreadyWritable,
      errors::ImageRecipeTextureDoesNotHaveExclusiveOwnership,
      errors::PngCantCreateWithColorProfile,
      errors::FileOpenFailed,
      errors::UnsupportedImageFileType,
      errors::UnsupportedColorType,
      errors::UnexpectedBitDepth,
      errors::ICCProfileCorrupted,
      errors::ICCProfileFailedToParseAscii,
      errors::ICCProfileUnexpectedDataType,
      errors::ICCProfileFailedToParseUnicode,
      errors::ICCProfileUnexpectedType,
      errors::ICCProfileNoTRC,
      errors::UnknownColorSpace,
      errors::UnknownProfileConnectionColorSpace,
      errors::ICCUnexpectedParametricCurveType,
      errors::PngCannotLoadData,
      errors::GpuNoAdapterFound,
      errors::GpuFailedToMakeSurface,
      errors::GpuNoDeviceFound,
      errors::ImageRecipeMorphologicalDimensionInvalid,
      errors::FfmpegCommandFailed,
      errors::ImageMagickCommandFailed,
      errors::PythonCommandFailed,
      errors::MovieRecipeTimeOutOfRange,
      errors::HostValueUnexpectedType,
      errors::HostElementNotFoundOrWrongType,
      errors::GpuSurfaceCreationFailed,
      errors::GpuSurfaceDoesNotHaveTexture,
      errors::NullPointer,
      errors::UserInputError,
      errors::JsonParsingFailed,
      errors::HostScriptError,
      errors::StreamMapExclusiveAccessFailed,
      errors::StreamEmpty,
      errors::UnsupportedExtension,
      errors::InvalidRegex,
      errors::UnzipFailure,
      errors::InvalidURL,
      errors::DivideByZero,
      errors::GpuRenderingRequired,
      errors::UnsupportedTextureFormat,
      errors::TemplateFailed,
      errors::RequiresManagedColorSpace,
      errors::CategoryOutOfBounds,
      errors::InvalidInput,
      errors::CubeFileCorrupted,
      errors::ICCProfileNotSupported,
      errors::ICCProfileCannotBeMadeLinear,
      errors::JPEGDecodeFailed,
      errors::OptimizationFailed,
      errors::Cancelled,
      errors::UnknownTypeDefinition,
      errors::CannotMakeRGBtoXYZMatrix,
      errors::OkLabCannotBeUsed,
      errors::XYZCannotBeUsed,
      errors::LMSCannotBeUsed,
      errors::FfiError,
      errors::WgslParseError,
      errors::WgslValidationError,
      errors::HandwritingFontMissingCharacter,
      errors::FontParsingFailed,
      errors::FontCharacterNotFound,
      errors::FontGlyphNotFound,
      errors::FontAxisNotFound,
      errors::FontAxisValueOutOfRange,
      errors::TextureTooLarge,
      errors::BufferTooLarge,
      errors::PngWriteFailure,
      errors::DictionaryUnexpectedType,
      errors::DictionaryKeyNotFound,
      errors::ExpectingGeneratorStepTransform,
      errors::GeneratorHasNoSize,
      errors::GeneratorEncounteredTransformVariantStep,
      errors::BlendCouldNotComputeSize,
      errors::CurveNotInvertible,
      errors::CurveNotRasterizable,
      errors::CurveNotMonotonic,
      errors::GraphNotFound,
      errors::NullInputFound,
      errors::CannotExportCMYK,
      errors::UnsupportedICCColorProfileType,
      errors::Timeout,
      errors::RemoteExecutionRequired,
      errors::RemoteExecutionFailure,
      errors::ImageRecipeCustomShaderForbiddenFunction,
      errors::OpDoesNotSupportCPUEvaluation,
      errors::DrawingAttemptOnNonPainter,
      errors::BrushRenderStyleNotSet,
      errors::OpfsNotAvailable>;

  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, Error> &&
             std::is_constructible_v<Variant, V &&>)
  Error(V&& v) : variant_(std::forward<V>(v)) {}

  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  // Converts an operating-system I/O failure into IoFailed with the system's own text,
  // e.g. "No such file or directory (os error 2)".
  static Error from_io(std::error_code code);
  static Error from_errno(int errno_value);

  // Declared position of the variant, 0 to 116.
  size_t position() const { return variant_.index(); }
  const char* name() const;
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(variant_);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&variant_);
  }
  const Variant& variant() const { return variant_; }

  // The display text the user sees.
  std::string message() const;
  // Developer form, used only in messages of fatal stops.
  std::string debug() const;

  // An explicit copy, for the few places (cached failures, fan-out) that need one.
  Error clone() const { return Error(variant_, 0); }

 private:
  Error(const Variant& v, int) : variant_(v) {}
  Variant variant_;
};

template <class T>
using Result = std::expected<T, Error>;

// `return fail(errors::IndexOutOfBounds{});`
template <class V>
std::unexpected<Error> fail(V&& v) {
  return std::unexpected<Error>(Error(std::forward<V>(v)));
}

// Shorthand for the common InternalUnexpected and InvalidInput failures.
inline std::unexpected<Error> internal_error(std::string description) {
  return fail(errors::InternalUnexpected{std::move(description)});
}
inline std::unexpected<Error> invalid_input(std::string description) {
  return fail(errors::InvalidInput{std::move(description)});
}

}  // namespace zanbrel

// Propagates the error of a Result-returning expression, else yields its value:
//   auto x = ZB_TRY(parse(bytes));
#define ZB_TRY(expr)                                                  \
  ({                                                                  \
    auto&& zb_try_result_ = (expr);                                   \
    if (!zb_try_result_) return std::unexpected(std::move(zb_try_result_).error()); \
    std::move(zb_try_result_).value();                                \
  })
// The same for Result<void>.
#define ZB_TRY_VOID(expr)                                             \
  do {                                                                \
    auto&& zb_try_result_ = (expr);                                   \
    if (!zb_try_result_) return std::unexpected(std::move(zb_try_result_).error()); \
  } while (0)
