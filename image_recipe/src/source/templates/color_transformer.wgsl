{% extends "shared/input_textures.wgsl" %}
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
