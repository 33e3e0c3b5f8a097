#include "graph/src/definition/manifest.hpp"

namespace zanbrel {

std::optional<TypeDefinition> Manifest::type_definition_with_id(uint64_t type_id) const {
  for (const auto& definition : type_definitions) {
    if (definition.type_id == type_id) return definition;
  }
  return std::nullopt;
}

std::optional<TypeDefinition> Manifest::type_definition_with_name(std::string_view name) const {
  for (const auto& definition : type_definitions) {
    if (definition.name == name) return definition;
  }
  return std::nullopt;
}

const Manifest& manifest() {
  // A function-local static is built exactly once; concurrent first callers wait for it.
  static const Manifest instance = build_manifest();
  return instance;
}

}  // namespace zanbrel
