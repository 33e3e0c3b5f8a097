{# Bilinear read at a screen point: the first tile holding the point's integer corner supplies
   all four texels, clamped to that tile, so a read never mixes in another tile's or a gap's
   texels. #}
{% macro sampler(name) -%}
fn sample_{{ name }}(coords: vec2<f32>) -> vec4<f32> {
    let t = ({{ name }}_tiles.screen_to_texture_transform * vec3<f32>(coords, 1.0)).xy;
    let p0 = vec2<i32>(floor(t));
    let f = fract(t);
    let count = min({{ name }}_tiles.tile_count, 64u);
    for (var i: u32 = 0u; i < count; i = i + 1u) {
        let tile = {{ name }}_tiles.tiles[i];
        let lo = vec2<i32>(tile.origin_x, tile.origin_y);
        let hi = lo + vec2<i32>(tile.width, tile.height) - vec2<i32>(1, 1);
        if (all(p0 >= lo) && all(p0 <= hi)) {
            let base = vec2<i32>(i32(tile.texture_start_x), i32(tile.texture_start_y)) - lo;
            let layer = i32(tile.layer);
            let c00 = load{{ name | capitalize }}(clamp(p0, lo, hi) + base, layer);
            let c10 = load{{ name | capitalize }}(clamp(p0 + vec2<i32>(1, 0), lo, hi) + base, layer);
            let c01 = load{{ name | capitalize }}(clamp(p0 + vec2<i32>(0, 1), lo, hi) + base, layer);
            let c11 = load{{ name | capitalize }}(clamp(p0 + vec2<i32>(1, 1), lo, hi) + base, layer);
            return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
        }
    }
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}
{%- endmacro sampler %}

#include "include/loader_macro.wgsl"

#include "include/tile_structs.wgsl"

{% if background_is_array -%}
@group(0) @binding(0) var background: texture_2d_array<f32>;
{%- else -%}
@group(0) @binding(0) var background: texture_2d<f32>;
{%- endif %}
@group(0) @binding(1) var<uniform> background_tiles: TilesUniform;
@group(1) @binding(0) var<uniform> output_tiles: TilesUniform;
@group(1) @binding(1) var<uniform> output_layer: u32;
{% if foreground_is_array -%}
@group(2) @binding(0) var foreground: texture_2d_array<f32>;
{%- else -%}
@group(2) @binding(0) var foreground: texture_2d<f32>;
{%- endif %}
@group(2) @binding(1) var<uniform> foreground_tiles: TilesUniform;

{{ self::loader(name="background", is_array=background_is_array) }}

{{ self::loader(name="foreground", is_array=foreground_is_array) }}

const I32_MAX: i32 = 0x7fffffff;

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

{{ self::sampler(name="background") }}

{{ self::sampler(name="foreground") }}

#include "include/viewport_quad.wgsl"

@fragment
fn fs_main(@builtin(position) frag_coord: vec4<f32>) -> @location(0) vec4<f32> {
    let q = vec3<u32>(u32(frag_coord.x), u32(frag_coord.y), output_layer);
    // The pixel's integer corner, with no half-pixel offset.
    let g = vec2<f32>(origin_position_for_output_position(q));
    let bg = sample_background(g);
    let fg = sample_foreground(g);
{%- if mode == "stencil" %}
    return vec4<f32>(bg.r, bg.g, bg.b, fg.a * bg.a);
{%- else %}
    return composite_blend(fg, bg);
{%- endif %}
}
{% if mode != "stencil" %}
// Source-over compositing of straight-alpha colours, with the mode's colour where both inputs
// are present.
fn composite_blend(foreground_rgba: vec4<f32>, background_rgba: vec4<f32>) -> vec4<f32> {
    if (foreground_rgba.a <= 0.0) {
        return background_rgba;
    }
    if (background_rgba.a <= 0.0) {
        return foreground_rgba;
    }
    let blended = apply_blend(foreground_rgba.rgb, background_rgba.rgb);
    let fa = foreground_rgba.a;
    let ba = background_rgba.a;
    let a = fa + ba * (1.0 - fa);
    if (a <= 0.0) {
        return vec4<f32>(0.0, 0.0, 0.0, 0.0);
    }
    let rgb = (foreground_rgba.rgb * fa * (1.0 - ba) + background_rgba.rgb * ba * (1.0 - fa) + blended * fa * ba) / a;
    return vec4<f32>(rgb, a);
}

fn apply_blend(foreground_rgb: vec3<f32>, background_rgb: vec3<f32>) -> vec3<f32> {
{%- if mode == "add" %}
    return foreground_rgb + background_rgb;
{%- elif mode == "subtract" %}
    return foreground_rgb - background_rgb;
{%- elif mode == "max" %}
    return max(foreground_rgb, background_rgb);
{%- elif mode == "min" %}
    return min(foreground_rgb, background_rgb);
{%- elif mode == "multiply" %}
    return foreground_rgb * background_rgb;
{%- else %}
    return foreground_rgb;
{%- endif %}
}
{% endif -%}
