// The pieces most pass shaders stand on: tile records and their lookups, the input/output
// bindings of per-pixel passes, and the frame of passes that read their input elsewhere.
#include "image_recipe/src/source/template_texts.hpp"

namespace zanbrel::wgsl_templates {

// Tile is 32 bytes. TilesUniform is a 16-byte header, 64 tiles, then a 48-byte matrix, so no more
// than 64 tiles fit, and every lookup clamps tile_count to 64 so that it never indexes past the
// array. tile_texture_load maps an image position to position - origin + texture_start on the
// tile's layer. For example, a tile at origin (256, 0) with start (0, 128) maps image (300, 10) to
// texel (44, 138). output_texel_position runs the inverse on the given layer, and a miss gives
// (I32_MAX, I32_MAX), which fails every later tile test. viewport_quad needs a draw of 6 vertices.
const std::string_view tiled_texture =
    R"wgsl({# Macros only: importing this template emits nothing. #}
{% macro tile_structs() -%}
struct Tile {
    origin_x: i32,
    origin_y: i32,
    width: i32,
    height: i32,
    layer: u32,
    texture_start_x: u32,
    texture_start_y: u32,
    _pad0: u32,
}

struct TilesUniform {
    tile_count: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
    tiles: array<Tile, 64>,
    screen_to_texture_transform: mat3x3<f32>,
}
{%- endmacro tile_structs %}

{# A one-layer atlas is bound as a plain 2-D texture: OpenGL ES cannot bind it to an array slot. #}
{% macro bindings(name, group, is_array) -%}
{% if is_array -%}
@group({{ group }}) @binding(0) var {{ name }}: texture_2d_array<f32>;
{%- else -%}
@group({{ group }}) @binding(0) var {{ name }}: texture_2d<f32>;
{%- endif %}
@group({{ group }}) @binding(1) var<uniform> {{ name }}_tiles: TilesUniform;
{%- endmacro bindings %}

{% macro loader(name, is_array) -%}
fn load{{ name | capitalize }}(pos: vec2<i32>, layer: i32) -> vec4<f32> {
{%- if is_array %}
    return textureLoad({{ name }}, pos, layer, 0);
{%- else %}
    return textureLoad({{ name }}, pos, 0);
{%- endif %}
}
{%- endmacro loader %}

{# Position in the texture's origin coordinates; the first tile holding it wins. #}
{% macro tile_texture_load(name) -%}
fn textureLoad{{ name | capitalize }}(position: vec2<i32>) -> vec4<f32> {
    let count = min({{ name }}_tiles.tile_count, 64u);
    for (var i: u32 = 0u; i < count; i = i + 1u) {
        let tile = {{ name }}_tiles.tiles[i];
        if (position.x >= tile.origin_x && position.x < tile.origin_x + tile.width &&
            position.y >= tile.origin_y && position.y < tile.origin_y + tile.height) {
            let start = vec2<i32>(i32(tile.texture_start_x), i32(tile.texture_start_y));
            return load{{ name | capitalize }}(position - vec2<i32>(tile.origin_x, tile.origin_y) + start, i32(tile.layer));
        }
    }
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}
{%- endmacro tile_texture_load %}

{# The output texel's image position through "output_tiles", for passes that draw every tile. #}
{% macro output_texel_position() -%}
const I32_MAX: i32 = 0x7fffffff;

// The image position of an output texel; texels in gaps of the atlas map far outside every tile.
fn origin_position_for_output_position(input: vec3<u32>) -> vec2<i32> {
    let p = vec2<i32>(i32(input.x), i32(input.y));
    let count = min(output_tiles.tile_count, 64u);
    for (var i: u32 = 0u; i < count; i = i + 1u) {
        let tile = output_tiles.tiles[i];
        let start = vec2<i32>(i32(tile.texture_start_x), i32(tile.texture_start_y));
        if (tile.layer == input.z && p.x >= start.x && p.x < start.x + tile.width &&
            p.y >= start.y && p.y < start.y + tile.height) {
            return p - start + vec2<i32>(tile.origin_x, tile.origin_y);
        }
    }
    return vec2<i32>(I32_MAX, I32_MAX);
}
{%- endmacro output_texel_position %}

{# Two triangles covering the viewport, which the passes set on the tiles they draw. #}
{% macro viewport_quad() -%}
@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 6>(
        vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(-1.0, 1.0),
        vec2<f32>(-1.0, 1.0), vec2<f32>(1.0, -1.0), vec2<f32>(1.0, 1.0));
    return vec4<f32>(corners[vertex_index], 0.0, 1.0);
}
{%- endmacro viewport_quad %}
)wgsl";

// Group 0 is the input atlas and its tiles. Group 1 is the output: compute binds a write-only
// storage array of output_texture_format plus output_tiles, while render binds output_tiles and
// output_layer. The render path draws one layer per pass, so a fragment learns its layer only from
// output_layer. The tile structs and the bindings are emitted before shader_body, so derived
// templates can call loadInput and textureLoadInput.
const std::string_view input_textures = R"wgsl({% import "shared/tiled_texture.wgsl" as tiled -%}
{{ tiled::tile_structs() }}

{{ tiled::bindings(name="input", group=0, is_array=input_is_array) }}

{{ tiled::loader(name="input", is_array=input_is_array) }}

{% if use_compute -%}
@group(1) @binding(0) var output_texture: texture_storage_2d_array<{{ output_texture_format }}, write>;
@group(1) @binding(1) var<uniform> output_tiles: TilesUniform;
{%- else -%}
@group(1) @binding(0) var<uniform> output_tiles: TilesUniform;
@group(1) @binding(1) var<uniform> output_layer: u32;
{%- endif %}

{{ tiled::tile_texture_load(name="input") }}
{% block shader_body %}{% endblock shader_body %}
)wgsl";

// For each output texel, the image position of the texel centre (+0.5) goes through the forward
// matrix into working space, and the content block's transform_tex_value returns the colour.
// sample() goes back through the inverse matrix, then through
// input_tiles.screen_to_texture_transform, and blends the four neighbours through
// textureLoadInput. For example, d = (10.5, 3.5) gives q = (10, 3) and f = 0, so it returns
// exactly the texel at (10, 3). d = (11.0, 3.5) gives half of that texel and half of (11, 3). Both
// matrices are read in each entry point, so group 2 stays in the layout.
const std::string_view variant_modifier_base = R"wgsl({% extends "shared/input_textures.wgsl" %}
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
)wgsl";

}  // namespace zanbrel::wgsl_templates
