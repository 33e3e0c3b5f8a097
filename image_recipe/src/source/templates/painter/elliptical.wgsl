{% import "shared/tiled_texture.wgsl" as tiled -%}
{% import "painter.wgsl" as painter -%}
{{ tiled::tile_structs() }}
{# The colour-array struct, once, when a fill or brush input is an array of colours. #}
{{ vector4f_array_struct }}

const MODE_STROKE: u32 = 1u;
const MODE_FILL: u32 = 2u;

struct EllipticalInformation {
    center: vec2<f32>,
    a: f32,
    b: f32,
    rotation_radians: f32,
}

@group(0) @binding(0) var<uniform> transform_to_homogeneous_clip_space: mat4x4<f32>;
@group(0) @binding(1) var<uniform> object_transform: mat4x4<f32>;
@group(0) @binding(2) var<uniform> mode: u32;

{{ painter::user_bindings(fill_declarations=fill_declarations, brush_declarations=brush_declarations, radius_name="brush_radius") }}
@group(3) @binding(1) var<uniform> elliptical_information: EllipticalInformation;

struct VertexInput {
    @location(1) position: vec2<f32>,
    @location(2) unit_offset_from_line: vec2<f32>,
    @location(11) instance_transform_c0: vec4<f32>,
    @location(12) instance_transform_c1: vec4<f32>,
    @location(13) instance_transform_c2: vec4<f32>,
    @location(14) instance_transform_c3: vec4<f32>,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) {% if supports_sample_shading %}@interpolate(perspective, sample){% else %}@interpolate(perspective){% endif %} local_position: vec2<f32>,
    @location(1) @interpolate(flat) mode: u32,
    @location(2) {% if supports_sample_shading %}@interpolate(perspective, sample){% else %}@interpolate(perspective){% endif %} canvas_position: vec2<f32>,
    @location(3) @interpolate(flat) local_to_canvas_x: vec2<f32>,
    @location(4) @interpolate(flat) local_to_canvas_y: vec2<f32>,
}

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    let instance = mat4x4<f32>(in.instance_transform_c0, in.instance_transform_c1, in.instance_transform_c2,
                               in.instance_transform_c3);
    let model = object_transform * instance;
    var local = in.position;
    if (mode != MODE_FILL) {
        local = local + in.unit_offset_from_line * brush_radius;
    }
    let canvas = model * vec4<f32>(local, 0.0, 1.0);
    var out: VertexOutput;
    out.position = transform_to_homogeneous_clip_space * canvas;
    out.local_position = local;
    out.mode = mode;
    out.canvas_position = canvas.xy;
    out.local_to_canvas_x = (model * vec4<f32>(1.0, 0.0, 0.0, 0.0)).xy;
    out.local_to_canvas_y = (model * vec4<f32>(0.0, 1.0, 0.0, 0.0)).xy;
    return out;
}

fn _bc_rotate(v: vec2<f32>, angle: f32) -> vec2<f32> {
    let c = cos(angle);
    let s = sin(angle);
    return vec2<f32>(c * v.x - s * v.y, s * v.x + c * v.y);
}

struct _BcAxisAlignedProjection {
    boundary: vec2<f32>,
    distance: f32,
}

