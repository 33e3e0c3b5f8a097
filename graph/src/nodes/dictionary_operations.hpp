// The computations of the dictionary nodes, on values taken from the node's inputs.
#pragma once

#include "graph/src/value/type.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// A new empty dictionary with an identity of its own.
Type dictionary_create();
// A new dictionary with `key` bound to `value` (a binding of the same key replaced) and a
// fresh identity; `dictionary` is unchanged. The dictionary slot is checked before the key.
Result<Type> dictionary_add(const Type& dictionary, const Type& key, const Type& value);

}  // namespace zanbrel
