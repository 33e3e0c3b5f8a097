// Pass families built on the shared frames: morphology, convolution, orientation changes, colour
// chains, and the two caller-written position-changing effects.
#include "image_recipe/src/source/template_texts.hpp"

namespace zanbrel::wgsl_templates {

// Per output pixel, takes the min, or the max when is_max, of each channel over 2*dimension+1
// bilinear samples along one axis, the x axis when horizontal_pass. For dimension 2, offsets -2 to
// 2 give 5 samples; dimension 0 gives the sample itself. A negative dimension runs the loop zero
// times and returns the sentinel. The padding words bring the uniform to 16 bytes. Samples outside
// every input tile read as 0, which enters the min or max like any other value.
const std::string_view morphological = R"wgsl({% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
struct Uniforms {
    dimension: i32,
    padding_1: u32,
    padding_2: u32,
    padding_3: u32,
}

@group(3) @binding(0) var<uniform> uniforms: Uniforms;
{% endblock inputs %}
{% block content %}    return calculate_morphological(position, uniforms.dimension);{% endblock content %}
{% block helpers %}
const INITIAL_COMP: f32 = {% if is_max %}-99999999.0{% else %}99999999.0{% endif %};

fn calculate_morphological(position: vec2<f32>, dimension: i32) -> vec4<f32> {
    var out_r = INITIAL_COMP;
    var out_g = INITIAL_COMP;
    var out_b = INITIAL_COMP;
    var out_a = INITIAL_COMP;
    // An integer offset, never a stepped f32: at the gap sentinel's magnitude adding 1.0 to an
    // f32 changes nothing and the loop would not end.
    for (var offset: i32 = -dimension; offset <= dimension; offset = offset + 1) {
{%- if horizontal_pass %}
        let s = sample(vec2<f32>(position.x + f32(offset), position.y));
{%- else %}
        let s = sample(vec2<f32>(position.x, position.y + f32(offset)));
{%- endif %}
        out_r = {% if is_max %}max{% else %}min{% endif %}(s.r, out_r);
        out_g = {% if is_max %}max{% else %}min{% endif %}(s.g, out_g);
        out_b = {% if is_max %}max{% else %}min{% endif %}(s.b, out_b);
        out_a = {% if is_max %}max{% else %}min{% endif %}(s.a, out_a);
    }
    return vec4<f32>(out_r, out_g, out_b, out_a);
}
{% endblock helpers %}
)wgsl";

// Weights come from the red channel of kernel_texture, read with textureLoad, so no sampler is
// bound. For a 5x3 kernel, conv_dim_x is 2 and conv_dim_y is 1, and texel (col+2, row+1) weights
// the sample at offset (col, row). Without include_alpha, the weighted alpha sum is replaced by
// the centre sample's alpha, so the colour channels are filtered while coverage is kept.
const std::string_view convolution = R"wgsl({% extends "shared/variant_modifier_base.wgsl" %}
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
)wgsl";

// Extends input_textures directly, with no working-space transform; group 2 holds only
// orientation_dims, whose x and y are the width and height that input_coordinate uses. Each output
// texel goes through the output tiles to its image position, then to its source texel, which is
// read through the input tile lookup. For example, with flip_horizontal and width 100, output x 0
// reads input x 99. With rotate_90_clockwise and height 50, output (0, 0) reads input (0, 49).
const std::string_view modify_orientation = R"wgsl({% extends "shared/input_textures.wgsl" %}
{% import "shared/tiled_texture.wgsl" as tiled %}
{% block shader_body %}
struct OrientationDims {
    x: i32,
    y: i32,
    z: i32,
    w: i32,
}

@group(2) @binding(0) var<uniform> orientation_dims: OrientationDims;
{% if use_compute %}
@compute
@workgroup_size(1, 1, 1)
fn compute(@builtin(global_invocation_id) global_invocation_id: vec3u) {
    let out_pos = origin_position_for_output_position(global_invocation_id);
    let in_pos = vec2<i32>(input_coordinate(vec2<u32>(out_pos)));
    textureStore(output_texture, global_invocation_id.xy, i32(global_invocation_id.z), textureLoadInput(in_pos));
}
{% else %}
{{ tiled::viewport_quad() }}

@fragment
fn fs_main(@builtin(position) frag_coord: vec4<f32>) -> @location(0) vec4<f32> {
    let q = vec3<u32>(u32(frag_coord.x), u32(frag_coord.y), output_layer);
    let out_pos = origin_position_for_output_position(q);
    let in_pos = vec2<i32>(input_coordinate(vec2<u32>(out_pos)));
    return textureLoadInput(in_pos);
}
{% endif %}
fn input_coordinate(coord: vec2<u32>) -> vec2<u32> {
    let width = u32(orientation_dims.x);
    let height = u32(orientation_dims.y);
{%- if orientation_change == "flip_horizontal" %}
    return vec2<u32>(width - 1u - coord.x, coord.y);
{%- elif orientation_change == "rotate_180" %}
    return vec2<u32>(width - 1u - coord.x, height - 1u - coord.y);
{%- elif orientation_change == "flip_vertical" %}
    return vec2<u32>(coord.x, height - 1u - coord.y);
{%- elif orientation_change == "transpose" %}
    return vec2<u32>(coord.y, coord.x);
{%- elif orientation_change == "rotate_90_clockwise" %}
    return vec2<u32>(coord.y, height - 1u - coord.x);
{%- elif orientation_change == "traverse" %}
    return vec2<u32>(width - 1u - coord.y, height - 1u - coord.x);
{%- elif orientation_change == "rotate_90_counter_clockwise" %}
    return vec2<u32>(width - 1u - coord.y, coord.x);
{%- endif %}
}

