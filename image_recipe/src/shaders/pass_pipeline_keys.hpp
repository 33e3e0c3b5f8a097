// The parameters that name each pass family's pipelines in the context's pipeline caches. Two
// values needing the same pipeline give the same key; values needing different pipelines give
// different keys. Keys built over caller WGSL carry a 64-bit content digest instead of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/src/format.hpp"
#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"
#include "image_recipe/src/shaders/pixel_transformation_params.hpp"
#include "kit/src/pipeline_cache.hpp"

namespace zanbrel {

// A pipeline named by a whole text: a shader source, or a key the pass spells out itself.
struct IncludeWGSLKeyable final : PipelineCacheKeyable {
  std::string text;
  explicit IncludeWGSLKeyable(std::string key_text) : text(std::move(key_text)) {}
  std::string pipeline_cache_key() const override { return text; }
};

// Shared shape of the two caller-written position-changing effects.
struct EffectShaderParams {
  std::string transform_content;
  std::string helper_content;
  std::vector<CustomShaderPipelineInput> pipeline_inputs;
  PixelTransformationParams pixel;
  bool input_is_array = false;

  // SipHash-1-3 (zero key) of transform_content, helper_content and the inputs (their count, then
  // each name and declaration).
  uint64_t content_digest() const;
};

// "point_effect_shader_{pixel part}_{digest}_inarr_{true|false}"; centre and radius are
// uniforms and never part of the key.
struct PointEffectShaderParams final : EffectShaderParams, PipelineCacheKeyable {
  std::string pipeline_cache_key() const override;
};

// "spacial_displacement_shader_{pixel part}_{digest}_inarr_{true|false}".
struct SpacialDisplacementShaderParams final : EffectShaderParams, PipelineCacheKeyable {
  std::string pipeline_cache_key() const override;
};

// One caller snippet of the painter: a fill or a brush.
struct PainterShaderParamsPart {
  std::string function_body;
  std::string helpers;
  std::vector<CustomShaderPipelineInput> declarations;
};

enum class PainterShapeKind : uint8_t { Elliptical = 0, Path = 1 };
enum class PainterRenderMode : uint8_t { Draw = 0, Erase = 1 };

// "painter_{digest}" over the shape kind, fill and brush (presence, then body, helpers and
// declarations), the sample-shading flag (one byte), the output format and the render mode.
struct PainterShaderParams final : PipelineCacheKeyable {
  PainterShapeKind shape_kind = PainterShapeKind::Path;
  std::optional<PainterShaderParamsPart> fill;
  std::optional<PainterShaderParamsPart> brush;
  bool supports_sample_shading = false;
  TextureFormat output_format = TextureFormat::RGBA16Float;
  PainterRenderMode render_mode = PainterRenderMode::Draw;

  std::string pipeline_cache_key() const override;
};

// "freeform_{digest}" over the body, the helpers and the inputs (count, names, declarations).
struct FreeformShaderParams final : PipelineCacheKeyable {
  std::string function_body;
  std::string helpers;
  std::vector<CustomShaderPipelineInput> inputs;

  std::string pipeline_cache_key() const override;
};

// "convolution_{pixel part}_{include_alpha}_inarr_{input_is_array}"; the kernel is a texture and
// never part of the key.
struct ConvolutionShaderParams final : PipelineCacheKeyable {
  PixelTransformationParams pixel;
  bool include_alpha = false;
  bool input_is_array = false;

  std::string pipeline_cache_key() const override;
};

// "morphological_{max|min}_{horizontal|vertical}_{pixel part}_inarr_{input_is_array}".
struct MorphologicalPassShaderParams final : PipelineCacheKeyable {
  bool is_max = false;
  PixelTransformationParams pixel;
  bool horizontal_pass = true;
  bool input_is_array = false;

  std::string pipeline_cache_key() const override;
};

enum class BlendMode : uint8_t { Add = 0, Subtract, Max, Min, Multiply, Alpha, Stencil };
// "Add", "Subtract", ...: the name keys show.
std::string_view blend_mode_name(BlendMode mode);
// "add", "subtract", ...: the value "blend.wgsl" chooses its colour rule by.
std::string_view blend_mode_template_name(BlendMode mode);

// "blend_{Mode}_{pixel part}_bg_{background_is_array}_fg_{foreground_is_array}".
struct BlendShaderParams final : PipelineCacheKeyable {
  PixelTransformationParams pixel;
  bool background_is_array = false;
  bool foreground_is_array = false;
  BlendMode mode = BlendMode::Alpha;

  std::string pipeline_cache_key() const override;
};

// The seven changes, each the EXIF orientation minus 2.
enum class OrientationChange : uint8_t {
  FlipHorizontal = 0,
  Rotate180,
  FlipVertical,
  Transpose,
  Rotate90Clockwise,
  Traverse,
  Rotate90CounterClockwise,
};
// "flip_horizontal", "rotate_180", ...: the value "modify_orientation.wgsl" chooses its mapping by.
std::string_view orientation_change_template_name(OrientationChange change);

// "modify_orientation_{render|compute}_{format}_{change}_inarr_{input_is_array}": the path comes
// before the format here.
struct ModifyOrientationShaderParams final : PipelineCacheKeyable {
  bool use_compute = false;
  bool input_is_array = false;
  TextureFormat output_texture_format = TextureFormat::RGBA8Unorm;
  OrientationChange orientation_change = OrientationChange::FlipHorizontal;

  std::string pipeline_cache_key() const override;
};

// "blit_{target format's name}_inarr_{input_is_array}", held as an IncludeWGSLKeyable.
IncludeWGSLKeyable blit_pipeline_key(gpu::TextureFormat target_format, bool input_is_array);

}  // namespace zanbrel
