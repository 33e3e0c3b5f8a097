{% extends "shared/input_textures.wgsl" %}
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
