{% macro loader(name, is_array) -%}
fn load{{ name | capitalize }}(pos: vec2<i32>, layer: i32) -> vec4<f32> {
{%- if is_array %}
    return textureLoad({{ name }}, pos, layer, 0);
{%- else %}
    return textureLoad({{ name }}, pos, 0);
{%- endif %}
}
{%- endmacro loader %}
