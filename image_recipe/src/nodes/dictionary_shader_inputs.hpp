// A Dictionary node input as the named inputs of caller-written WGSL: one input per entry,
// sorted by the bytes of its key, so declarations never depend on the map's visiting order.
#pragma once

#include <vector>

#include "graph/src/value/dictionary.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Int, Float, Vector2f, Vector2i and Bounds2f entries as they are; a ProfiledColor as its
// components converted into `target`; a Composition as an image input converted into `target`.
// Entries are converted in key order and the first failure is returned: DictionaryUnexpectedType
// naming any other value's type, a conversion's error, or InvalidInput for a key that cannot
// name a WGSL variable.
Result<std::vector<CustomTransformerShaderInput>> dictionary_shader_inputs(
    const Dictionary& dictionary, const Context& context, const ColorRepresentation& target);

}  // namespace zanbrel
