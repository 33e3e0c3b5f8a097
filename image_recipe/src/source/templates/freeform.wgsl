// The tile structs let image inputs read their "_tiles" uniforms.
#include "include/tile_structs.wgsl"

@group(0) @binding(0) var<uniform> transform_to_homogeneous_clip_space: mat4x4<f32>;
{% for input in inputs %}
@group(1) @binding({{ loop.index0 }}) {{ input.declaration }};
{%- endfor %}

struct VSIn {
    @location(0) canvas_position: vec2<f32>,
}

struct VSOut {
    @builtin(position) position: vec4<f32>,
    @location(0) canvas_position: vec2<f32>,
}

@vertex
fn vs_main(in: VSIn) -> VSOut {
    var out: VSOut;
    out.position = transform_to_homogeneous_clip_space * vec4<f32>(in.canvas_position, 0.0, 1.0);
    out.canvas_position = in.canvas_position;
    return out;
}

@fragment
fn fs_main(in: VSOut) -> @location(0) vec4<f32> {
    return render_freeform(in.canvas_position);
}

fn render_freeform(canvas_position: vec2<f32>) -> vec4<f32> {
{%- for input in inputs %}
    _ = {{ input.name }};
{%- endfor %}
{{ function_body }}
}

{{ helpers }}
