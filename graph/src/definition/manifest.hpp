// The manifest: the process-wide, read-only catalogue of all node and type definitions, built
// once on first use. Each definition also has its own builder, which makes a fresh copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "graph/src/definition/node_definition.hpp"
#include "graph/src/definition/type_definition.hpp"

namespace zanbrel {

struct Manifest {
  std::vector<NodeDefinition> node_definitions;  // in byte order of the snake-case ids
  std::vector<TypeDefinition> type_definitions;  // in byte order of the snake-case ids

  // Copies of the matching entry, or nothing.
  std::optional<TypeDefinition> type_definition_with_id(uint64_t type_id) const;
  std::optional<TypeDefinition> type_definition_with_name(std::string_view name) const;

  // One builder per node kind and per type, generated from the catalogue:
  //   static NodeDefinition node_definition_float_add();
  //   static TypeDefinition type_definition_float_list();
#include "graph/src/generated/manifest_builders.inc"
};

Manifest build_manifest();

// The process-wide manifest, built on the first call; later calls take no lock.
const Manifest& manifest();

}  // namespace zanbrel
