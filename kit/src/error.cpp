#include "kit/src/error.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "kit/src/float_format.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

const char* to_string(ICCProfileNotSupportedReason reason) {
  switch (reason) {
    case ICCProfileNotSupportedReason::Only3x3ClutSupported:
      return "Only3x3ClutSupported";
    case ICCProfileNotSupportedReason::Only3Input3OutputAToBSupported:
      return "Only3Input3OutputAToBSupported";
    case ICCProfileNotSupportedReason::LutAToBTransformOffsetNotHandled:
      return "LutAToBTransformOffsetNotHandled";
    case ICCProfileNotSupportedReason::ExpectedXYZPCS:
      return "ExpectedXYZPCS";
  }
  return "Unknown";
}

namespace {

struct Display {
  std::string& out;

  void operator()(const errors::NodeNotFound&) { out += "Node not found at location"; }
  void operator()(const errors::UnexpectedNodeType& e) {
    out += "Unexpected node type ";
    out += e.expected_type;
  }
  void operator()(const errors::CannotParseFloat&) { out += "Can't parse a float node"; }
  void operator()(const errors::InternalUnexpected& e) {
    out += "Internal error: ";
    out += e.description;
  }
  void operator()(const errors::GraphIncomplete&) { out += "Graph is incomplete"; }
  void operator()(const errors::LockFailed&) { out += "Lock failed"; }
  void operator()(const errors::UnknownNodeType& e) {
    out += "Unknown node type ";
    out += std::to_string(e.node_type_id);
  }
  void operator()(const errors::InvalidSlotIdx& e) {
    out += "Invalid slot index ";
    out += std::to_string(e.idx);
  }
  void operator()(const errors::FileNotFound& e) {
    out += "File not found: ";
    out += e.file_path;
  }
  void operator()(const errors::IndexOutOfBounds&) { out += "Index out of bounds"; }
  void operator()(const errors::UnknownLanguageCode& e) {
    out += "Unknown language code: ";
    out += e.value;
  }
  void operator()(const errors::UnknownCountryCode& e) {
    out += "Unknown country code: ";
    out += e.value;
  }
  void operator()(const errors::UnsupportedColorFormat& e) {
    out += "Unsupported color format: ";
    out += e.value;
  }
  void operator()(const errors::IoFailed& e) {
    out += "IO error: ";
    out += e.value;
  }
  void operator()(const errors::UnsupportedPlatform&) { out += "Unsupported platform"; }
  void operator()(const errors::StringIsNotURL&) { out += "String is not a URL"; }
  void operator()(const errors::NetworkRequestFailed& e) {
    out += "Network request failed: ";
    out += std::to_string(e.status_code);
    out += " at ";
    out += e.url;
  }
  void operator()(const errors::ImageNodeMissingInput& e) {
    out += "Image node missing input: ";
    out += e.name;
  }
  void operator()(const errors::UnexpectedPixelType&) { out += "Unexpected pixel type"; }
  void operator()(const errors::RenderPlanCouldNotFindStepToExecute&) {
    out += "Render plan couldn't find step to execute";
  }
  void operator()(const errors::UnexpectedStepResultType&) { out += "Unexpected step result type"; }
  void operator()(const errors::StreamHadMultipleDependencies&) {
    out += "Stream had multiple dependencies";
  }
  void operator()(const errors::CouldNotUnwrapSharedValue&) {
    out += "On the web platform a shared value cannot be taken over exclusively";
  }
  void operator()(const errors::ImageNodeExpectedExclusiveTextureAccess&) {
    out += "Image node expected exclusive texture access";
  }
  void operator()(const errors::MatrixNotInvertible&) { out += "Matrix is not invertible"; }
  void operator()(const errors::ImageRecipeStepMissingInput& e) {
    out += "Recipe step missing input: ";
    out += e.value;
  }
  void operator()(const errors::ImageRecipeStepCantWriteToOutputType&) {
    out += "Recipe step can't write to output type";
  }
  void operator()(const errors::ImageRecipeTextureAlreadyWritable&) {
    out += "Image recipe texture already writable";
  }
  void operator()(const errors::ImageRecipeTextureDoesNotHaveExclusiveOwnership&) {
    out += "Image recipe texture does not have exclusive ownership";
  }
  void operator()(const errors::PngCantCreateWithColorProfile&) {
    out += "PNG can't create with a color profile";
  }
  void operator()(const errors::FileOpenFailed&) { out += "Failed to open the file"; }
  void operator()(const errors::UnsupportedImageFileType&) { out += "Unsupported image file type"; }
  void operator()(const errors::UnsupportedColorType& e) {
    out += "Unsupported PNG color type: ";
    out += std::to_string(e.value);
  }
  void operator()(const errors::UnexpectedBitDepth& e) {
    out += "Unsupported PNG bit depth: ";
    out += std::to_string(e.value);
  }
  void operator()(const errors::ICCProfileCorrupted&) { out += "ICC Profile corrupted"; }
  void operator()(const errors::ICCProfileFailedToParseAscii&) {
    out += "ICC profile failed to parse ascii";
  }
  void operator()(const errors::ICCProfileUnexpectedDataType& e) {
    out += "ICC profile unexpected data type: ";
    out += e.value;
  }
  void operator()(const errors::ICCProfileFailedToParseUnicode&) {
    out += "ICC profile failed to parse unicode";
  }
  void operator()(const errors::ICCProfileUnexpectedType&) { out += "ICC Profile Unexpected Type"; }
  void operator()(const errors::ICCProfileNoTRC&) {
    out += "Was expected to have a trc, but we don't";
  }
  void operator()(const errors::UnknownColorSpace& e) {
    out += "Unknown color space: ";
    out += e.value;
  }
  void operator()(const errors::UnknownProfileConnectionColorSpace& e) {
    out += "Unknown profile connection color space: ";
    out += e.value;
  }
  void operator()(const errors::ICCUnexpectedParametricCurveType& e) {
    out += "ICC Parametric Curve Type: ";
    out += std::to_string(e.value);
  }
  void operator()(const errors::PngCannotLoadData&) { out += "PNG cannot load data"; }
  void operator()(const errors::GpuNoAdapterFound&) { out += "WebGPU No Adapter Found"; }
  void operator()(const errors::GpuFailedToMakeSurface& e) {
    out += "WebGPU failed to make surface: ";
    out += e.description;
  }
  void operator()(const errors::GpuNoDeviceFound&) { out += "WebGPU No Device Found"; }
  void operator()(const errors::ImageRecipeMorphologicalDimensionInvalid&) {
    out += "Image recipe morphological dimension invalid";
  }
  void operator()(const errors::FfmpegCommandFailed&) { out += "Ffmpeg command failed"; }
  void operator()(const errors::ImageMagickCommandFailed&) { out += "ImageMagick command failed"; }
  void operator()(const errors::PythonCommandFailed&) { out += "Python command failed"; }
  void operator()(const errors::MovieRecipeTimeOutOfRange& e) {
    out += "MovieRecipe time out of range: ";
    out += format_float(e.value);
  }
  void operator()(const errors::HostValueUnexpectedType&) { out += "Python Value unexpected type"; }
  void operator()(const errors::HostElementNotFoundOrWrongType&) {
    out += "Python Dom element not found or wrong type";
  }
  void operator()(const errors::GpuSurfaceCreationFailed&) {
    out += "WebGPU surface creation failed";
  }
  void operator()(const errors::GpuSurfaceDoesNotHaveTexture&) {
    out += "WebGPU surface does not have texture";
  }
  void operator()(const errors::NullPointer&) { out += "Null pointer"; }
  void operator()(const errors::UserInputError& e) {
    out += "User input error: ";
    out += e.value;
  }
  void operator()(const errors::JsonParsingFailed& e) {
    out += "JSON parsing failed: ";
    out += e.description;
  }
  void operator()(const errors::HostScriptError& e) {
    out += "Python error: ";
    out += e.description;
  }
  void operator()(const errors::StreamMapExclusiveAccessFailed&) {
    out += "Stream map exclusive access failed";
  }
  void operator()(const errors::StreamEmpty&) { out += "Stream Empty"; }
  void operator()(const errors::UnsupportedExtension& e) {
    out += "Unsupported extension: ";
    out += e.value;
  }
  void operator()(const errors::InvalidRegex&) { out += "Invalid regex"; }
  void operator()(const errors::UnzipFailure&) { out += "Unzip failure"; }
  void operator()(const errors::InvalidURL&) { out += "Invalid URL"; }
  void operator()(const errors::DivideByZero&) { out += "Divide by zero"; }
  void operator()(const errors::GpuRenderingRequired&) { out += "WebGPU Rendering Required"; }
  void operator()(const errors::UnsupportedTextureFormat&) { out += "Unsupported texture format"; }
  void operator()(const errors::TemplateFailed&) { out += "Shader template engine failed"; }
  void operator()(const errors::RequiresManagedColorSpace&) {
    out += "Requires managed color space";
  }
  void operator()(const errors::CategoryOutOfBounds&) { out += "Category out of bounds"; }
  void operator()(const errors::InvalidInput& e) {
    out += "Invalid input: ";
    out += e.description;
  }
  void operator()(const errors::CubeFileCorrupted&) { out += "Cube file corrupted"; }
  void operator()(const errors::ICCProfileNotSupported& e) {
    out += "ICC Profile not supported: ";
    out += to_string(e.value);
  }
  void operator()(const errors::ICCProfileCannotBeMadeLinear&) {
    out += "ICC Profile cannot be made linear";
  }
  void operator()(const errors::JPEGDecodeFailed& e) {
    out += "JPEG decode failed during ";
    out += e.stage;
    out += ": ";
    out += e.description;
  }
  void operator()(const errors::OptimizationFailed&) { out += "Optimization failed"; }
  void operator()(const errors::Cancelled&) { out += "Cancelled"; }
  void operator()(const errors::UnknownTypeDefinition& e) {
    out += "Unknown type definition: ";
    out += e.value;
  }
  void operator()(const errors::CannotMakeRGBtoXYZMatrix&) {
    out += "Cannot make RGB to XYZ matrix";
  }
  void operator()(const errors::OkLabCannotBeUsed&) { out += "OkLab cannot be used"; }
  void operator()(const errors::XYZCannotBeUsed&) { out += "XYZ cannot be used"; }
  void operator()(const errors::LMSCannotBeUsed&) { out += "LMS cannot be used"; }
  void operator()(const errors::FfiError&) { out += "FFI error"; }
  void operator()(const errors::WgslParseError& e) {
    out += "WGSL parse error:\n ";
    out += e.error_message;
    out += "\nshader:\n";
    out += e.shader;
  }
  void operator()(const errors::WgslValidationError& e) {
    out += "WGSL validation error:\n ";
    out += e.error_message;
    out += "\nshader:\n";
    out += e.shader;
  }
  void operator()(const errors::HandwritingFontMissingCharacter& e) {
    out += "Handwriting font missing character: ";
    out += e.character;
  }
  void operator()(const errors::FontParsingFailed&) { out += "Font parsing failed"; }
  void operator()(const errors::FontCharacterNotFound& e) {
    out += "Font character not found: ";
    append_utf8(out, e.character);
  }
  void operator()(const errors::FontGlyphNotFound& e) {
    out += "Font glyph not found: ";
    out += std::to_string(e.glyph_id);
  }
  void operator()(const errors::FontAxisNotFound& e) {
    out += "Font axis not found: ";
    out += e.tag;
  }
  void operator()(const errors::FontAxisValueOutOfRange& e) {
    out += "Font axis ";
    out += e.tag;
    out += " value ";
    out += format_float(e.value);
    out += " is outside the range ";
    out += format_float(e.min);
    out += "..=";
    out += format_float(e.max);
  }
  void operator()(const errors::TextureTooLarge& e) {
    out += "Texture too large: max_dimension: ";
    out += std::to_string(e.max_dimension);
    out += ", requested_width: ";
    out += std::to_string(e.requested_width);
    out += ", requested_height: ";
    out += std::to_string(e.requested_height);
  }
  void operator()(const errors::BufferTooLarge& e) {
    out += "Buffer too large: requested_size: ";
    out += std::to_string(e.requested_size);
    out += ", max_size: ";
    out += std::to_string(e.max_size);
  }
  void operator()(const errors::PngWriteFailure&) { out += "Png write failed"; }
  void operator()(const errors::DictionaryUnexpectedType& e) {
    out += "Dictionary unexpected type: ";
    out += e.value;
  }
  void operator()(const errors::DictionaryKeyNotFound&) { out += "Dictionary key not found"; }
  void operator()(const errors::ExpectingGeneratorStepTransform&) {
    out += "Expecting generator step transform";
  }
  void operator()(const errors::GeneratorHasNoSize&) { out += "Generator has no size"; }
  void operator()(const errors::GeneratorEncounteredTransformVariantStep&) {
    out += "Generator encountered transform variant";
  }
  void operator()(const errors::BlendCouldNotComputeSize&) {
    out += "Blend could not compute size";
  }
  void operator()(const errors::CurveNotInvertible&) { out += "Curve is not invertible"; }
  void operator()(const errors::CurveNotRasterizable&) { out += "Curve is not rasterizable"; }
  void operator()(const errors::CurveNotMonotonic&) { out += "Curve is not monotonic"; }
  void operator()(const errors::GraphNotFound& e) {
    out += "Graph not found: ";
    out += to_decimal(e.value);
  }
  void operator()(const errors::NullInputFound& e) {
    out += "Null input found at index ";
    out += std::to_string(e.input_idx);
    out += " for node type ";
    out += std::to_string(e.node_type_id);
    out += " in graph ";
    out += to_decimal(e.graph_id);
  }
  void operator()(const errors::CannotExportCMYK&) { out += "Cannot export CMYK"; }
  void operator()(const errors::UnsupportedICCColorProfileType& e) {
    out += "Unsupported ICC color profile type for color space: ";
    out += e.color_space;
  }
  void operator()(const errors::Timeout& e) {
    out += "Operation timed out after ";
    out += format_float(e.timeout_secs);
    out += " seconds";
  }
  void operator()(const errors::RemoteExecutionRequired&) { out += "Remote execution required"; }
  void operator()(const errors::RemoteExecutionFailure& e) {
    out += "Remote execution failed: ";
    out += e.value;
  }
  void operator()(const errors::ImageRecipeCustomShaderForbiddenFunction& e) {
    out += "Custom shader uses forbidden function: ";
    out += e.value;
  }
  void operator()(const errors::OpDoesNotSupportCPUEvaluation&) {
    out += "Operation does not support CPU evaluation";
  }
  void operator()(const errors::DrawingAttemptOnNonPainter&) {
    out += "Attempted to draw on a target that is not a painter";
  }
  void operator()(const errors::BrushRenderStyleNotSet&) {
    out += "No brush render style is set for the canvas; one must be configured before drawing";
  }
  void operator()(const errors::OpfsNotAvailable&) {
    out += "Origin private file system (OPFS) is not available";
  }
};

struct Debug {
  std::string& out;

