// Registration of the graph module's own node runs.
//
// Each family of core value nodes lives in graph/src/nodes/<family>_nodes.cpp and exposes one
// function, declared in graph/src/nodes/core_node_families.hpp, that registers its runs; add one
// line for it to register_core_node_runs() below. The pattern, for a family file:
//
//   #include "graph/src/nodes/core_node_families.hpp"
//   #include "graph/src/nodes/node_run.hpp"
//
//   namespace zanbrel {
//   namespace {
//   // One plain function per kind, on the kind's own struct (nodes::FloatAdd holds the input
//   // graphs `float1`, `float2`; a run reads evaluated values from `r.inputs`, not graphs).
//   Result<Type> run(const nodes::FloatAdd&, NodeRun& r) {
//     float a = ZB_TRY(r.input<TypeKind::Float>(0));  // "expected type Float" on a wrong value
//     float b = ZB_TRY(r.input<TypeKind::Float>(1));
//     return Type::make<TypeKind::Float>(a + b);
//   }
//   }  // namespace
//
//   void register_float_node_runs() {
//     register_node_run<nodes::FloatAdd, run>();
//   }
//   }  // namespace zanbrel
//
// Runs that suspend return Task<Result<Type>> instead (see the If run in
// input_if_null_nodes.cpp). Constant kinds need no run of their own: every constant kind is
// registered here and yields its stored value. The FloatAdd run below is the worked example
// that the engine's own tests and benchmark lean on until the float family registers its own;
// the family's registration comes later in register_core_node_runs() and replaces it.
#include <type_traits>

#include "graph/src/generated/node_visit.hpp"
#include "graph/src/nodes/constant_nodes.hpp"
#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

namespace {

Result<Type> run(const nodes::FloatAdd&, NodeRun& r) {
  float a = ZB_TRY(r.input<TypeKind::Float>(0));
  float b = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Float>(a + b);
}

void register_constant_runs() {
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    visit_node_kind(static_cast<NodeKind>(k), []<class Node>(std::type_identity<Node>) {
      if constexpr (Node::kIsConstant) register_node_run<Node, constant_run<Node>>();
    });
  }
}

}  // namespace

void register_core_node_runs() {
  register_constant_runs();
  register_input_if_null_runs();
  register_node_run<nodes::FloatAdd, run>();
  // Core value families, one line each:
  register_component_node_runs();
  register_measure_node_runs();
  register_character_node_runs();
  register_geometry_node_runs();
  register_fixed_value_node_runs();
  register_logic_node_runs();
  register_number_node_runs();
  register_list_node_runs();
  register_dictionary_node_runs();
  register_stream_node_runs();
  register_stream_body_node_runs();
}

}  // namespace zanbrel
