// The text of every WGSL template the engine renders. The texts are built into the program so
// that a shader never depends on files next to the binary.
#pragma once

#include <string_view>

namespace zanbrel::wgsl_templates {

// Tiled-texture macros, the input/output frame of per-pixel passes and the frame of passes that
// read their input at other positions.
extern const std::string_view tiled_texture;
extern const std::string_view input_textures;
extern const std::string_view variant_modifier_base;

// Pass families built on the shared frames.
extern const std::string_view morphological;
extern const std::string_view convolution;
extern const std::string_view modify_orientation;
extern const std::string_view color_transformer;
extern const std::string_view custom_transformer_variant;
extern const std::string_view point_effect_shader;

// Passes that declare their own bindings.
extern const std::string_view freeform;
extern const std::string_view blend;
extern const std::string_view blit;

// Path and ellipse drawing with caller fills and brushes.
extern const std::string_view painter;
extern const std::string_view painter_elliptical;

// Stand-alone snippets showing the function a caller writes, with its inputs and helpers.
extern const std::string_view ui_fill_custom;
extern const std::string_view ui_brush_custom;
extern const std::string_view ui_point_effect_shader;
extern const std::string_view ui_spacial_displacement_shader;
extern const std::string_view ui_color_transformer_shader;
extern const std::string_view ui_freeform;

}  // namespace zanbrel::wgsl_templates
