{% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
@group(3) @binding(0) var<uniform> effect_center_point: vec2<f32>;
@group(3) @binding(1) var<uniform> effect_radius: f32;
{%- for input in pipeline_inputs %}
@group(3) @binding({{ loop.index0 + 2 }}) {{ input.declaration }};
{%- endfor %}
{% endblock inputs %}
{% block content %}
{%- for input in pipeline_inputs %}
    _ = {{ input.name }};
{%- endfor %}
    let delta = effect_center_point - position;
    let dist_sq = dot(delta, delta);
    if (dist_sq > effect_radius * effect_radius) {
        return sample(position);
    }
    return execute_point_effect(position, sqrt(dist_sq));
{% endblock content %}
{% block helpers %}
fn execute_point_effect(position: vec2<f32>, distance_from_center: f32) -> vec4<f32> {
// MARK: CONTENT
{{ transform_content }}
/// ENDMARK: CONTENT
}

// MARK: HELPERS
{{ helper_content }}
// ENDMARK: HELPERS
{% endblock helpers %}
