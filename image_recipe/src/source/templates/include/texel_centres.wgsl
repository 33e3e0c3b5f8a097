// Below this magnitude sums of half-integers and whole-pixel shifts are exact in f32.
const TEXEL_EXACT_LIMIT: f32 = 1048576.0;

// Whether a transform only moves by whole pixels, well inside the exact range.
fn is_whole_pixel_shift(m: mat3x3<f32>) -> bool {
    return all(m[0] == vec3<f32>(1.0, 0.0, 0.0)) && all(m[1] == vec3<f32>(0.0, 1.0, 0.0)) &&
        m[2].z == 1.0 && all(fract(m[2].xy) == vec2<f32>(0.0, 0.0)) &&
        all(abs(m[2].xy) < vec2<f32>(TEXEL_EXACT_LIMIT, TEXEL_EXACT_LIMIT));
}

// Whether a point is a pixel centre, well inside the exact range.
fn is_pixel_centre(p: vec2<f32>) -> bool {
    return all(fract(p - vec2<f32>(0.5, 0.5)) == vec2<f32>(0.0, 0.0)) &&
        all(abs(p) < vec2<f32>(TEXEL_EXACT_LIMIT, TEXEL_EXACT_LIMIT));
}
