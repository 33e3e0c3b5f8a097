return helper(color);
%%%
fn helper(c: vec4<f32>) -> vec4<f32> {
    let size = textureDimensions /* size */ (input_texture);
    return c / f32(size.x);
}
