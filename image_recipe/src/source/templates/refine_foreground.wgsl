{# The WGSL of the foreground refinement, the piece named by `piece`: "helpers" gives the
   functions the steps share, every other piece the body of a step, an effect shader that reads
   only its own position. rf_quotient: the average colour of a matte-weighted blur (weight in
   alpha). rf_estimate: the foreground f that, with the background b, explains the image at
   coverage alpha; never below 0 and never above 1 unless the image itself is. -#}
{% if piece == "helpers" -%}
fn rf_quotient(blurred: vec4<f32>) -> vec3<f32> {
    return blurred.rgb / (blurred.a + 1e-5);
}

fn rf_estimate(image: vec3<f32>, alpha: f32, fg_blur: vec4<f32>, bg_blur: vec4<f32>) -> vec3<f32> {
    let f = rf_quotient(fg_blur);
    let b = rf_quotient(bg_blur);
    let estimate = f + alpha * (image - alpha * f - (1.0 - alpha) * b);
    return clamp(estimate, vec3<f32>(0.0, 0.0, 0.0), max(vec3<f32>(1.0, 1.0, 1.0), image));
}
{%- elif piece == "foreground_weighted" -%}
let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(c.rgb * a, a);
{%- elif piece == "background_weighted" -%}
let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(c.rgb * (1.0 - a), 1.0 - a);
{%- elif piece == "coarse" -%}
let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(rf_estimate(c.rgb, a, sampleFgBlur(position), sampleBgBlur(position)), 1.0);
{%- elif piece == "coarse_foreground_weighted" -%}
let a = sampleMatte(position).a;
let f = sampleCoarse(position).rgb;
return vec4<f32>(f * a, a);
{%- elif piece == "coarse_background_weighted" -%}
let a = sampleMatte(position).a;
let b = rf_quotient(sampleBgBlur(position));
return vec4<f32>(b * (1.0 - a), 1.0 - a);
{%- elif piece == "result" -%}
let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(rf_estimate(c.rgb, a, sampleFgBlur(position), sampleBgBlur(position)), a * c.a);
{%- endif -%}
