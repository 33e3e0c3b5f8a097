// The register functions of the graph module's node families; register_core_node_runs()
// (core_nodes.cpp) calls each once. Add the declaration of a new family's function here.
#pragma once

namespace zanbrel {

// Input, If and NullValue (input_if_null_nodes.cpp).
void register_input_if_null_runs();

// Vector, bounds and colour component getters (component_nodes.cpp).
void register_component_node_runs();
// Distances, curve values, histogram quantiles and sequence durations (measure_nodes.cpp).
void register_measure_node_runs();
// Characters from strings (character_nodes.cpp).
void register_character_node_runs();
// Points, vectors, bounds and transforms (geometry_nodes.cpp).
void register_geometry_node_runs();

// Pi, the identity transform and the empty lists (fixed_value_nodes.cpp).
void register_fixed_value_node_runs();
// Boolean connectives and Int and Float comparisons (logic_nodes.cpp).
void register_logic_node_runs();
// Float and Int arithmetic, conversions and IntRange (number_nodes.cpp).
void register_number_node_runs();

// List access, length, append and wrapping (list_nodes.cpp).
void register_list_node_runs();
// Dictionary creation and binding (dictionary_nodes.cpp).
void register_dictionary_node_runs();
// Streams from lists and values, first and collect (stream_nodes.cpp).
void register_stream_node_runs();
// Stream map, filter and fold over body sub-graphs (stream_body_nodes.cpp).
void register_stream_body_node_runs();

}  // namespace zanbrel
