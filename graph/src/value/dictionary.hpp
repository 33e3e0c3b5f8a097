// Dictionary: an immutable map from text keys to values with an identity of its own; the
// custom-shader nodes turn it into the sorted named parameters of a user's shader
// (image_recipe/src/nodes/dictionary_shader_inputs.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/src/collections/persistent_hash_map.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

class Type;

// Places keys in the map. The seed is drawn at random for each new empty dictionary, so no
// result may depend on the map's visiting order.
struct DictionaryKeyHash {
  uint64_t seed = 0;
  size_t operator()(const std::string& key) const;
};

class Dictionary {
 public:
  using Map = PersistentHashMap<std::string, Type, DictionaryKeyHash>;

  // An empty dictionary with a fresh id and a newly seeded key hash.
  static Dictionary create();

  // A new dictionary with `key` bound to `value` (an existing binding replaced) and a fresh
  // id; storage not on the changed path stays shared with this one.
  Dictionary add(std::string key, Type value) const;

  UniqueId id() const { return id_; }
  const Map& map() const { return map_; }
  size_t size() const { return map_.size(); }
  const Type* find(const std::string& key) const;
  // Bytes of the keys' texts and of the values with what they hold, kept as bindings are added
  // and replaced, so telling it costs the same for any dictionary. Stops at UINT64_MAX.
  uint64_t held_bytes() const { return held_; }
  // Whether a bound value is a stream or holds one, at any depth; kept as bindings are added and
  // replaced, like the bytes, so that the result cache can refuse such a dictionary at once.
  bool holds_stream() const { return stream_bindings_ > 0; }

  // Only the identity: equal contents made separately hash differently.
  void hash(Hasher& h) const { id_.hash(h); }

 private:
  Dictionary(UniqueId id, Map map, uint64_t held, size_t stream_bindings)
      : id_(id), map_(std::move(map)), held_(held), stream_bindings_(stream_bindings) {}
  UniqueId id_;
  Map map_;
  uint64_t held_ = 0;
  // How many bound values hold a stream: a count rather than a flag, so that replacing one of
  // them tells whether another still does.
  size_t stream_bindings_ = 0;
};

}  // namespace zanbrel
