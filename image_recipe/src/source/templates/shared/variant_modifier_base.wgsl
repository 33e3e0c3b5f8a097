{% extends "shared/input_textures.wgsl" %}
{% import "shared/tiled_texture.wgsl" as tiled %}
{% block shader_body %}
@group(2) @binding(0) var<uniform> transform_from_screen_to_working_space: mat3x3<f32>;
@group(2) @binding(1) var<uniform> transform_from_working_space_to_screen: mat3x3<f32>;
{% block inputs %}{% endblock inputs %}
{% if not use_compute -%}
struct VertexOutput {
    @builtin(position) position: vec4<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
    var corners = array<vec2<f32>, 6>(
        vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(-1.0, 1.0),
        vec2<f32>(-1.0, 1.0), vec2<f32>(1.0, -1.0), vec2<f32>(1.0, 1.0));
    var out: VertexOutput;
    out.position = vec4<f32>(corners[vertex_index], 0.0, 1.0);
    return out;
}

@fragment
fn fs_main(@builtin(position) frag_coord: vec4<f32>) -> @location(0) vec4<f32> {
    // Read so that automatic layouts always hold groups 0 and 2, whatever the content uses.
    let input_size = textureDimensions(input);
    let input_tile_count = input_tiles.tile_count;
    let to_working = transform_from_screen_to_working_space;
    let to_screen = transform_from_working_space_to_screen;
    // The viewport lies on the tile bounds, so frag_coord.xy is the output texel itself.
    let texel = vec3<u32>(u32(frag_coord.x), u32(frag_coord.y), output_layer);
    let origin = origin_position_for_output_position(texel);
    let coords = (to_working * vec3<f32>(vec2<f32>(origin) + vec2<f32>(0.5, 0.5), 1.0)).xy;
    return transform_tex_value(coords);
}
{%- else -%}
@compute
@workgroup_size(1, 1, 1)
fn compute(@builtin(global_invocation_id) global_invocation_id: vec3u) {
    // Read so that automatic layouts always hold groups 0 and 2, whatever the content uses.
    let input_size = textureDimensions(input);
    let input_tile_count = input_tiles.tile_count;
    let to_working = transform_from_screen_to_working_space;
    let to_screen = transform_from_working_space_to_screen;
    let origin = origin_position_for_output_position(global_invocation_id);
    let coords = (to_working * vec3<f32>(vec2<f32>(origin) + vec2<f32>(0.5, 0.5), 1.0)).xy;
    let result = transform_tex_value(coords);
    textureStore(output_texture, global_invocation_id.xy, i32(global_invocation_id.z), result);
}
{%- endif %}

fn transform_tex_value(position: vec2<f32>) -> vec4<f32> {
{% block content %}{% endblock content %}
}
{% block helpers %}{% endblock helpers %}
{{ tiled::output_texel_position() }}

// Bilinear read of the input at a working-space position; texel n is centred at n + 0.5 and
// positions outside every tile read as transparent black.
fn sample(pixel_in_working_space: vec2<f32>) -> vec4<f32> {
    let screen = transform_from_working_space_to_screen * vec3<f32>(pixel_in_working_space, 1.0);
    let d = (input_tiles.screen_to_texture_transform * screen).xy;
    let q = d - vec2<f32>(0.5, 0.5);
    let i0 = vec2<i32>(floor(q));
    let f = fract(q);
    let s0 = textureLoadInput(i0);
    let s1 = textureLoadInput(i0 + vec2<i32>(1, 0));
    let s2 = textureLoadInput(i0 + vec2<i32>(0, 1));
    let s3 = textureLoadInput(i0 + vec2<i32>(1, 1));
    return mix(mix(s0, s1, f.x), mix(s2, s3, f.x), f.y);
}
{% endblock shader_body %}