// Nearest boundary point of the axis-aligned ellipse with semi-axes e, and the signed distance
// to it (negative inside), from the closed-form solution of the quartic.
fn _bc_project_axis_aligned(p: vec2<f32>, e: vec2<f32>) -> _BcAxisAlignedProjection {
    if (length(p) <= 0.0001) {
        if (e.x <= e.y) {
            return _BcAxisAlignedProjection(vec2<f32>(e.x, 0.0), -min(e.x, e.y));
        }
        return _BcAxisAlignedProjection(vec2<f32>(0.0, e.y), -min(e.x, e.y));
    }
    if (abs(e.x - e.y) < 0.0001) {
        return _BcAxisAlignedProjection(p * e.x / length(p), length(p) - e.x);
    }
    var q = abs(p);
    var ab = e;
    let swapped = q.x > q.y;
    if (swapped) {
        q = q.yx;
        ab = ab.yx;
    }
    let l = ab.y * ab.y - ab.x * ab.x;
    let m = ab.x * q.x / l;
    let n = ab.y * q.y / l;
    let m2 = m * m;
    let n2 = n * n;
    let c = (m2 + n2 - 1.0) / 3.0;
    let c3 = c * c * c;
    let qv = c3 + m2 * n2 * 2.0;
    let d = c3 + m2 * n2;
    let g = m + m * n2;
    var co: f32;
    if (d < 0.0) {
        let h = acos(clamp(qv / c3, -1.0, 1.0)) / 3.0;
        let s = cos(h);
        let t = sin(h) * sqrt(3.0);
        let rx = sqrt(max(-c * (s + t + 2.0) + m2, 0.0));
        let ry = sqrt(max(-c * (s - t + 2.0) + m2, 0.0));
        co = (ry + sign(l) * rx + abs(g) / (rx * ry) - m) / 2.0;
    } else {
        let h = 2.0 * m * n * sqrt(d);
        let s = sign(qv + h) * pow(abs(qv + h), 1.0 / 3.0);
        let u = sign(qv - h) * pow(abs(qv - h), 1.0 / 3.0);
        let rx = -s - u - c * 4.0 + 2.0 * m2;
        let ry = (s - u) * sqrt(3.0);
        let rm = sqrt(rx * rx + ry * ry);
        co = (ry / sqrt(rm - rx) + 2.0 * g / rm - m) / 2.0;
    }
    var r = ab * vec2<f32>(co, sqrt(max(1.0 - co * co, 0.0)));
    if (swapped) {
        r = r.yx;
    }
    r = r * select(vec2<f32>(1.0, 1.0), vec2<f32>(-1.0, -1.0), p < vec2<f32>(0.0, 0.0));
    // Inside or outside from the ellipse's own equation: comparing p and r on one axis gets the
    // lower half (and the points on the major axis) wrong.
    let inside = dot(p / e, p / e) < 1.0;
    return _BcAxisAlignedProjection(r, length(r - p) * select(1.0, -1.0, inside));
}

struct _BcEllipseProjection {
    distance: f32,
    boundary: vec2<f32>,
    tangent: vec2<f32>,
}

fn _bc_project_onto_ellipse(local: vec2<f32>) -> _BcEllipseProjection {
    let info = elliptical_information;
    let p = _bc_rotate(local - info.center, -info.rotation_radians);
    let s = vec2<f32>(info.a / 2.0, info.b / 2.0);
    let axis = _bc_project_axis_aligned(p, s);
    let normal = normalize(vec2<f32>(axis.boundary.x / (s.x * s.x), axis.boundary.y / (s.y * s.y)));
    let tangent = _bc_rotate(vec2<f32>(-normal.y, normal.x), info.rotation_radians);
    let boundary = _bc_rotate(axis.boundary, info.rotation_radians) + info.center;
    return _BcEllipseProjection(axis.distance, boundary, tangent);
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let projection = _bc_project_onto_ellipse(in.local_position);
    if (in.mode == MODE_STROKE) {
        if (abs(projection.distance) < brush_radius) {
            let to_boundary = projection.boundary - in.local_position;
            let line_position = in.canvas_position + in.local_to_canvas_x * to_boundary.x + in.local_to_canvas_y * to_boundary.y;
            let direction = in.local_to_canvas_x * projection.tangent.x + in.local_to_canvas_y * projection.tangent.y;
            return _bc_premultiply(render_brush(line_position, 1.0, 0.0, 0.0, 0.0, 0.0, direction, in.canvas_position, 0.0));
        }
    } else if (projection.distance <= 0.0) {
        return _bc_premultiply(render_fill(in.canvas_position));
    }
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}

{{ painter::user_functions(fill_declarations=fill_declarations, brush_declarations=brush_declarations, fill_function_body=fill_function_body, brush_function_body=brush_function_body, fill_helpers=fill_helpers, brush_helpers=brush_helpers) }}
