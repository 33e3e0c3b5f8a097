// Dictionary creation, add and the bytes a dictionary holds.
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

uint64_t Dictionary::held_bytes() const {
  uint64_t bytes = 0;
  map_.for_each([&bytes](const std::string& key, const Type& value) {
    bytes += key.size() + sizeof(Type) + value.held_bytes();
  });
  return bytes;
}

}  // namespace zanbrel