{{ tiled::output_texel_position() }}
{% endblock shader_body %}
)wgsl";

// Each declaration is bound at group 2 with binding equal to its 0-based index. Each transformer
// text becomes the body of its own function, numbered from 1 by loop.index. The functions run in
// list order, so with two transformers the colour goes through pass_1 and then pass_2. Helpers are
// appended at module scope. The colour is read with no resampling: the output texel maps to an
// image position, and the first input tile that holds it supplies the texel. Gap texels map to
// I32_MAX, fall outside every tile and read as transparent black.
const std::string_view color_transformer = R"wgsl({% extends "shared/input_textures.wgsl" %}
{% import "shared/tiled_texture.wgsl" as tiled %}
{% block shader_body %}
{% for declaration in declarations -%}
@group(2) @binding({{ loop.index0 }}) {{ declaration }};
{% endfor -%}
{% if use_compute %}
@compute
@workgroup_size(1, 1, 1)
fn compute(@builtin(global_invocation_id) global_invocation_id: vec3u) {
    let color = color_on_input_for_output_position(global_invocation_id);
    let transformed = transform_tex_value(color);
    textureStore(output_texture, global_invocation_id.xy, global_invocation_id.z, transformed);
}
{% else %}
{{ tiled::viewport_quad() }}

@fragment
fn fs_main(@builtin(position) frag_coord: vec4<f32>) -> @location(0) vec4<f32> {
    // The viewport lies on the tile bounds, so frag_coord.xy is the output texel itself.
    let output_position = vec3<u32>(u32(frag_coord.x), u32(frag_coord.y), output_layer);
    return transform_tex_value(color_on_input_for_output_position(output_position));
}
{% endif %}
fn transform_tex_value(input: vec4<f32>) -> vec4<f32> {
    var color = input;
{%- for transformer in transformers %}
    color = _bc_color_transform_fn_pass_{{ loop.index }}(color);
{%- endfor %}
    return color;
}
{% for transformer in transformers %}
fn _bc_color_transform_fn_pass_{{ loop.index }}(input: vec4<f32>) -> vec4<f32> {
{{ transformer }}
}
{% endfor %}
{{ tiled::output_texel_position() }}

fn input_color_for_origin_position(origin_position: vec2<i32>) -> vec4<f32> {
    let count = min(input_tiles.tile_count, 64u);
    for (var i: u32 = 0u; i < count; i = i + 1u) {
        let tile = input_tiles.tiles[i];
        let origin = vec2<i32>(tile.origin_x, tile.origin_y);
        if (origin_position.x >= origin.x && origin_position.x < origin.x + tile.width &&
            origin_position.y >= origin.y && origin_position.y < origin.y + tile.height) {
            let start = vec2<i32>(i32(tile.texture_start_x), i32(tile.texture_start_y));
            return loadInput(origin_position - origin + start, i32(tile.layer));
        }
    }
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}

fn color_on_input_for_output_position(input: vec3<u32>) -> vec4<f32> {
    return input_color_for_origin_position(origin_position_for_output_position(input));
}
{% for helper in helpers %}
{{ helper }}
{%- endfor %}
{% endblock shader_body %}
)wgsl";

// Caller inputs occupy group 3 from binding 0. Assigning each input to `_` counts as a use, so an
// automatic layout keeps every declared binding even when the caller's code never reads it.
// transform_content becomes the body of transform_tex_value(position) and must return a vec4<f32>.
// helper_content is placed at module scope. The MARK lines bracket the caller's text in the
// rendered source.
const std::string_view custom_transformer_variant =
    R"wgsl({% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
{%- for input in pipeline_inputs %}
@group(3) @binding({{ loop.index0 }}) {{ input.declaration }};
{%- endfor %}
{% endblock inputs %}
{% block content %}
{%- for input in pipeline_inputs %}
    _ = {{ input.name }};
{%- endfor %}
// MARK: CONTENT
{{ transform_content }}
/// ENDMARK: CONTENT
{% endblock content %}
{% block helpers %}
// MARK: HELPERS
{{ helper_content }}
// ENDMARK: HELPERS
{% endblock helpers %}
)wgsl";

// Bindings 0 and 1 of group 3 are fixed, so caller inputs start at binding 2. The distance is
// compared as a square, so the square root is taken only inside the radius. Outside the radius the
// pixel is sampled unchanged. For a centre of (10, 10), a radius of 5 and a position of (13, 14),
// delta is (-3, -4) and dist_sq is 25. That is not above 25, so the caller's body runs with
// distance_from_center 5. With radius 0, only the exact centre is affected.
const std::string_view point_effect_shader =
    R"wgsl({% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
@group(3) @binding(0) var<uniform> effect_center_point: vec2<f32>;
@group(3) @binding(1) var<uniform> effect_radius: f32;
{%- for input in pipeline_inputs %}
@group(3) @binding({{ loop.index0 + 2 }}) {{ input.declaration }};
{%- endfor %}
{% endblock inputs %}
{% block content %}
{%- for input in pipeline_inputs %}
    _ = {{ input.name }};
{%- endfor %}
    let delta = effect_center_point - position;
    let dist_sq = dot(delta, delta);
    if (dist_sq > effect_radius * effect_radius) {
        return sample(position);
    }
    return execute_point_effect(position, sqrt(dist_sq));
{% endblock content %}
{% block helpers %}
fn execute_point_effect(position: vec2<f32>, distance_from_center: f32) -> vec4<f32> {
// MARK: CONTENT
{{ transform_content }}
/// ENDMARK: CONTENT
}

// MARK: HELPERS
{{ helper_content }}
// ENDMARK: HELPERS
{% endblock helpers %}
)wgsl";

}  // namespace zanbrel::wgsl_templates
