// Node definitions: the static description of a node kind (names, inputs, output type and the
// rules that resolve a generic output type from the inputs' types).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "graph/src/definition/type_definition.hpp"

namespace zanbrel {

// A concrete type, or one of the five generic kinds (in this order).
struct TypeSpec {
  enum class Kind : uint8_t { Concrete, Input, Object, Stream, List, AnyGraph };
  Kind kind = Kind::AnyGraph;
  std::optional<TypeDefinition> concrete;  // set exactly when kind == Concrete

  static TypeSpec of(TypeDefinition definition) {
    return TypeSpec{Kind::Concrete, std::move(definition)};
  }
  static TypeSpec generic(Kind kind) { return TypeSpec{kind, std::nullopt}; }
  bool operator==(const TypeSpec&) const = default;
};

// Defaults for user interfaces; nothing in the engine fills them into a node.
struct DefaultValue {
  enum class Kind : uint8_t { Float, Int, Bool, String };
  Kind kind = Kind::Float;
  float float_value = 0;
  int64_t int_value = 0;
  bool bool_value = false;
  std::string string_value;

  static DefaultValue of_float(float v) { return DefaultValue{Kind::Float, v, 0, false, {}}; }
  static DefaultValue of_int(int64_t v) { return DefaultValue{Kind::Int, 0, v, false, {}}; }
  bool operator==(const DefaultValue&) const = default;
};

struct InputHint {
  enum class Kind : uint32_t { Locator = 0, Color = 1, Range = 2 };
  Kind kind = Kind::Locator;
  float min = 0, max = 0, step = 0;  // Range only

  static InputHint locator() { return InputHint{Kind::Locator}; }
  static InputHint color() { return InputHint{Kind::Color}; }
  static InputHint range(float min, float max, float step) {
    return InputHint{Kind::Range, min, max, step};
  }
  bool operator==(const InputHint&) const = default;
};

struct NodeDefinitionInput {
  std::string name;
  std::string description;
  std::optional<DefaultValue> default_value;
  TypeSpec type_spec;
  std::optional<InputHint> hint;
  uint8_t lazy = 0;
  uint8_t per_item = 0;
  bool operator==(const NodeDefinitionInput&) const = default;
};

struct NodeDefinitionOutputResolver {
  TypeSpec kind;
  uint32_t input_index = 0;
  bool operator==(const NodeDefinitionOutputResolver&) const = default;
};

struct NodeDefinition {
  std::string name;
  std::string display_name;
  std::string description;
  std::vector<NodeDefinitionInput> inputs;
  std::vector<NodeDefinitionOutputResolver> output_resolvers;
  std::string namespace_;  // `namespace` is a keyword
  std::optional<std::string> method_name;
  TypeSpec output_type;
  uint64_t id = 0;
  uint8_t has_builder = 0;
  uint8_t class_code = 0;
  bool operator==(const NodeDefinition&) const = default;
};

}  // namespace zanbrel
