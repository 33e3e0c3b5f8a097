// The named parameters of a user-written shader, as dictionaries produce them. The image engine
// turns them into its own shader inputs; the names differ so both can live in one program.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "graph/src/value/opaque_payloads.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

// The kind of one parameter with its payload. Only the kinds a dictionary can produce are
// held here; the image-recipe kind carries the (converted) recipe.
struct DictionaryShaderInputType {
  using Variant =
      std::variant<int32_t, float, Vector2f, Vector2i, Bounds2f, Vector4f, CompositionValue>;
  Variant value;
};

struct DictionaryShaderInput {
  DictionaryShaderInputType input_type;
  std::string name;
};

}  // namespace zanbrel
