#include "include/tile_structs.wgsl"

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
