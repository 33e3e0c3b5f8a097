// The one error type of the engine: 117 variants, each with a fixed user-facing text.
// Every fallible operation returns Result<T>, a std::expected<T, Error> that must be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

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

// Position of each variant struct in the declared order.
template <class V>
inline constexpr size_t kErrorPosition = size_t(-1);
template <>
inline constexpr size_t kErrorPosition<errors::NodeNotFound> = 0;
template <>
inline constexpr size_t kErrorPosition<errors::UnexpectedNodeType> = 1;
template <>
inline constexpr size_t kErrorPosition<errors::CannotParseFloat> = 2;
template <>
inline constexpr size_t kErrorPosition<errors::InternalUnexpected> = 3;
template <>
inline constexpr size_t kErrorPosition<errors::GraphIncomplete> = 4;
template <>
inline constexpr size_t kErrorPosition<errors::LockFailed> = 5;
template <>
inline constexpr size_t kErrorPosition<errors::UnknownNodeType> = 6;
template <>
inline constexpr size_t kErrorPosition<errors::InvalidSlotIdx> = 7;
template <>
inline constexpr size_t kErrorPosition<errors::FileNotFound> = 8;
template <>
inline constexpr size_t kErrorPosition<errors::IndexOutOfBounds> = 9;
template <>
inline constexpr size_t kErrorPosition<errors::UnknownLanguageCode> = 10;
template <>
inline constexpr size_t kErrorPosition<errors::UnknownCountryCode> = 11;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedColorFormat> = 12;
template <>
inline constexpr size_t kErrorPosition<errors::IoFailed> = 13;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedPlatform> = 14;
template <>
inline constexpr size_t kErrorPosition<errors::StringIsNotURL> = 15;
template <>
inline constexpr size_t kErrorPosition<errors::NetworkRequestFailed> = 16;
template <>
inline constexpr size_t kErrorPosition<errors::ImageNodeMissingInput> = 17;
template <>
inline constexpr size_t kErrorPosition<errors::UnexpectedPixelType> = 18;
template <>
inline constexpr size_t kErrorPosition<errors::RenderPlanCouldNotFindStepToExecute> = 19;
template <>
inline constexpr size_t kErrorPosition<errors::UnexpectedStepResultType> = 20;
template <>
inline constexpr size_t kErrorPosition<errors::StreamHadMultipleDependencies> = 21;
template <>
inline constexpr size_t kErrorPosition<errors::CouldNotUnwrapSharedValue> = 22;
template <>
inline constexpr size_t kErrorPosition<errors::ImageNodeExpectedExclusiveTextureAccess> = 23;
template <>
inline constexpr size_t kErrorPosition<errors::MatrixNotInvertible> = 24;
template <>
inline constexpr size_t kErrorPosition<errors::ImageRecipeStepMissingInput> = 25;
template <>
inline constexpr size_t kErrorPosition<errors::ImageRecipeStepCantWriteToOutputType> = 26;
template <>
inline constexpr size_t kErrorPosition<errors::ImageRecipeTextureAlreadyWritable> = 27;
template <>
inline constexpr size_t kErrorPosition<errors::ImageRecipeTextureDoesNotHaveExclusiveOwnership> =
    28;
