// Handles to the values that later subsystems own (recipes, images, painters, brushes, fills,
// render styles, paths, fonts, styled text, sequences, colour representations, profiled
// colours). The graph value holds them behind shared handles to declared types, so those
// subsystems define the types without changing the value type. Each handle already feeds the
// hash bytes that belong to its kind.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

// Defined by the subsystems that own them.
class Brush;
class Fill;
class RenderStyle;
class StyledCharacter;
class StyledString;
class ColorRepresentation;
class ProfiledColor;
class Font;
class Painter;
class Path;
class Image;
class ImageRecipe;
class MovieRecipe;

// One object a value keeps alive that other values may keep alive too (the font of a styled
// character), with its bytes, which the value's own count includes. A list counts each such
// object once, with the first item that holds it, however many of its items hold it.
struct SharedHeld {
  UniqueId id;
  uint64_t bytes = 0;  // 0: the value keeps no such object
};

// A shared, immutable object whose hash is its own: the hash function is bound where the handle
// is made, which is code that sees the complete type (`Opaque<Brush>::make(brush)`). So is the
// count of the bytes the object keeps alive, for the result cache's byte budget, when the type
// can tell it (`held_bytes()`); the handle keeps that count, so it is asked once. The maker may
// name the part of that count that other values share (`make(object, shared)`).
template <class T>
class Opaque {
 public:
  static Opaque make(std::shared_ptr<const T> object, SharedHeld shared = {}) requires
      requires(const T& t, Hasher& h) {
    t.hash(h);
  }
  {
    uint64_t held = 0;
    if constexpr (requires(const T& t) { t.held_bytes(); })
      held = object ? object->held_bytes() : 0;
    const HashFn hash = [](const T& t, Hasher& h) { t.hash(h); };
    return Opaque(std::move(object), hash, held, shared);
  }

  const T* get() const { return object_.get(); }
  const std::shared_ptr<const T>& shared() const { return object_; }

  void hash(Hasher& h) const {
    if (object_) hash_(*object_, h);
  }
  uint64_t held_bytes() const { return held_; }
  SharedHeld shared_held() const { return object_ ? shared_ : SharedHeld{}; }

 private:
  using HashFn = void (*)(const T&, Hasher&);
  Opaque(std::shared_ptr<const T> object, HashFn hash, uint64_t held, SharedHeld shared)
      : object_(std::move(object)), hash_(hash), held_(held), shared_(shared) {}
  std::shared_ptr<const T> object_;
  HashFn hash_;
  uint64_t held_ = 0;
  SharedHeld shared_;
};

// Counts the bytes an object keeps alive (an image's texture, a path's points, a font's file, a
// sequence's images), for the result cache's byte budget. Bound where a handle is made, by code
// that sees the complete type, as Opaque binds its hash. The objects keep their counts as they
// are made, so a counter answers at once.
template <class T>
using HeldBytesCounter = uint64_t (*)(const T&);

// A shared object told apart by its identity: the hash feeds the UniqueId its maker took (a
// font, painter or path by its constructor, an image when it was decoded), never the content.
template <class T>
struct Identified {
  UniqueId id;
  std::shared_ptr<const T> object;
  HeldBytesCounter<T> count_held = nullptr;  // none: the object counts nothing

  void hash(Hasher& h) const { id.hash(h); }
  uint64_t held_bytes() const { return object && count_held ? count_held(*object) : 0; }
};

// A decoded image: the shared handle with the image's id.
using ImageWrapped = Identified<Image>;

// A composition: the recipe with the 64-bit content hash computed when it was built, so that
// hashing never walks the recipe tree.
struct CompositionValue {
  uint64_t content_hash = 0;
  std::shared_ptr<const ImageRecipe> recipe;
  HeldBytesCounter<ImageRecipe> count_held = nullptr;  // none: the recipe counts nothing

  void hash(Hasher& h) const { h.write_u64(content_hash); }
  uint64_t held_bytes() const { return recipe && count_held ? count_held(*recipe) : 0; }
};

// A video recipe paired with the id taken when the sequence value was made.
struct SequenceValue {
  std::shared_ptr<const MovieRecipe> recipe;
  UniqueId id;
  HeldBytesCounter<MovieRecipe> count_held = nullptr;  // none: the recipe counts nothing

  void hash(Hasher& h) const { id.hash(h); }
  uint64_t held_bytes() const { return recipe && count_held ? count_held(*recipe) : 0; }
};

}  // namespace zanbrel
