// Dictionary entries as custom shader inputs.
#include "image_recipe/src/nodes/dictionary_shader_inputs.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "graph/src/value/type.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using InputType = CustomTransformerShaderInputType;

// Switches on the value's kind and reads it with get_if for that same kind, so each dereference
// matches the case taken. Besides the default, only the colour and composition cases can fail.
Result<InputType> input_type_of(const Type& value, const Context& context,
                                const ColorRepresentation& target) {
  switch (value.kind()) {
    case TypeKind::Int:
      return InputType(InputType::Int{*value.get_if<TypeKind::Int>()});
    case TypeKind::Float:
      return InputType(InputType::Float{*value.get_if<TypeKind::Float>()});
    case TypeKind::Vector2f: {
      const Vector2f v = *value.get_if<TypeKind::Vector2f>();
      return InputType(InputType::Vector2f{v.x, v.y});
    }
    case TypeKind::Vector2i: {
      const Vector2i v = *value.get_if<TypeKind::Vector2i>();
      return InputType(InputType::Vector2i{{v.x, v.y}});
    }
    case TypeKind::Bounds2f:
      return InputType(InputType::Bounds2f{*value.get_if<TypeKind::Bounds2f>()});
    case TypeKind::ProfiledColor: {
      const ProfiledColor* colour = value.get_if<TypeKind::ProfiledColor>()->get();
      // An empty colour holder is an internal error instead of a null dereference.
      if (!colour) return internal_error("a profiled colour value holds no colour");
      return InputType::vector4f_for_profiled_color(target, *colour);
    }
    case TypeKind::Composition: {
      const CompositionValue& composition = *value.get_if<TypeKind::Composition>();
      if (!composition.recipe) return internal_error("a composition value holds no recipe");
      // The image entry is converted into `target` before it becomes an input, so its pixels reach
      // the shader in the same representation as the other entries.
      const ImageRecipe converted =
          ZB_TRY(builders::convert_to_color_representation(*composition.recipe, context, target));
      return InputType::image(converted);
    }
    default:
      return fail(errors::DictionaryUnexpectedType{value.type_definition().name});
  }
}

}  // namespace

Result<std::vector<CustomTransformerShaderInput>> dictionary_shader_inputs(
    const Dictionary& dictionary, const Context& context, const ColorRepresentation& target) {
  // Entries are gathered as key copies and pointers to the dictionary's values, so no value is
  // copied. The pointers stay valid while `dictionary` is held by this call.
  std::vector<std::pair<std::string, const Type*>> entries;
  entries.reserve(dictionary.size());
  dictionary.map().for_each(
      [&](const std::string& key, const Type& value) { entries.emplace_back(key, &value); });
  // std::string compares as unsigned bytes, a prefix first.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // With keys "b", "ab" and "a", the sorted order is "a", "ab", "b", and the inputs are declared
  // in that order.
  std::vector<CustomTransformerShaderInput> inputs;
  inputs.reserve(entries.size());
  // The loop stops at the first entry whose conversion or creation fails and returns that error,
  // dropping any inputs already built.
  for (const auto& [key, value] : entries) {
    InputType input_type = ZB_TRY(input_type_of(*value, context, target));
    inputs.push_back(ZB_TRY(CustomTransformerShaderInput::create(key, std::move(input_type))));
  }
  return inputs;
}

}  // namespace zanbrel
