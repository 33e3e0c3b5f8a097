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
#include "include/texel_centres.wgsl"

fn conv_weight(col: i32, row: i32, window: vec2<i32>) -> f32 {
    return textureLoad(kernel_texture, vec2<i32>(col, row) + window, 0).r;
}

// The kernel is not flipped: the weight at (x, y) multiplies the sample at offset
// (x - conv_dim_x, y - conv_dim_y). Even sizes leave their last column or row unused.
//
// When both transforms shift by whole pixels and the pixel is a centre, every tap lands exactly
// on a texel centre (all the sums involved are exact), where the bilinear reading is that texel:
// one load per tap instead of four, and none of the tile searches when the whole window lies in
// the first tile.
fn perform_convolution(pos: vec2<f32>) -> vec4<f32> {
    let w = i32(uniforms.kernel_width);
    let h = i32(uniforms.kernel_height);
    let conv_dim_x = (w - 1) / 2;
    let conv_dim_y = (h - 1) / 2;
    let window = vec2<i32>(conv_dim_x, conv_dim_y);
    var sum = vec4<f32>(0.0, 0.0, 0.0, 0.0);
{%- if not include_alpha %}
    var center_alpha: f32 = 0.0;
{%- endif %}
    let screen = transform_from_working_space_to_screen * vec3<f32>(pos, 1.0);
    let centre = (input_tiles.screen_to_texture_transform * screen).xy;
    let on_texels = is_whole_pixel_shift(transform_from_working_space_to_screen) &&
        is_whole_pixel_shift(input_tiles.screen_to_texture_transform) &&
        is_pixel_centre(pos) && is_pixel_centre(centre);
    let texel = vec2<i32>(floor(centre));
    let first = input_tiles.tiles[0];
    let first_origin = vec2<i32>(first.origin_x, first.origin_y);
    let first_end = first_origin + vec2<i32>(first.width, first.height);
    let in_first = input_tiles.tile_count > 0u && all(texel - window >= first_origin) &&
        all(texel + window < first_end);
    if (on_texels && in_first) {
        let base = texel - first_origin + vec2<i32>(i32(first.texture_start_x), i32(first.texture_start_y));
        let layer = i32(first.layer);
        for (var row: i32 = -conv_dim_y; row <= conv_dim_y; row = row + 1) {
            for (var col: i32 = -conv_dim_x; col <= conv_dim_x; col = col + 1) {
                sum = sum + loadInput(base + vec2<i32>(col, row), layer) * conv_weight(col, row, window);
            }
        }
{%- if not include_alpha %}
        center_alpha = loadInput(base, layer).a;
{%- endif %}
    } else if (on_texels) {
        for (var row: i32 = -conv_dim_y; row <= conv_dim_y; row = row + 1) {
            for (var col: i32 = -conv_dim_x; col <= conv_dim_x; col = col + 1) {
                sum = sum + textureLoadInput(texel + vec2<i32>(col, row)) * conv_weight(col, row, window);
            }
        }
{%- if not include_alpha %}
        center_alpha = textureLoadInput(texel).a;
{%- endif %}
    } else {
        for (var row: i32 = -conv_dim_y; row <= conv_dim_y; row = row + 1) {
            for (var col: i32 = -conv_dim_x; col <= conv_dim_x; col = col + 1) {
                sum = sum + sample(pos + vec2<f32>(f32(col), f32(row))) * conv_weight(col, row, window);
            }
        }
{%- if not include_alpha %}
        center_alpha = sample(pos).a;
{%- endif %}
    }
{%- if not include_alpha %}
    sum.a = center_alpha;
{%- endif %}
    return sum;
}
{% endblock helpers %}
