// Dictionary creation and add, which keeps the count of the bytes a dictionary holds.
#include "graph/src/value/dictionary.hpp"

#include <xxhash.h>

#include <algorithm>
#include <random>

#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

size_t DictionaryKeyHash::operator()(const std::string& key) const {
  return static_cast<size_t>(XXH3_64bits_withSeed(key.data(), key.size(), seed));
}

Dictionary Dictionary::create() {
  std::random_device random;
  uint64_t seed = (uint64_t{random()} << 32) ^ uint64_t { random() };
  return Dictionary(UniqueId::create(), Map(DictionaryKeyHash{seed}), 0, 0);
}

namespace {

// What one binding adds to a dictionary's bytes: its key's text and its value with what that
// holds, which is counted already, so nothing below the value is walked.
uint64_t binding_bytes(const std::string& key, const Type& value) {
  return saturating_add(key.size() + sizeof(Type), value.held_bytes());
}

}  // namespace

Dictionary Dictionary::add(std::string key, Type value) const {
  uint64_t held = held_;
  size_t stream_bindings = stream_bindings_;
  if (const Type* replaced = map_.find(key); replaced != nullptr) {
    // A saturated count no longer tells what its bindings took, so it stays where it is.
    if (held != UINT64_MAX) held -= std::min(held, binding_bytes(key, *replaced));
    if (replaced->holds_stream()) --stream_bindings;
  }
  held = saturating_add(held, binding_bytes(key, value));
  if (value.holds_stream()) ++stream_bindings;
  return Dictionary(UniqueId::create(), map_.insert(std::move(key), std::move(value)), held,
                    stream_bindings);
}

const Type* Dictionary::find(const std::string& key) const { return map_.find(key); }

}  // namespace zanbrel
