{# Macros only: importing this template emits nothing. #}
{% macro tile_structs() -%}
#include "include/tile_structs.wgsl"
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

#include "include/loader_macro.wgsl"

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
#include "include/viewport_quad.wgsl"
{%- endmacro viewport_quad %}
