// Per-kind facts of the node catalogue that the engine reads without building a definition:
// names, id, cache mode and how many leading input slots are evaluated before a run.
#pragma once

#include <cstdint>

#include "graph/src/definition/node_definition.hpp"
#include "graph/src/generated/node_kind.hpp"

namespace zanbrel {

enum class CacheMode : uint8_t { Cached, NotCached };

struct NodeKindInfo {
  const char* name;             // CamelCase, as in the definition
  const char* snake_id;         // names the builders
  const char* python_function;  // nullptr for the constant kinds
  uint64_t id;                  // CRC-32 of the name
  CacheMode cache_mode;
  uint8_t input_count;
  uint8_t needed_input_count;  // the leading slots evaluated before the run
  uint8_t family;
};

const NodeKindInfo& node_kind_info(NodeKind kind);

// A fresh definition from the kind's own builder.
NodeDefinition node_definition(NodeKind kind);

}  // namespace zanbrel
