{% import "shared/tiled_texture.wgsl" as tiled -%}
{{ tiled::tile_structs() }}

{{ tiled::bindings(name="input", group=0, is_array=input_is_array) }}

{{ tiled::loader(name="input", is_array=input_is_array) }}

{% if use_compute -%}
@group(1) @binding(0) var output_texture: texture_storage_2d_array<{{ output_texture_format }}, write>;
@group(1) @binding(1) var<uniform> output_tiles: TilesUniform;
{%- else -%}
@group(1) @binding(0) var<uniform> output_tiles: TilesUniform;
@group(1) @binding(1) var<uniform> output_layer: u32;
{%- endif %}

{{ tiled::tile_texture_load(name="input") }}
{% block shader_body %}{% endblock shader_body %}
