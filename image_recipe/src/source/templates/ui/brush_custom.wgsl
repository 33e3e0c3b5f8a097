{{ ui_inputs }}
fn render_brush(line_position: vec2<f32>, pressure: f32, azimuth_angle: f32, altitude_angle: f32, time: f32,
                velocity: f32, direction: vec2<f32>, canvas_position: vec2<f32>, distance_along_path: f32) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: Helpers
{{ helpers }}
// ENDMARK: Helpers
