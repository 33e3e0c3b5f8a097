{# Shared with the ellipse template, which imports them. #}
{% macro user_bindings(fill_declarations, brush_declarations, radius_name) -%}
{%- for input in fill_declarations %}
@group(1) @binding({{ loop.index0 }}) {{ input.declaration }};
{%- endfor %}
@group(2) @binding(0) var<uniform> {{ radius_name }}: f32;
{%- for input in brush_declarations %}
@group(2) @binding({{ loop.index0 + 1 }}) {{ input.declaration }};
{%- endfor %}
{%- endmacro user_bindings %}

{# The caller's brush and fill, each first touching its inputs so that they stay in the automatic
   layout, then the fill and brush helpers. #}
{% macro user_functions(fill_declarations, brush_declarations, fill_function_body, brush_function_body, fill_helpers, brush_helpers) -%}
fn _bc_premultiply(color: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(color.rgb * color.a, color.a);
}

fn render_brush(line_position: vec2<f32>, pressure: f32, azimuth_angle: f32, altitude_angle: f32, time: f32,
                velocity: f32, direction: vec2<f32>, canvas_position: vec2<f32>, distance_along_path: f32) -> vec4<f32> {
{%- for input in brush_declarations %}
    _ = {{ input.name }};
{%- endfor %}
{{ brush_function_body }}
}

fn render_fill(canvas_position: vec2<f32>) -> vec4<f32> {
{%- for input in fill_declarations %}
    _ = {{ input.name }};
{%- endfor %}
{{ fill_function_body }}
}

{{ fill_helpers }}

{{ brush_helpers }}
{%- endmacro user_functions %}

{% import "shared/tiled_texture.wgsl" as tiled -%}
{{ tiled::tile_structs() }}
{# The colour-array struct, once, when a fill or brush input is an array of colours. #}
{{ vector4f_array_struct }}

const VERTEX_MODE_STROKE: u32 = 1u;
const VERTEX_MODE_FILL: u32 = 2u;
const VERTEX_MODE_CAP_START: u32 = 3u;
const VERTEX_MODE_CAP_END: u32 = 4u;
const TIME_EPS: f32 = 1e-6;

@group(0) @binding(0) var<uniform> transform_to_homogeneous_clip_space: mat4x4<f32>;
@group(0) @binding(1) var<uniform> object_transform: mat4x4<f32>;

{{ self::user_bindings(fill_declarations=fill_declarations, brush_declarations=brush_declarations, radius_name="stroke_radius") }}

struct VertexInput {
    @location(0) mode: u32,
    @location(1) position: vec2<f32>,
    @location(2) unit_offset_from_line: vec2<f32>,
    @location(3) pressure: f32,
    @location(4) azimuth_angle: f32,
    @location(5) altitude_angle: f32,
    @location(6) time: f32,
    @location(7) velocity: f32,
    @location(8) direction: vec2<f32>,
    @location(9) segment_start_position: vec2<f32>,
    @location(10) segment_end_position: vec2<f32>,
    @location(11) instance_transform_c0: vec4<f32>,
    @location(12) instance_transform_c1: vec4<f32>,
    @location(13) instance_transform_c2: vec4<f32>,
    @location(14) instance_transform_c3: vec4<f32>,
    @location(15) distance_along_path: f32,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) @interpolate(flat) mode: u32,
    @location(1) line_position: vec2<f32>,
    @location(2) pressure: f32,
    @location(3) azimuth_angle: f32,
    @location(4) altitude_angle: f32,
    @location(5) time: f32,
    @location(6) velocity: f32,
    @location(7) direction: vec2<f32>,
    @location(8) {% if supports_sample_shading %}@interpolate(perspective, sample){% else %}@interpolate(perspective){% endif %} canvas_position: vec2<f32>,
    @location(9) @interpolate(flat) segment_start_position: vec2<f32>,
    @location(10) @interpolate(flat) segment_end_position: vec2<f32>,
    @location(11) {% if supports_sample_shading %}@interpolate(perspective, sample){% else %}@interpolate(perspective){% endif %} local_canvas_position: vec2<f32>,
    @location(12) @interpolate(linear) distance_along_path: f32,
}

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    let instance = mat4x4<f32>(in.instance_transform_c0, in.instance_transform_c1, in.instance_transform_c2,
                               in.instance_transform_c3);
    let model = object_transform * instance;
    var local = in.position;
    if (in.mode != VERTEX_MODE_FILL) {
        local = local + in.unit_offset_from_line * stroke_radius;
    }
    let canvas = model * vec4<f32>(local, 0.0, 1.0);

    var out: VertexOutput;
    out.position = transform_to_homogeneous_clip_space * canvas;
    out.mode = in.mode;
    out.canvas_position = canvas.xy;
    out.local_canvas_position = local;
    out.line_position = (model * vec4<f32>(in.position, 0.0, 1.0)).xy;
    // A tangent: w = 0 keeps the translation out.
    out.direction = (model * vec4<f32>(in.direction, 0.0, 0.0)).xy;

    // Caps reach beyond the segment end, so their time is moved by the distance at the speed drawn.
    var time = in.time;
    let is_cap = in.mode == VERTEX_MODE_CAP_START || in.mode == VERTEX_MODE_CAP_END;
    if (is_cap && in.velocity > TIME_EPS) {
        time = in.time + dot(in.unit_offset_from_line, normalize(in.direction)) * stroke_radius / in.velocity;
    }
    out.time = time;

    var distance_along_path = in.distance_along_path;
    if (in.mode != VERTEX_MODE_FILL) {
        distance_along_path = distance_along_path + dot(in.unit_offset_from_line, in.direction) * stroke_radius;
    }
    out.distance_along_path = distance_along_path;

    out.pressure = in.pressure;
    out.azimuth_angle = in.azimuth_angle;
    out.altitude_angle = in.altitude_angle;
    out.velocity = in.velocity;
    out.segment_start_position = in.segment_start_position;
    out.segment_end_position = in.segment_end_position;
    return out;
}

fn _bc_brush_at(in: VertexOutput) -> vec4<f32> {
    return _bc_premultiply(render_brush(in.line_position, in.pressure, in.azimuth_angle, in.altitude_angle, in.time,
                                        in.velocity, in.direction, in.canvas_position, in.distance_along_path));
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    if (in.mode == VERTEX_MODE_STROKE) {
        return _bc_brush_at(in);
    }
    if (in.mode == VERTEX_MODE_FILL) {
        return _bc_premultiply(render_fill(in.canvas_position));
    }
    if (in.mode == VERTEX_MODE_CAP_START || in.mode == VERTEX_MODE_CAP_END) {
        // Only the disc around the end point is drawn, which rounds the line ends.
        var endpoint = in.segment_end_position;
        if (in.mode == VERTEX_MODE_CAP_START) {
            endpoint = in.segment_start_position;
        }
        if (distance(endpoint, in.local_canvas_position) <= stroke_radius) {
            return _bc_brush_at(in);
        }
        return vec4<f32>(0.0, 0.0, 0.0, 0.0);
    }
    return vec4<f32>(1.0, 0.0, 1.0, 1.0);
}

{{ self::user_functions(fill_declarations=fill_declarations, brush_declarations=brush_declarations, fill_function_body=fill_function_body, brush_function_body=brush_function_body, fill_helpers=fill_helpers, brush_helpers=brush_helpers) }}
