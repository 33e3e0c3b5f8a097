{% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
struct Uniforms {
    kernel_width: u32,
    kernel_height: u32,
    padding_1: u32,
    padding_2: u32,
}

@group(3) @binding(0) var<uniform> uniforms: Uniforms;
@group(3) @binding(1) var kernel_texture: texture_2d<f32>;
{% endblock inputs %}
{% block content %}    return perform_convolution(position);{% endblock content %}
{% block helpers %}
// The kernel is not flipped: the weight at (x, y) multiplies the sample at offset
// (x - conv_dim_x, y - conv_dim_y). Even sizes leave their last column or row unused.
fn perform_convolution(pos: vec2<f32>) -> vec4<f32> {
    let w = i32(uniforms.kernel_width);
    let h = i32(uniforms.kernel_height);
    let conv_dim_x = (w - 1) / 2;
    let conv_dim_y = (h - 1) / 2;
    var sum = vec4<f32>(0.0, 0.0, 0.0, 0.0);
{%- if not include_alpha %}
    var center_alpha: f32 = 0.0;
{%- endif %}
    for (var row: i32 = -conv_dim_y; row <= conv_dim_y; row = row + 1) {
        for (var col: i32 = -conv_dim_x; col <= conv_dim_x; col = col + 1) {
            let rgba = sample(pos + vec2<f32>(f32(col), f32(row)));
            let weight = textureLoad(kernel_texture, vec2<i32>(col + conv_dim_x, row + conv_dim_y), 0).r;
            sum = sum + rgba * weight;
{%- if not include_alpha %}
            if (col == 0 && row == 0) {
                center_alpha = rgba.a;
            }
{%- endif %}
        }
    }
{%- if not include_alpha %}
    sum.a = center_alpha;
{%- endif %}
    return sum;
}
{% endblock helpers %}