template <>
inline constexpr size_t kErrorPosition<errors::PngCantCreateWithColorProfile> = 29;
template <>
inline constexpr size_t kErrorPosition<errors::FileOpenFailed> = 30;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedImageFileType> = 31;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedColorType> = 32;
template <>
inline constexpr size_t kErrorPosition<errors::UnexpectedBitDepth> = 33;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileCorrupted> = 34;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileFailedToParseAscii> = 35;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileUnexpectedDataType> = 36;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileFailedToParseUnicode> = 37;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileUnexpectedType> = 38;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileNoTRC> = 39;
template <>
inline constexpr size_t kErrorPosition<errors::UnknownColorSpace> = 40;
template <>
inline constexpr size_t kErrorPosition<errors::UnknownProfileConnectionColorSpace> = 41;
template <>
inline constexpr size_t kErrorPosition<errors::ICCUnexpectedParametricCurveType> = 42;
template <>
inline constexpr size_t kErrorPosition<errors::PngCannotLoadData> = 43;
template <>
inline constexpr size_t kErrorPosition<errors::GpuNoAdapterFound> = 44;
template <>
inline constexpr size_t kErrorPosition<errors::GpuFailedToMakeSurface> = 45;
template <>
inline constexpr size_t kErrorPosition<errors::GpuNoDeviceFound> = 46;
template <>
inline constexpr size_t kErrorPosition<errors::ImageRecipeMorphologicalDimensionInvalid> = 47;
template <>
inline constexpr size_t kErrorPosition<errors::FfmpegCommandFailed> = 48;
template <>
inline constexpr size_t kErrorPosition<errors::ImageMagickCommandFailed> = 49;
template <>
inline constexpr size_t kErrorPosition<errors::PythonCommandFailed> = 50;
template <>
inline constexpr size_t kErrorPosition<errors::MovieRecipeTimeOutOfRange> = 51;
template <>
inline constexpr size_t kErrorPosition<errors::HostValueUnexpectedType> = 52;
template <>
inline constexpr size_t kErrorPosition<errors::HostElementNotFoundOrWrongType> = 53;
template <>
inline constexpr size_t kErrorPosition<errors::GpuSurfaceCreationFailed> = 54;
template <>
inline constexpr size_t kErrorPosition<errors::GpuSurfaceDoesNotHaveTexture> = 55;
template <>
inline constexpr size_t kErrorPosition<errors::NullPointer> = 56;
template <>
inline constexpr size_t kErrorPosition<errors::UserInputError> = 57;
template <>
inline constexpr size_t kErrorPosition<errors::JsonParsingFailed> = 58;
template <>
inline constexpr size_t kErrorPosition<errors::HostScriptError> = 59;
template <>
inline constexpr size_t kErrorPosition<errors::StreamMapExclusiveAccessFailed> = 60;
template <>
inline constexpr size_t kErrorPosition<errors::StreamEmpty> = 61;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedExtension> = 62;
template <>
inline constexpr size_t kErrorPosition<errors::InvalidRegex> = 63;
template <>
inline constexpr size_t kErrorPosition<errors::UnzipFailure> = 64;
template <>
inline constexpr size_t kErrorPosition<errors::InvalidURL> = 65;
template <>
inline constexpr size_t kErrorPosition<errors::DivideByZero> = 66;
template <>
inline constexpr size_t kErrorPosition<errors::GpuRenderingRequired> = 67;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedTextureFormat> = 68;
template <>
inline constexpr size_t kErrorPosition<errors::TemplateFailed> = 69;
template <>
inline constexpr size_t kErrorPosition<errors::RequiresManagedColorSpace> = 70;
template <>
inline constexpr size_t kErrorPosition<errors::CategoryOutOfBounds> = 71;
template <>
inline constexpr size_t kErrorPosition<errors::InvalidInput> = 72;
template <>
inline constexpr size_t kErrorPosition<errors::CubeFileCorrupted> = 73;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileNotSupported> = 74;
template <>
inline constexpr size_t kErrorPosition<errors::ICCProfileCannotBeMadeLinear> = 75;
template <>
inline constexpr size_t kErrorPosition<errors::JPEGDecodeFailed> = 76;
template <>
inline constexpr size_t kErrorPosition<errors::OptimizationFailed> = 77;
template <>
inline constexpr size_t kErrorPosition<errors::Cancelled> = 78;
template <>
inline constexpr size_t kErrorPosition<errors::UnknownTypeDefinition> = 79;
template <>
inline constexpr size_t kErrorPosition<errors::CannotMakeRGBtoXYZMatrix> = 80;
template <>
inline constexpr size_t kErrorPosition<errors::OkLabCannotBeUsed> = 81;
template <>
inline constexpr size_t kErrorPosition<errors::XYZCannotBeUsed> = 82;
template <>
inline constexpr size_t kErrorPosition<errors::LMSCannotBeUsed> = 83;
template <>
inline constexpr size_t kErrorPosition<errors::FfiError> = 84;
template <>
inline constexpr size_t kErrorPosition<errors::WgslParseError> = 85;
template <>
inline constexpr size_t kErrorPosition<errors::WgslValidationError> = 86;
template <>
inline constexpr size_t kErrorPosition<errors::HandwritingFontMissingCharacter> = 87;
template <>
inline constexpr size_t kErrorPosition<errors::FontParsingFailed> = 88;
template <>
inline constexpr size_t kErrorPosition<errors::FontCharacterNotFound> = 89;
template <>
inline constexpr size_t kErrorPosition<errors::FontGlyphNotFound> = 90;
template <>
inline constexpr size_t kErrorPosition<errors::FontAxisNotFound> = 91;
template <>
inline constexpr size_t kErrorPosition<errors::FontAxisValueOutOfRange> = 92;
template <>
inline constexpr size_t kErrorPosition<errors::TextureTooLarge> = 93;
template <>
inline constexpr size_t kErrorPosition<errors::BufferTooLarge> = 94;
template <>
inline constexpr size_t kErrorPosition<errors::PngWriteFailure> = 95;
template <>
inline constexpr size_t kErrorPosition<errors::DictionaryUnexpectedType> = 96;
template <>
inline constexpr size_t kErrorPosition<errors::DictionaryKeyNotFound> = 97;
template <>
inline constexpr size_t kErrorPosition<errors::ExpectingGeneratorStepTransform> = 98;
template <>
inline constexpr size_t kErrorPosition<errors::GeneratorHasNoSize> = 99;
template <>
inline constexpr size_t kErrorPosition<errors::GeneratorEncounteredTransformVariantStep> = 100;
template <>
inline constexpr size_t kErrorPosition<errors::BlendCouldNotComputeSize> = 101;
template <>
inline constexpr size_t kErrorPosition<errors::CurveNotInvertible> = 102;
template <>
inline constexpr size_t kErrorPosition<errors::CurveNotRasterizable> = 103;
template <>
inline constexpr size_t kErrorPosition<errors::CurveNotMonotonic> = 104;
template <>
inline constexpr size_t kErrorPosition<errors::GraphNotFound> = 105;
template <>
inline constexpr size_t kErrorPosition<errors::NullInputFound> = 106;
template <>
inline constexpr size_t kErrorPosition<errors::CannotExportCMYK> = 107;
template <>
inline constexpr size_t kErrorPosition<errors::UnsupportedICCColorProfileType> = 108;
template <>
inline constexpr size_t kErrorPosition<errors::Timeout> = 109;
template <>
inline constexpr size_t kErrorPosition<errors::RemoteExecutionRequired> = 110;
template <>
inline constexpr size_t kErrorPosition<errors::RemoteExecutionFailure> = 111;
template <>
inline constexpr size_t kErrorPosition<errors::ImageRecipeCustomShaderForbiddenFunction> = 112;
template <>
inline constexpr size_t kErrorPosition<errors::OpDoesNotSupportCPUEvaluation> = 113;
template <>
inline constexpr size_t kErrorPosition<errors::DrawingAttemptOnNonPainter> = 114;
template <>
inline constexpr size_t kErrorPosition<errors::BrushRenderStyleNotSet> = 115;
template <>
inline constexpr size_t kErrorPosition<errors::OpfsNotAvailable> = 116;

