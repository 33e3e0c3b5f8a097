{% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
struct Uniforms {
    dimension: i32,
    padding_1: u32,
    padding_2: u32,
    padding_3: u32,
}

@group(3) @binding(0) var<uniform> uniforms: Uniforms;
{% endblock inputs %}
{% block content %}    return calculate_morphological(position, uniforms.dimension);{% endblock content %}
{% block helpers %}
const INITIAL_COMP: f32 = {% if is_max %}-99999999.0{% else %}99999999.0{% endif %};

fn calculate_morphological(position: vec2<f32>, dimension: i32) -> vec4<f32> {
    var out_r = INITIAL_COMP;
    var out_g = INITIAL_COMP;
    var out_b = INITIAL_COMP;
    var out_a = INITIAL_COMP;
    // An integer offset, never a stepped f32: at the gap sentinel's magnitude adding 1.0 to an
    // f32 changes nothing and the loop would not end.
    for (var offset: i32 = -dimension; offset <= dimension; offset = offset + 1) {
{%- if horizontal_pass %}
        let s = sample(vec2<f32>(position.x + f32(offset), position.y));
{%- else %}
        let s = sample(vec2<f32>(position.x, position.y + f32(offset)));
{%- endif %}
        out_r = {% if is_max %}max{% else %}min{% endif %}(s.r, out_r);
        out_g = {% if is_max %}max{% else %}min{% endif %}(s.g, out_g);
        out_b = {% if is_max %}max{% else %}min{% endif %}(s.b, out_b);
        out_a = {% if is_max %}max{% else %}min{% endif %}(s.a, out_a);
    }
    return vec4<f32>(out_r, out_g, out_b, out_a);
}
{% endblock helpers %}
