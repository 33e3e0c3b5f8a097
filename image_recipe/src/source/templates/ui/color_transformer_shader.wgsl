{{ ui_inputs }}
fn transform_color(input: vec4<f32>) -> vec4<f32> {
// MARK: Content
{{ function_body }}
// ENDMARK: Content
}

// MARK: Helpers
{{ helpers }}
// ENDMARK: Helpers
