{# The fixed WGSL of the effects built on the point-effect and spacial-effect shaders, the piece
   named by `piece`: an effect's body ("swirl") or the helper functions it calls
   ("kaleidoscope_helpers"). A body is the inside of a function returning the output colour
   (vec4<f32>) for `position`; it reads the input through sample(p) and its parameters through the
   uniforms named after its inputs. Point-effect bodies also see distance_from_center,
   effect_center_point and effect_radius. The colour median's body is not here: the engine
   writes it for each window size (see median_selection.hpp). -#}
{% if piece == "kaleidoscope" -%}
let origin = image_bounds.xy;
let dims = image_bounds.zw - image_bounds.xy;
let uv = (position - origin) / dims;
let q = rotate2(uv - vec2<f32>(0.5, 0.5), rotation);
let angle_raw = atan2(q.y, q.x);
var r = length(q);
r = r + warp * sin(r * warp_frequency);
let TAU = 6.28318530718;
let seg = TAU / segments;
var a = fract((angle_raw + TAU) / seg) * seg;
a = abs(a - 0.5 * seg);
let r2 = r * 1.5;
var k = vec2<f32>(cos(a), sin(a)) * r2 + vec2<f32>(0.5, 0.5);
k = vec2<f32>(mirror01(k.x), mirror01(k.y));
return sample(origin + k * dims);
{%- elif piece == "kaleidoscope_helpers" -%}
// A triangle wave between 0 and 1.
fn mirror01(x: f32) -> f32 {
    let t = fract(x);
    return 1.0 - abs(2.0 * t - 1.0);
}

fn rotate2(v: vec2<f32>, radians: f32) -> vec2<f32> {
    let c = cos(radians);
    let s = sin(radians);
    return vec2<f32>(c * v.x - s * v.y, s * v.x + c * v.y);
}
{%- elif piece == "swirl" -%}
{#- Full twist at the centre, none at the radius. -#}
let delta = position - effect_center_point;
let angle = atan2(delta.y, delta.x);
let t = clamp(distance_from_center / effect_radius, 0.0, 1.0);
let falloff = (1.0 - t * t) * (1.0 - t * t);
let twist = falloff * swirl_amount;
let src_angle = angle - twist;
return sample(effect_center_point + distance_from_center * vec2<f32>(cos(src_angle), sin(src_angle)));
{%- elif piece == "fisheye" -%}
{#- The output as an equidistant fisheye of a rectilinear source: the centre magnified, the rim
    compressed, the radius mapped to itself. -#}
let r = clamp(distance_from_center / effect_radius, 0.0, 1.0);
let r_src = tan(r * fisheye_theta_max) / tan(fisheye_theta_max);
let dir = (position - effect_center_point) / max(distance_from_center, 0.0001);
return sample(effect_center_point + dir * (r_src * effect_radius));
{%- elif piece == "liquify" -%}
let offset_x = sin(position.x * frequency + sin(position.y * frequency)) * amplitude;
let offset_y = cos(position.y * frequency + sin(position.x * frequency)) * amplitude;
return sample(position + vec2<f32>(offset_x, offset_y));
{%- elif piece == "pixelate" -%}
{#- Blocks aligned to multiples of the size in working space; sizes below 1 act as 1. -#}
let s = f32(max(pixel_size, 1));
let corner = floor(position / s) * s;
let lo = image_bounds.xy + vec2<f32>(0.5, 0.5);
let hi = image_bounds.zw - vec2<f32>(0.5, 0.5);
let center = clamp(floor(corner + s / 2.0), lo, hi);
return sample(center);
{%- elif piece == "halftone" -%}
{#- Cells aligned to the bounds' minimum corner; dark cells get large dots of the foreground. -#}
if (position.x < image_bounds.x || position.x > image_bounds.z || position.y < image_bounds.y || position.y > image_bounds.w) {
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}
let s = f32(pixel_size);
let cell = floor((position - image_bounds.xy) / s);
let center = image_bounds.xy + (cell + vec2<f32>(0.5, 0.5)) * s;
let lo = image_bounds.xy + vec2<f32>(0.5, 0.5);
let hi = image_bounds.zw - vec2<f32>(0.5, 0.5);
let luminance = sample(clamp(center, lo, hi)).x;
let dot_radius = s * 0.5 * (1.0 - luminance);
if (length(position - center) < dot_radius) {
    return foreground_color;
}
return background_color;
{%- elif piece == "scanlines" -%}
{#- One line period is 2 x size pixels. -#}
let c = sample(position);
let safe_size = max(size, 0.001);
let w = 0.5 + 0.5 * cos(3.14159265 * (position.y / safe_size + line_offset * 2.0));
let b = pow(w, beam_power);
let f = (1.0 - intensity) + intensity * b;
return vec4<f32>(c.r * f, c.g * f, c.b * f, c.a);
{%- elif piece == "vignette" -%}
{#- Factor 1 inside the ellipse, falling over `softness` pixels beyond it. -#}
let offset = position - effect_center_point;
let scaled = vec2<f32>(offset.x / max(radius_x, 1e-4), offset.y / max(radius_y, 1e-4));
let d = length(scaled);
let pixels_past_edge = (length(offset) / max(d, 1e-4)) * (d - 1.0);
let t = clamp(pixels_past_edge / max(softness, 1e-4), 0.0, 1.0);
let eased = t * t * (3.0 - 2.0 * t);
let factor = 1.0 - eased * strength;
let c = sample(position);
return vec4<f32>(c.rgb * factor, c.a);
{%- elif piece == "zoom_blur" -%}
{#- 32 samples towards the centre, jittered per pixel, the nearest weighted 1.0, the farthest 0.35. -#}
let dir = position - effect_center_point;
let dist = length(dir);
let effective_strength = strength * (1.0 - exp(-dist * falloff));
let pixel_hash = fract(sin(dot(position, vec2<f32>(12.9898, 78.233))) * 43758.5453);
var sum = vec4<f32>(0.0, 0.0, 0.0, 0.0);
var total_weight = 0.0;
for (var i: i32 = 0; i < 32; i = i + 1) {
    let t = clamp((f32(i) + 0.5) / 32.0 + (pixel_hash - 0.5) / 32.0, 0.0, 1.0);
    let eased = t * t * (3.0 - 2.0 * t);
    let weight = 1.0 - eased * 0.65;
    sum = sum + sample(position - dir * eased * effective_strength) * weight;
    total_weight = total_weight + weight;
}
return sum / total_weight;
{%- elif piece == "emboss" -%}
{#- Samples clamped half a pixel inside the bounds; flat areas become 0.5. -#}
let lo = emboss_bounds.xy + vec2<f32>(0.5, 0.5);
let hi = emboss_bounds.zw - vec2<f32>(0.5, 0.5);
let center = sample(position);
let toward_light = sample(clamp(position + emboss_offset, lo, hi));
let away_from_light = sample(clamp(position - emboss_offset, lo, hi));
let relief = vec3<f32>(0.5, 0.5, 0.5) + (away_from_light.rgb - toward_light.rgb) * emboss_amount;
return vec4<f32>(clamp(relief, vec3<f32>(0.0, 0.0, 0.0), vec3<f32>(1.0, 1.0, 1.0)), center.a);
{%- elif piece == "median_helpers" -%}
{#- What the colour median's body (built by the engine for its window size) calls to read its
    window. Unlike other bodies it reads the input's tiles directly, as the convolution pass does. -#}
#include "include/texel_centres.wgsl"

// Where an output pixel's window of taps (whole-pixel offsets up to `reach` away) lies in the
// input. When both transforms shift by whole pixels and the pixel is a centre, every tap lands
// exactly on a texel centre (all the sums involved are exact), where the bilinear sample is that
// texel; `in_first` then says whether the whole window lies in the first tile, whose texels are
// read directly around `base` of `layer`.
struct MedianWindow {
    on_texels: bool,
    in_first: bool,
    texel: vec2<i32>,
    base: vec2<i32>,
    layer: i32,
}

fn median_window(position: vec2<f32>, reach: i32) -> MedianWindow {
    let screen = transform_from_working_space_to_screen * vec3<f32>(position, 1.0);
    let centre = (input_tiles.screen_to_texture_transform * screen).xy;
    var window: MedianWindow;
    window.on_texels = is_whole_pixel_shift(transform_from_working_space_to_screen) &&
        is_whole_pixel_shift(input_tiles.screen_to_texture_transform) &&
        is_pixel_centre(position) && is_pixel_centre(centre);
    window.texel = vec2<i32>(floor(centre));
    let first = input_tiles.tiles[0];
    let first_origin = vec2<i32>(first.origin_x, first.origin_y);
    let first_end = first_origin + vec2<i32>(first.width, first.height);
    let span = vec2<i32>(reach, reach);
    window.in_first = window.on_texels && input_tiles.tile_count > 0u &&
        all(window.texel - span >= first_origin) && all(window.texel + span < first_end);
    window.base = window.texel - first_origin +
        vec2<i32>(i32(first.texture_start_x), i32(first.texture_start_y));
    window.layer = i32(first.layer);
    return window;
}

// The tap at `offset` of a window not wholly in the first tile: the texel from whichever tile
// holds it when the window sits on texel centres, else the bilinear sample.
fn median_tap(window: MedianWindow, position: vec2<f32>, offset: vec2<i32>) -> vec4<f32> {
    if (window.on_texels) {
        return textureLoadInput(window.texel + offset);
    }
    return sample(position + vec2<f32>(offset));
}
{%- elif piece == "film_grain" -%}
{#- Value-noise grain in OkLab, strongest in the shadows and none at L = 1; three octaves whose
    frequencies scale with the image's size (per 1024 pixels). -#}
let width = image_bounds.z - image_bounds.x;
let height = image_bounds.w - image_bounds.y;
let average = (width + height) * 0.5;
let uv = (position - image_bounds.xy) / vec2<f32>(width, height);
let c = sample(position);
let strength = (1.0 - c.x) * grain_params.w * 0.1;
let fine = film_grain_value_noise(uv, grain_params.x * average / 1024.0);
let medium = film_grain_value_noise(uv, grain_params.y * average / 1024.0);
let high = film_grain_value_noise(uv, grain_params.z * average / 1024.0);
let amount = (fine * grain_weights.x + medium * grain_weights.y + high * grain_weights.z - 0.5) * strength;
return vec4<f32>(clamp(c.x + amount, 0.0, 1.0), clamp(c.y + amount * 0.02, -0.4, 0.4), clamp(c.z + amount * 0.02, -0.4, 0.4), c.w);
{%- elif piece == "film_grain_helpers" -%}
fn film_grain_hash(p: vec2<f32>) -> f32 {
    return fract(sin(dot(p, vec2<f32>(12.9898, 78.233))) * 43758.5453);
}

fn film_grain_value_noise(uv: vec2<f32>, freq: f32) -> f32 {
    let p = uv * freq;
    let i = floor(p);
    let f = fract(p);
    let u = f * f * (3.0 - 2.0 * f);
    let a = film_grain_hash(i);
    let b = film_grain_hash(i + vec2<f32>(1.0, 0.0));
    let c = film_grain_hash(i + vec2<f32>(0.0, 1.0));
    let d = film_grain_hash(i + vec2<f32>(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
{%- endif -%}