  void operator()(const errors::NodeNotFound&) { out += "NodeNotFound"; }
  void operator()(const errors::UnexpectedNodeType& e) {
    out += "UnexpectedNodeType { ";
    out += "expected_type: ";
    append_quoted(out, e.expected_type);
    out += " }";
  }
  void operator()(const errors::CannotParseFloat&) { out += "CannotParseFloat"; }
  void operator()(const errors::InternalUnexpected& e) {
    out += "InternalUnexpected { ";
    out += "description: ";
    append_quoted(out, e.description);
    out += " }";
  }
  void operator()(const errors::GraphIncomplete&) { out += "GraphIncomplete"; }
  void operator()(const errors::LockFailed&) { out += "LockFailed"; }
  void operator()(const errors::UnknownNodeType& e) {
    out += "UnknownNodeType { ";
    out += "node_type_id: ";
    out += std::to_string(e.node_type_id);
    out += " }";
  }
  void operator()(const errors::InvalidSlotIdx& e) {
    out += "InvalidSlotIdx { ";
    out += "idx: ";
    out += std::to_string(e.idx);
    out += " }";
  }
  void operator()(const errors::FileNotFound& e) {
    out += "FileNotFound { ";
    out += "file_path: ";
    append_quoted(out, e.file_path);
    out += " }";
  }
  void operator()(const errors::IndexOutOfBounds&) { out += "IndexOutOfBounds"; }
  void operator()(const errors::UnknownLanguageCode& e) {
    out += "UnknownLanguageCode(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::UnknownCountryCode& e) {
    out += "UnknownCountryCode(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::UnsupportedColorFormat& e) {
    out += "UnsupportedColorFormat(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::IoFailed& e) {
    out += "IoFailed(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::UnsupportedPlatform&) { out += "UnsupportedPlatform"; }
  void operator()(const errors::StringIsNotURL&) { out += "StringIsNotURL"; }
  void operator()(const errors::NetworkRequestFailed& e) {
    out += "NetworkRequestFailed { ";
    out += "url: ";
    append_quoted(out, e.url);
    out += ", status_code: ";
    out += std::to_string(e.status_code);
    out += " }";
  }
  void operator()(const errors::ImageNodeMissingInput& e) {
    out += "ImageNodeMissingInput { ";
    out += "name: ";
    append_quoted(out, e.name);
    out += " }";
  }
  void operator()(const errors::UnexpectedPixelType&) { out += "UnexpectedPixelType"; }
  void operator()(const errors::RenderPlanCouldNotFindStepToExecute&) {
    out += "RenderPlanCouldNotFindStepToExecute";
  }
  void operator()(const errors::UnexpectedStepResultType&) { out += "UnexpectedStepResultType"; }
  void operator()(const errors::StreamHadMultipleDependencies&) {
    out += "StreamHadMultipleDependencies";
  }
  void operator()(const errors::CouldNotUnwrapSharedValue&) { out += "CouldNotUnwrapSharedValue"; }
  void operator()(const errors::ImageNodeExpectedExclusiveTextureAccess&) {
    out += "ImageNodeExpectedExclusiveTextureAccess";
  }
  void operator()(const errors::MatrixNotInvertible&) { out += "MatrixNotInvertible"; }
  void operator()(const errors::ImageRecipeStepMissingInput& e) {
    out += "ImageRecipeStepMissingInput(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::ImageRecipeStepCantWriteToOutputType&) {
    out += "ImageRecipeStepCantWriteToOutputType";
  }
  void operator()(const errors::ImageRecipeTextureAlreadyWritable&) {
    out += "ImageRecipeTextureAlreadyWritable";
  }
  void operator()(const errors::ImageRecipeTextureDoesNotHaveExclusiveOwnership&) {
    out += "ImageRecipeTextureDoesNotHaveExclusiveOwnership";
  }
  void operator()(const errors::PngCantCreateWithColorProfile&) {
    out += "PngCantCreateWithColorProfile";
  }
  void operator()(const errors::FileOpenFailed&) { out += "FileOpenFailed"; }
  void operator()(const errors::UnsupportedImageFileType&) { out += "UnsupportedImageFileType"; }
  void operator()(const errors::UnsupportedColorType& e) {
    out += "UnsupportedColorType(";
    out += std::to_string(e.value);
    out += ")";
  }
  void operator()(const errors::UnexpectedBitDepth& e) {
    out += "UnexpectedBitDepth(";
    out += std::to_string(e.value);
    out += ")";
  }
  void operator()(const errors::ICCProfileCorrupted&) { out += "ICCProfileCorrupted"; }
  void operator()(const errors::ICCProfileFailedToParseAscii&) {
    out += "ICCProfileFailedToParseAscii";
  }
  void operator()(const errors::ICCProfileUnexpectedDataType& e) {
    out += "ICCProfileUnexpectedDataType(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::ICCProfileFailedToParseUnicode&) {
    out += "ICCProfileFailedToParseUnicode";
  }
  void operator()(const errors::ICCProfileUnexpectedType&) { out += "ICCProfileUnexpectedType"; }
  void operator()(const errors::ICCProfileNoTRC&) { out += "ICCProfileNoTRC"; }
  void operator()(const errors::UnknownColorSpace& e) {
    out += "UnknownColorSpace(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::UnknownProfileConnectionColorSpace& e) {
    out += "UnknownProfileConnectionColorSpace(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::ICCUnexpectedParametricCurveType& e) {
    out += "ICCUnexpectedParametricCurveType(";
    out += std::to_string(e.value);
    out += ")";
  }
  void operator()(const errors::PngCannotLoadData&) { out += "PngCannotLoadData"; }
  void operator()(const errors::GpuNoAdapterFound&) { out += "GpuNoAdapterFound"; }
  void operator()(const errors::GpuFailedToMakeSurface& e) {
    out += "GpuFailedToMakeSurface { ";
    out += "description: ";
    append_quoted(out, e.description);
    out += " }";
  }
  void operator()(const errors::GpuNoDeviceFound&) { out += "GpuNoDeviceFound"; }
  void operator()(const errors::ImageRecipeMorphologicalDimensionInvalid&) {
    out += "ImageRecipeMorphologicalDimensionInvalid";
  }
  void operator()(const errors::FfmpegCommandFailed&) { out += "FfmpegCommandFailed"; }
  void operator()(const errors::ImageMagickCommandFailed&) { out += "ImageMagickCommandFailed"; }
  void operator()(const errors::PythonCommandFailed&) { out += "PythonCommandFailed"; }
  void operator()(const errors::MovieRecipeTimeOutOfRange& e) {
    out += "MovieRecipeTimeOutOfRange(";
    out += format_float(e.value);
    out += ")";
  }
  void operator()(const errors::HostValueUnexpectedType&) { out += "HostValueUnexpectedType"; }
  void operator()(const errors::HostElementNotFoundOrWrongType&) {
    out += "HostElementNotFoundOrWrongType";
  }
  void operator()(const errors::GpuSurfaceCreationFailed&) { out += "GpuSurfaceCreationFailed"; }
  void operator()(const errors::GpuSurfaceDoesNotHaveTexture&) {
    out += "GpuSurfaceDoesNotHaveTexture";
  }
  void operator()(const errors::NullPointer&) { out += "NullPointer"; }
  void operator()(const errors::UserInputError& e) {
    out += "UserInputError(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::JsonParsingFailed& e) {
    out += "JsonParsingFailed { ";
    out += "description: ";
    append_quoted(out, e.description);
    out += " }";
  }
  void operator()(const errors::HostScriptError& e) {
    out += "HostScriptError { ";
    out += "description: ";
    append_quoted(out, e.description);
    out += " }";
  }
  void operator()(const errors::StreamMapExclusiveAccessFailed&) {
    out += "StreamMapExclusiveAccessFailed";
  }
  void operator()(const errors::StreamEmpty&) { out += "StreamEmpty"; }
  void operator()(const errors::UnsupportedExtension& e) {
    out += "UnsupportedExtension(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::InvalidRegex&) { out += "InvalidRegex"; }
  void operator()(const errors::UnzipFailure&) { out += "UnzipFailure"; }
  void operator()(const errors::InvalidURL&) { out += "InvalidURL"; }
  void operator()(const errors::DivideByZero&) { out += "DivideByZero"; }
  void operator()(const errors::GpuRenderingRequired&) { out += "GpuRenderingRequired"; }
  void operator()(const errors::UnsupportedTextureFormat&) { out += "UnsupportedTextureFormat"; }
  void operator()(const errors::TemplateFailed&) { out += "TemplateFailed"; }
  void operator()(const errors::RequiresManagedColorSpace&) { out += "RequiresManagedColorSpace"; }
  void operator()(const errors::CategoryOutOfBounds&) { out += "CategoryOutOfBounds"; }
  void operator()(const errors::InvalidInput& e) {
    out += "InvalidInput { ";
    out += "description: ";
    append_quoted(out, e.description);
    out += " }";
  }
  void operator()(const errors::CubeFileCorrupted&) { out += "CubeFileCorrupted"; }
  void operator()(const errors::ICCProfileNotSupported& e) {
    out += "ICCProfileNotSupported(";
    out += to_string(e.value);
    out += ")";
  }
  void operator()(const errors::ICCProfileCannotBeMadeLinear&) {
    out += "ICCProfileCannotBeMadeLinear";
  }
  void operator()(const errors::JPEGDecodeFailed& e) {
    out += "JPEGDecodeFailed { ";
    out += "stage: ";
    append_quoted(out, e.stage);
    out += ", description: ";
    append_quoted(out, e.description);
    out += " }";
  }
  void operator()(const errors::OptimizationFailed&) { out += "OptimizationFailed"; }
  void operator()(const errors::Cancelled&) { out += "Cancelled"; }
  void operator()(const errors::UnknownTypeDefinition& e) {
    out += "UnknownTypeDefinition(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::CannotMakeRGBtoXYZMatrix&) { out += "CannotMakeRGBtoXYZMatrix"; }
  void operator()(const errors::OkLabCannotBeUsed&) { out += "OkLabCannotBeUsed"; }
  void operator()(const errors::XYZCannotBeUsed&) { out += "XYZCannotBeUsed"; }
  void operator()(const errors::LMSCannotBeUsed&) { out += "LMSCannotBeUsed"; }
  void operator()(const errors::FfiError&) { out += "FfiError"; }
  void operator()(const errors::WgslParseError& e) {
    out += "WgslParseError { ";
    out += "shader: ";
    append_quoted(out, e.shader);
    out += ", error_message: ";
    append_quoted(out, e.error_message);
    out += " }";
  }
  void operator()(const errors::WgslValidationError& e) {
    out += "WgslValidationError { ";
    out += "shader: ";
    append_quoted(out, e.shader);
    out += ", error_message: ";
    append_quoted(out, e.error_message);
    out += " }";
  }
  void operator()(const errors::HandwritingFontMissingCharacter& e) {
    out += "HandwritingFontMissingCharacter { ";
    out += "character: ";
    append_quoted(out, e.character);
    out += " }";
  }
  void operator()(const errors::FontParsingFailed&) { out += "FontParsingFailed"; }
  void operator()(const errors::FontCharacterNotFound& e) {
    out += "FontCharacterNotFound { ";
    out += "character: ";
    append_quoted_char(out, e.character);
    out += " }";
  }
  void operator()(const errors::FontGlyphNotFound& e) {
    out += "FontGlyphNotFound { ";
    out += "glyph_id: ";
    out += std::to_string(e.glyph_id);
    out += " }";
  }
  void operator()(const errors::FontAxisNotFound& e) {
    out += "FontAxisNotFound { ";
    out += "tag: ";
    append_quoted(out, e.tag);
    out += " }";
  }
  void operator()(const errors::FontAxisValueOutOfRange& e) {
    out += "FontAxisValueOutOfRange { ";
    out += "tag: ";
    append_quoted(out, e.tag);
    out += ", value: ";
    out += format_float(e.value);
    out += ", min: ";
    out += format_float(e.min);
    out += ", max: ";
    out += format_float(e.max);
    out += " }";
  }
  void operator()(const errors::TextureTooLarge& e) {
    out += "TextureTooLarge { ";
    out += "max_dimension: ";
    out += std::to_string(e.max_dimension);
    out += ", requested_width: ";
    out += std::to_string(e.requested_width);
    out += ", requested_height: ";
    out += std::to_string(e.requested_height);
    out += " }";
  }
  void operator()(const errors::BufferTooLarge& e) {
    out += "BufferTooLarge { ";
    out += "max_size: ";
    out += std::to_string(e.max_size);
    out += ", requested_size: ";
    out += std::to_string(e.requested_size);
    out += " }";
  }
  void operator()(const errors::PngWriteFailure&) { out += "PngWriteFailure"; }
  void operator()(const errors::DictionaryUnexpectedType& e) {
    out += "DictionaryUnexpectedType(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::DictionaryKeyNotFound&) { out += "DictionaryKeyNotFound"; }
  void operator()(const errors::ExpectingGeneratorStepTransform&) {
    out += "ExpectingGeneratorStepTransform";
  }
  void operator()(const errors::GeneratorHasNoSize&) { out += "GeneratorHasNoSize"; }
  void operator()(const errors::GeneratorEncounteredTransformVariantStep&) {
    out += "GeneratorEncounteredTransformVariantStep";
  }
  void operator()(const errors::BlendCouldNotComputeSize&) { out += "BlendCouldNotComputeSize"; }
  void operator()(const errors::CurveNotInvertible&) { out += "CurveNotInvertible"; }
  void operator()(const errors::CurveNotRasterizable&) { out += "CurveNotRasterizable"; }
  void operator()(const errors::CurveNotMonotonic&) { out += "CurveNotMonotonic"; }
  void operator()(const errors::GraphNotFound& e) {
    out += "GraphNotFound(";
    out += to_decimal(e.value);
    out += ")";
  }
  void operator()(const errors::NullInputFound& e) {
    out += "NullInputFound { ";
    out += "graph_id: ";
    out += to_decimal(e.graph_id);
    out += ", node_type_id: ";
    out += std::to_string(e.node_type_id);
    out += ", input_idx: ";
    out += std::to_string(e.input_idx);
    out += " }";
  }
  void operator()(const errors::CannotExportCMYK&) { out += "CannotExportCMYK"; }
  void operator()(const errors::UnsupportedICCColorProfileType& e) {
    out += "UnsupportedICCColorProfileType { ";
    out += "color_space: ";
    append_quoted(out, e.color_space);
    out += " }";
  }
  void operator()(const errors::Timeout& e) {
    out += "Timeout { ";
    out += "timeout_secs: ";
    out += format_float(e.timeout_secs);
    out += " }";
  }
  void operator()(const errors::RemoteExecutionRequired&) { out += "RemoteExecutionRequired"; }
  void operator()(const errors::RemoteExecutionFailure& e) {
    out += "RemoteExecutionFailure(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::ImageRecipeCustomShaderForbiddenFunction& e) {
    out += "ImageRecipeCustomShaderForbiddenFunction(";
    append_quoted(out, e.value);
    out += ")";
  }
  void operator()(const errors::OpDoesNotSupportCPUEvaluation&) {
    out += "OpDoesNotSupportCPUEvaluation";
  }
  void operator()(const errors::DrawingAttemptOnNonPainter&) {
    out += "DrawingAttemptOnNonPainter";
  }
  void operator()(const errors::BrushRenderStyleNotSet&) { out += "BrushRenderStyleNotSet"; }
  void operator()(const errors::OpfsNotAvailable&) { out += "OpfsNotAvailable"; }
};

constexpr const char* kNames[] = {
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

}  // namespace

Error Error::from_io(std::error_code code) {
  return errors::IoFailed{code.message() + " (os error " + std::to_string(code.value()) + ")"};
}

Error Error::from_errno(int errno_value) {
  return from_io(std::error_code(errno_value, std::generic_category()));
}

const char* Error::name() const { return kNames[position_]; }

// Calls `f` with the payload cast to the struct at `position`.
template <class F>
void with_payload(size_t position, const void* payload, F&& f) {
  switch (position) {
    case 0:
      f(*static_cast<const errors::NodeNotFound*>(payload));
      return;
    case 1:
      f(*static_cast<const errors::UnexpectedNodeType*>(payload));
      return;
    case 2:
      f(*static_cast<const errors::CannotParseFloat*>(payload));
      return;
    case 3:
      f(*static_cast<const errors::InternalUnexpected*>(payload));
      return;
    case 4:
      f(*static_cast<const errors::GraphIncomplete*>(payload));
      return;
    case 5:
      f(*static_cast<const errors::LockFailed*>(payload));
      return;
    case 6:
      f(*static_cast<const errors::UnknownNodeType*>(payload));
      return;
    case 7:
      f(*static_cast<const errors::InvalidSlotIdx*>(payload));
      return;
    case 8:
      f(*static_cast<const errors::FileNotFound*>(payload));
      return;
    case 9:
      f(*static_cast<const errors::IndexOutOfBounds*>(payload));
      return;
    case 10:
      f(*static_cast<const errors::UnknownLanguageCode*>(payload));
      return;
    case 11:
      f(*static_cast<const errors::UnknownCountryCode*>(payload));
      return;
    case 12:
      f(*static_cast<const errors::UnsupportedColorFormat*>(payload));
      return;
    case 13:
      f(*static_cast<const errors::IoFailed*>(payload));
      return;
    case 14:
      f(*static_cast<const errors::UnsupportedPlatform*>(payload));
      return;
    case 15:
      f(*static_cast<const errors::StringIsNotURL*>(payload));
      return;
    case 16:
      f(*static_cast<const errors::NetworkRequestFailed*>(payload));
      return;
    case 17:
      f(*static_cast<const errors::ImageNodeMissingInput*>(payload));
      return;
    case 18:
      f(*static_cast<const errors::UnexpectedPixelType*>(payload));
      return;
    case 19:
      f(*static_cast<const errors::RenderPlanCouldNotFindStepToExecute*>(payload));
      return;
    case 20:
      f(*static_cast<const errors::UnexpectedStepResultType*>(payload));
      return;
    case 21:
      f(*static_cast<const errors::StreamHadMultipleDependencies*>(payload));
      return;
    case 22:
      f(*static_cast<const errors::CouldNotUnwrapSharedValue*>(payload));
      return;
    case 23:
      f(*static_cast<const errors::ImageNodeExpectedExclusiveTextureAccess*>(payload));
      return;
    case 24:
      f(*static_cast<const errors::MatrixNotInvertible*>(payload));
      return;
    case 25:
      f(*static_cast<const errors::ImageRecipeStepMissingInput*>(payload));
      return;
    case 26:
      f(*static_cast<const errors::ImageRecipeStepCantWriteToOutputType*>(payload));
      return;
    case 27:
      f(*static_cast<const errors::ImageRecipeTextureAlreadyWritable*>(payload));
      return;
    case 28:
      f(*static_cast<const errors::ImageRecipeTextureDoesNotHaveExclusiveOwnership*>(payload));
      return;
    case 29:
      f(*static_cast<const errors::PngCantCreateWithColorProfile*>(payload));
      return;
    case 30:
      f(*static_cast<const errors::FileOpenFailed*>(payload));
      return;
    case 31:
      f(*static_cast<const errors::UnsupportedImageFileType*>(payload));
      return;
    case 32:
      f(*static_cast<const errors::UnsupportedColorType*>(payload));
      return;
    case 33:
      f(*static_cast<const errors::UnexpectedBitDepth*>(payload));
      return;
    case 34:
      f(*static_cast<const errors::ICCProfileCorrupted*>(payload));
      return;
    case 35:
      f(*static_cast<const errors::ICCProfileFailedToParseAscii*>(payload));
      return;
    case 36:
      f(*static_cast<const errors::ICCProfileUnexpectedDataType*>(payload));
      return;
    case 37:
      f(*static_cast<const errors::ICCProfileFailedToParseUnicode*>(payload));
      return;
    case 38:
      f(*static_cast<const errors::ICCProfileUnexpectedType*>(payload));
      return;
    case 39:
      f(*static_cast<const errors::ICCProfileNoTRC*>(payload));
      return;
    case 40:
      f(*static_cast<const errors::UnknownColorSpace*>(payload));
      return;
    case 41:
      f(*static_cast<const errors::UnknownProfileConnectionColorSpace*>(payload));
      return;
    case 42:
      f(*static_cast<const errors::ICCUnexpectedParametricCurveType*>(payload));
      return;
    case 43:
      f(*static_cast<const errors::PngCannotLoadData*>(payload));
      return;
    case 44:
      f(*static_cast<const errors::GpuNoAdapterFound*>(payload));
      return;
    case 45:
      f(*static_cast<const errors::GpuFailedToMakeSurface*>(payload));
      return;
    case 46:
      f(*static_cast<const errors::GpuNoDeviceFound*>(payload));
      return;
    case 47:
      f(*static_cast<const errors::ImageRecipeMorphologicalDimensionInvalid*>(payload));
      return;
    case 48:
      f(*static_cast<const errors::FfmpegCommandFailed*>(payload));
      return;
    case 49:
      f(*static_cast<const errors::ImageMagickCommandFailed*>(payload));
      return;
    case 50:
      f(*static_cast<const errors::PythonCommandFailed*>(payload));
      return;
    case 51:
      f(*static_cast<const errors::MovieRecipeTimeOutOfRange*>(payload));
      return;
    case 52:
      f(*static_cast<const errors::HostValueUnexpectedType*>(payload));
      return;
    case 53:
      f(*static_cast<const errors::HostElementNotFoundOrWrongType*>(payload));
      return;
    case 54:
      f(*static_cast<const errors::GpuSurfaceCreationFailed*>(payload));
      return;
    case 55:
      f(*static_cast<const errors::GpuSurfaceDoesNotHaveTexture*>(payload));
      return;
    case 56:
      f(*static_cast<const errors::NullPointer*>(payload));
      return;
    case 57:
      f(*static_cast<const errors::UserInputError*>(payload));
      return;
    case 58:
      f(*static_cast<const errors::JsonParsingFailed*>(payload));
      return;
    case 59:
      f(*static_cast<const errors::HostScriptError*>(payload));
      return;
    case 60:
      f(*static_cast<const errors::StreamMapExclusiveAccessFailed*>(payload));
      return;
    case 61:
      f(*static_cast<const errors::StreamEmpty*>(payload));
      return;
    case 62:
      f(*static_cast<const errors::UnsupportedExtension*>(payload));
      return;
    case 63:
      f(*static_cast<const errors::InvalidRegex*>(payload));
      return;
    case 64:
      f(*static_cast<const errors::UnzipFailure*>(payload));
      return;
    case 65:
      f(*static_cast<const errors::InvalidURL*>(payload));
      return;
    case 66:
      f(*static_cast<const errors::DivideByZero*>(payload));
      return;
    case 67:
      f(*static_cast<const errors::GpuRenderingRequired*>(payload));
      return;
    case 68:
      f(*static_cast<const errors::UnsupportedTextureFormat*>(payload));
      return;
    case 69:
      f(*static_cast<const errors::TemplateFailed*>(payload));
      return;
    case 70:
      f(*static_cast<const errors::RequiresManagedColorSpace*>(payload));
      return;
    case 71:
      f(*static_cast<const errors::CategoryOutOfBounds*>(payload));
      return;
    case 72:
      f(*static_cast<const errors::InvalidInput*>(payload));
      return;
    case 73:
      f(*static_cast<const errors::CubeFileCorrupted*>(payload));
      return;
    case 74:
      f(*static_cast<const errors::ICCProfileNotSupported*>(payload));
      return;
    case 75:
      f(*static_cast<const errors::ICCProfileCannotBeMadeLinear*>(payload));
      return;
    case 76:
      f(*static_cast<const errors::JPEGDecodeFailed*>(payload));
      return;
    case 77:
      f(*static_cast<const errors::OptimizationFailed*>(payload));
      return;
    case 78:
      f(*static_cast<const errors::Cancelled*>(payload));
      return;
    case 79:
      f(*static_cast<const errors::UnknownTypeDefinition*>(payload));
      return;
    case 80:
      f(*static_cast<const errors::CannotMakeRGBtoXYZMatrix*>(payload));
      return;
    case 81:
      f(*static_cast<const errors::OkLabCannotBeUsed*>(payload));
      return;
    case 82:
      f(*static_cast<const errors::XYZCannotBeUsed*>(payload));
      return;
    case 83:
      f(*static_cast<const errors::LMSCannotBeUsed*>(payload));
      return;
    case 84:
      f(*static_cast<const errors::FfiError*>(payload));
      return;
    case 85:
      f(*static_cast<const errors::WgslParseError*>(payload));
      return;
    case 86:
      f(*static_cast<const errors::WgslValidationError*>(payload));
      return;
    case 87:
      f(*static_cast<const errors::HandwritingFontMissingCharacter*>(payload));
      return;
    case 88:
      f(*static_cast<const errors::FontParsingFailed*>(payload));
      return;
    case 89:
      f(*static_cast<const errors::FontCharacterNotFound*>(payload));
      return;
    case 90:
      f(*static_cast<const errors::FontGlyphNotFound*>(payload));
      return;
    case 91:
      f(*static_cast<const errors::FontAxisNotFound*>(payload));
      return;
    case 92:
      f(*static_cast<const errors::FontAxisValueOutOfRange*>(payload));
      return;
    case 93:
      f(*static_cast<const errors::TextureTooLarge*>(payload));
      return;
    case 94:
      f(*static_cast<const errors::BufferTooLarge*>(payload));
      return;
    case 95:
      f(*static_cast<const errors::PngWriteFailure*>(payload));
      return;
    case 96:
      f(*static_cast<const errors::DictionaryUnexpectedType*>(payload));
      return;
    case 97:
      f(*static_cast<const errors::DictionaryKeyNotFound*>(payload));
      return;
    case 98:
      f(*static_cast<const errors::ExpectingGeneratorStepTransform*>(payload));
      return;
    case 99:
      f(*static_cast<const errors::GeneratorHasNoSize*>(payload));
      return;
    case 100:
      f(*static_cast<const errors::GeneratorEncounteredTransformVariantStep*>(payload));
      return;
    case 101:
      f(*static_cast<const errors::BlendCouldNotComputeSize*>(payload));
      return;
    case 102:
      f(*static_cast<const errors::CurveNotInvertible*>(payload));
      return;
    case 103:
      f(*static_cast<const errors::CurveNotRasterizable*>(payload));
      return;
    case 104:
      f(*static_cast<const errors::CurveNotMonotonic*>(payload));
      return;
    case 105:
      f(*static_cast<const errors::GraphNotFound*>(payload));
      return;
    case 106:
      f(*static_cast<const errors::NullInputFound*>(payload));
      return;
    case 107:
      f(*static_cast<const errors::CannotExportCMYK*>(payload));
      return;
    case 108:
      f(*static_cast<const errors::UnsupportedICCColorProfileType*>(payload));
      return;
    case 109:
      f(*static_cast<const errors::Timeout*>(payload));
      return;
    case 110:
      f(*static_cast<const errors::RemoteExecutionRequired*>(payload));
      return;
    case 111:
      f(*static_cast<const errors::RemoteExecutionFailure*>(payload));
      return;
    case 112:
      f(*static_cast<const errors::ImageRecipeCustomShaderForbiddenFunction*>(payload));
      return;
    case 113:
      f(*static_cast<const errors::OpDoesNotSupportCPUEvaluation*>(payload));
      return;
    case 114:
      f(*static_cast<const errors::DrawingAttemptOnNonPainter*>(payload));
      return;
    case 115:
      f(*static_cast<const errors::BrushRenderStyleNotSet*>(payload));
      return;
    case 116:
      f(*static_cast<const errors::OpfsNotAvailable*>(payload));
      return;
  }
}

template <class V>
Error copy_of(const V& v) {
  return Error(V(v));
}

std::string Error::message() const {
  std::string out;
  with_payload(position_, payload_.get(), Display{out});
  return out;
}

std::string Error::debug() const {
  std::string out;
  with_payload(position_, payload_.get(), Debug{out});
  return out;
}

Error Error::clone() const {
  std::optional<Error> copy;
  with_payload(position_, payload_.get(), [&copy](const auto& v) { copy.emplace(copy_of(v)); });
  return std::move(*copy);
}

}  // namespace zanbrel
