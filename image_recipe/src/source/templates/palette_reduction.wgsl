{# Palette reduction, the piece named by `piece`: "body" is the colour step, "helpers" the
   function it calls, which replaces a colour (OkLab) by the nearest of the `palette` array
   input's colours, keeping its alpha. -#}
{% if piece == "body" -%}
return _bc_palette_reduction_nearest_color(input);
{%- elif piece == "helpers" -%}
fn _bc_palette_reduction_nearest_color(input: vec4<f32>) -> vec4<f32> {
    var best_index = 0u;
    var best = 3.4e38;
    for (var i = 0u; i < palette.count; i = i + 1u) {
        let d = input.xyz - palette.values[i].xyz;
        if (dot(d, d) < best) {
            best = dot(d, d);
            best_index = i;
        }
    }
    return vec4<f32>(palette.values[best_index].xyz, input.a);
}
{%- endif -%}
