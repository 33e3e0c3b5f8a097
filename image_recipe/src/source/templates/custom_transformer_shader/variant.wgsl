{% extends "shared/variant_modifier_base.wgsl" %}
{% block inputs %}
{%- for input in pipeline_inputs %}
@group(3) @binding({{ loop.index0 }}) {{ input.declaration }};
{%- endfor %}
{% endblock inputs %}
{% block content %}
{%- for input in pipeline_inputs %}
    _ = {{ input.name }};
{%- endfor %}
// MARK: CONTENT
{{ transform_content }}
/// ENDMARK: CONTENT
{% endblock content %}
{% block helpers %}
// MARK: HELPERS
{{ helper_content }}
// ENDMARK: HELPERS
{% endblock helpers %}