template <class V>
concept ErrorVariant = kErrorPosition<std::remove_cvref_t<V>>
!= size_t(-1);

// The error value. Only the declared position and a heap copy of the variant's fields are
// kept, so that code which merely passes errors along stays cheap to compile.
class Error {
 public:
  template <ErrorVariant V>
  Error(V&& v)
      : position_(kErrorPosition<std::remove_cvref_t<V>>),
        payload_(new std::remove_cvref_t<V>(std::forward<V>(v)), &destroy<std::remove_cvref_t<V>>) {
  }

  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  // Converts an operating-system I/O failure into IoFailed with the system's own text,
  // e.g. "No such file or directory (os error 2)".
  static Error from_io(std::error_code code);
  static Error from_errno(int errno_value);

  // Declared position of the variant, 0 to 116.
  size_t position() const { return position_; }
  const char* name() const;
  template <ErrorVariant V>
  bool is() const {
    return position_ == kErrorPosition<V>;
  }
  template <ErrorVariant V>
  const V* get_if() const {
    return is<V>() ? static_cast<const V*>(payload_.get()) : nullptr;
  }

  // The display text the user sees.
  std::string message() const;
  // Developer form, used only in messages of fatal stops.
  std::string debug() const;

  // An explicit copy, for the few places (cached failures, fan-out) that need one.
  Error clone() const;

 private:
  template <class V>
  static void destroy(void* p) {
    delete static_cast<V*>(p);
  }
  size_t position_;
  std::unique_ptr<void, void (*)(void*)> payload_;
};

// The outcome of every fallible operation: std::expected<T, Error> that cannot be dropped
// unnoticed. Discarding one is a compile error under -Werror; where ignoring a failure is
// really right, say so with `(void)` and a comment.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result() = default;
  Result(Base&& base) : Base(std::move(base)) {}
};

// `return fail(errors::IndexOutOfBounds{});`
template <ErrorVariant V>
std::unexpected<Error> fail(V&& v) {
  return std::unexpected<Error>(Error(std::forward<V>(v)));
}

// What ZB_TRY propagates: by default the error itself, unchanged. A layer whose failures become
// an Error (the GPU layer) adds an overload beside its conversion, so ZB_TRY takes its results.
template <class E>
E&& propagated_error(E&& error) {
  return std::forward<E>(error);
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
// Results of other layers work too where their error has a propagated_error overload in view
// (kit/src/gpu_error.hpp for the GPU layer).
#define ZB_TRY(expr)                                                                          \
  ({                                                                                          \
    auto&& zb_try_result_ = (expr);                                                           \
    if (!zb_try_result_)                                                                      \
      return std::unexpected(::zanbrel::propagated_error(std::move(zb_try_result_).error())); \
    std::move(zb_try_result_).value();                                                        \
  })
// The same for Result<void>.
#define ZB_TRY_VOID(expr)                                                                     \
  do {                                                                                        \
    auto&& zb_try_result_ = (expr);                                                           \
    if (!zb_try_result_)                                                                      \
      return std::unexpected(::zanbrel::propagated_error(std::move(zb_try_result_).error())); \
  } while (0)
