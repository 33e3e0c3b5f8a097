// Dictionary add and the conversion of its entries into custom shader parameters.
#include "graph/src/value/dictionary.hpp"

#include <xxhash.h>

#include <algorithm>
#include <random>

#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

size_t DictionaryKeyHash::operator()(const std::string& key) const {
  return static_cast<size_t>(XXH3_64bits_withSeed(key.data(), key.size(), seed));
}

Dictionary Dictionary::create() {
  std::random_device random;
  uint64_t seed = (uint64_t{random()} << 32) ^ uint64_t { random() };
  return Dictionary(UniqueId::create(), Map(DictionaryKeyHash{seed}));
}

Dictionary Dictionary::add(std::string key, Type value) const {
  return Dictionary(UniqueId::create(), map_.insert(std::move(key), std::move(value)));
}

const Type* Dictionary::find(const std::string& key) const { return map_.find(key); }

namespace {

Result<DictionaryShaderInputType> shader_input_of(const Type& value) {
  using Input = DictionaryShaderInputType;
  switch (value.kind()) {
    case TypeKind::Int:
      return Input{*value.get_if<TypeKind::Int>()};
    case TypeKind::Float:
      return Input{*value.get_if<TypeKind::Float>()};
    case TypeKind::Vector2f:
      return Input{*value.get_if<TypeKind::Vector2f>()};
    case TypeKind::Vector2i:
      return Input{*value.get_if<TypeKind::Vector2i>()};
    case TypeKind::Bounds2f:
      return Input{*value.get_if<TypeKind::Bounds2f>()};
    case TypeKind::ProfiledColor:
      return internal_error(
          "converting a profiled colour into a custom shader parameter is not available yet");
    case TypeKind::Composition:
      return internal_error(
          "converting a composition into a custom shader parameter is not available yet");
    default:
      return fail(errors::DictionaryUnexpectedType{value.type_definition().name});
  }
}

}  // namespace

Result<std::vector<DictionaryShaderInput>> Dictionary::to_custom_transformer_shader_params(
    const Context& /*context*/,
    const std::shared_ptr<const ColorRepresentation>& /*target*/) const {
  std::vector<DictionaryShaderInput> inputs;
  inputs.reserve(map_.size());
  std::optional<Error> failure;
  map_.for_each([&](const std::string& key, const Type& value) {
    if (failure) return;
    auto input = shader_input_of(value);
    if (!input) {
      failure.emplace(std::move(input).error());
      return;
    }
    inputs.push_back(DictionaryShaderInput{std::move(*input), key});
  });
  if (failure) return std::unexpected(std::move(*failure));
  // std::string compares as unsigned bytes, a prefix first.
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return inputs;
}

}  // namespace zanbrel
