// Runs of the boolean connectives and of the comparisons of two Ints or two Floats. The float
// comparisons are the IEEE ordered predicates: any NaN operand makes all of them false, and
// +0 equals -0.
#include <functional>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel {

namespace {

constexpr TypeKind kBool = TypeKind::Bool;

template <class Node, TypeKind In, auto Op>
void register_bool_result() {
  register_node_run<Node, binary_run<Node, In, kBool, Op>>();
}

}  // namespace

void register_logic_node_runs() {
  register_bool_result<nodes::And, kBool, std::logical_and<bool>{}>();
  register_bool_result<nodes::Or, kBool, std::logical_or<bool>{}>();
  register_bool_result<nodes::Xor, kBool, std::not_equal_to<bool>{}>();
  register_node_run<nodes::Not, unary_run<nodes::Not, kBool, kBool, std::logical_not<bool>{}>>();

  constexpr TypeKind kInt = TypeKind::Int;
  register_bool_result<nodes::IntEquals, kInt, std::equal_to<int32_t>{}>();
  register_bool_result<nodes::IntGreaterThan, kInt, std::greater<int32_t>{}>();
  register_bool_result<nodes::IntGreaterThanOrEqual, kInt, std::greater_equal<int32_t>{}>();
  register_bool_result<nodes::IntLessThan, kInt, std::less<int32_t>{}>();
  register_bool_result<nodes::IntLessThanOrEqual, kInt, std::less_equal<int32_t>{}>();

  constexpr TypeKind kFloat = TypeKind::Float;
  register_bool_result<nodes::FloatEquals, kFloat, std::equal_to<float>{}>();
  register_bool_result<nodes::FloatGreaterThan, kFloat, std::greater<float>{}>();
  register_bool_result<nodes::FloatGreaterThanOrEqual, kFloat, std::greater_equal<float>{}>();
  register_bool_result<nodes::FloatLessThan, kFloat, std::less<float>{}>();
  register_bool_result<nodes::FloatLessThanOrEqual, kFloat, std::less_equal<float>{}>();
}

}  // namespace zanbrel
