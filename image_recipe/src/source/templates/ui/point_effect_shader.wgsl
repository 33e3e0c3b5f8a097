{{ ui_inputs }}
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
