// Snippets that show a caller the function they write, with their input declarations in front
// and their helpers after it. Nothing renders them into a pass; they must still parse.
#include "image_recipe/src/source/template_texts.hpp"

namespace zanbrel::wgsl_templates {

// Fill snippet: ui_inputs come first, the caller's body sits between the Content marks, then
// helpers between the Helpers marks.
const std::string_view ui_fill_custom = R"wgsl({{ ui_inputs }}
fn render_fill(canvas_position: vec2<f32>) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: Helpers
{{ helpers }}
// ENDMARK: Helpers
)wgsl";

// Brush snippet: the body sees the stroke state as parameters, from line position and pressure to
// distance along the path.
const std::string_view ui_brush_custom = R"wgsl({{ ui_inputs }}
fn render_brush(line_position: vec2<f32>, pressure: f32, azimuth_angle: f32, altitude_angle: f32, time: f32,
                velocity: f32, direction: vec2<f32>, canvas_position: vec2<f32>, distance_along_path: f32) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: Helpers
{{ helpers }}
// ENDMARK: Helpers
)wgsl";

// Point-effect snippet; the trailing sample stub returns transparent black so a body that calls
// sample still parses.
const std::string_view ui_point_effect_shader = R"wgsl({{ ui_inputs }}
fn render_point_effect(position: vec2<f32>, distance_from_center: f32) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: HELPERS
{{ helpers }}
// ENDMARK: Helpers

fn sample(position: vec2<f32>) -> vec4<f32> {
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}
)wgsl";

// Displacement snippet with the same sample stub after the helpers, and a body that returns a
// colour for a position.
const std::string_view ui_spacial_displacement_shader = R"wgsl({{ ui_inputs }}
fn render(position: vec2<f32>) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: HELPERS
{{ helpers }}
// ENDMARK: Helpers

fn sample(position: vec2<f32>) -> vec4<f32> {
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}
)wgsl";

// Colour-transform snippet: the body maps the input colour to the output colour.
const std::string_view ui_color_transformer_shader = R"wgsl({{ ui_inputs }}
fn transform_color(input: vec4<f32>) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: Helpers
{{ helpers }}
// ENDMARK: Helpers
)wgsl";

// Freeform snippet with the same render_freeform signature as the freeform pass.
const std::string_view ui_freeform = R"wgsl({{ ui_inputs }}
fn render_freeform(canvas_position: vec2<f32>) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: Helpers
{{ helpers }}
// ENDMARK: Helpers
)wgsl";

}  // namespace zanbrel::wgsl_templates
