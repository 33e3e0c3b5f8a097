// Dictionary creation and add.
#include "graph/src/value/dictionary.hpp"

#include <xxhash.h>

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

}  // namespace zanbrel
