// Passes that declare all their bindings themselves: compositing two inputs, drawing an input
// into a caller's texture, and caller-written fills of a screen rectangle.
#include "image_recipe/src/source/template_texts.hpp"

namespace zanbrel::wgsl_templates {

// Composite pass: vs_main draws two triangles over the whole target from six vertex indices with
// no vertex buffer. For each target pixel on output_layer, fs_main maps the pixel through
// output_tiles to a screen point, then samples background and foreground bilinearly there through
// their own tiles. "stencil" keeps the background colour with alpha fg.a * bg.a. Any other mode
// goes through composite_blend, which is emitted only then, and a mode apply_blend does not name
// returns the foreground colour. Example: fa = ba = 0.5 gives a = 0.5 + 0.5 * 0.5 = 0.75 and rgb =
// (fg * 0.25 + bg * 0.25 + blended * 0.25) / 0.75. Tile loops stop at 64, the array's length.
const std::string_view blend =
    R"wgsl({# Bilinear read at a screen point: the first tile holding the point's integer corner supplies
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

{% macro loader(name, is_array) -%}
fn load{{ name | capitalize }}(pos: vec2<i32>, layer: i32) -> vec4<f32> {
{%- if is_array %}
    return textureLoad({{ name }}, pos, layer, 0);
{%- else %}
    return textureLoad({{ name }}, pos, 0);
{%- endif %}
}
{%- endmacro loader %}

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

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 6>(
        vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(-1.0, 1.0),
        vec2<f32>(-1.0, 1.0), vec2<f32>(1.0, -1.0), vec2<f32>(1.0, 1.0));
    return vec4<f32>(corners[vertex_index], 0.0, 1.0);
}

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
{% endif %})wgsl";

// Draws a tiled input into a caller's target: the vertex buffer supplies clip-space positions and
// texture coordinates. fs_main scales the coordinates by blit_dims, floors them, and reads the
// nearest texel of the first input tile that covers that screen pixel, offset by the tile's
// texture_start on its layer. A pixel no tile covers comes out transparent black. Example:
// coordinates (0.5, 0.25) with dims 200 x 100 give pixel (100, 25); a tile with origin (64, 0) and
// texture_start (0, 128) then loads texel (36, 153). BlitDims' two pad fields round it to 16
// bytes.
const std::string_view blit = R"wgsl(struct Tile {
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

struct BlitDims {
    width: i32,
    height: i32,
    _pad0: i32,
    _pad1: i32,
}

{% if input_is_array -%}
@group(0) @binding(0) var input_texture: texture_2d_array<f32>;
{%- else -%}
@group(0) @binding(0) var input_texture: texture_2d<f32>;
{%- endif %}
@group(0) @binding(1) var<uniform> input_tiles: TilesUniform;
@group(1) @binding(0) var<uniform> blit_dims: BlitDims;

struct VertexInput {
    @location(0) position: vec2<f32>,
    @location(1) texture_coordinates: vec2<f32>,
}

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) tex_coords: vec2<f32>,
}

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = vec4<f32>(in.position, 0.0, 1.0);
    out.tex_coords = in.texture_coordinates;
    return out;
}

fn loadInput(pos: vec2<i32>, layer: i32) -> vec4<f32> {
{%- if input_is_array %}
    return textureLoad(input_texture, pos, layer, 0);
{%- else %}
    return textureLoad(input_texture, pos, 0);
{%- endif %}
}

fn tileInputTextureLoad(position: vec2<i32>) -> vec4<f32> {
    let count = min(input_tiles.tile_count, 64u);
    for (var i: u32 = 0u; i < count; i = i + 1u) {
        let tile = input_tiles.tiles[i];
        let origin = vec2<i32>(tile.origin_x, tile.origin_y);
        if (position.x >= origin.x && position.x < origin.x + tile.width &&
            position.y >= origin.y && position.y < origin.y + tile.height) {
            let start = vec2<i32>(i32(tile.texture_start_x), i32(tile.texture_start_y));
            return loadInput(position - origin + start, i32(tile.layer));
        }
    }
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}

// Nearest texel: the content spans (0, 0) to (width, height) in screen pixels.
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let size = vec2<f32>(f32(blit_dims.width), f32(blit_dims.height));
    return tileInputTextureLoad(vec2<i32>(floor(in.tex_coords * size)));
}
)wgsl";

// Frame for a caller-written fill: group 0 binding 0 holds the matrix that takes canvas positions
// to clip space. Each entry of inputs is declared in group 1 with its loop position as its
// binding, so the first input is binding 0. The fragment stage hands the untransformed canvas
// position to render_freeform, whose body is the caller's function_body. The phony assignments "_
// = name;" use every input statically, which keeps each declared binding in the shader's interface
// even when the body never reads it. The helpers land at module scope after the function.
const std::string_view freeform =
    R"wgsl(@group(0) @binding(0) var<uniform> transform_to_homogeneous_clip_space: mat4x4<f32>;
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
)wgsl";

}  // namespace zanbrel::wgsl_templates
