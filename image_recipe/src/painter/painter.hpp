// The vector drawing a composition can be made from: an ordered list of shapes, each with the
// style it is drawn with and the transforms it is drawn at, and the box holding everything drawn.
// Painters are immutable; every operation returns a new painter that shares the unchanged part
// of the list and takes a fresh id, so the recipe cache tells every drawing apart.
//
// Threading: immutable; shared storage is released through atomic counts.
#pragma once

#include <span>
#include <vector>

#include "illustration/src/illustration.hpp"
#include "image_recipe/src/painter/render_style.hpp"
#include "kit/src/collections/persistent_vector.hpp"
#include "kit/src/error.hpp"
#include "kit/src/id.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

struct PaintedIllustration {
  Illustration illustration;
  RenderStyle render_style;
  // One drawing per transform, in order; never empty.
  std::vector<Transform2> instances;
};

class Painter {
 public:
  // No shapes, a fresh id, bounds (0, 0)-(0, 0).
  Painter() : id_(UniqueId::create()) {}

  // The shape drawn with `style` once per instance, on top of what is there. An empty instance
  // list changes nothing but the id; a style with neither brush nor fill is a UserInputError.
  // Bounds grow by the shape's box padded by the brush radius through every instance, except
  // for erasers and shapes without bounds.
  Result<Painter> add_illustration(Illustration illustration, RenderStyle style,
                                   std::span<const Transform2> instances) const;
  // This painter's shapes, then `other`'s; the bounds hold both.
  Painter append(const Painter& other) const;

  const PersistentVector<PaintedIllustration>& illustrations() const { return illustrations_; }
  UniqueId unique_id() const { return id_; }
  const Bounds2f& bounds() const { return bounds_; }

  // Painters are told apart by identity.
  void hash(Hasher& h) const { id_.hash(h); }

  // Bytes the shapes keep alive (paths' points, styles' inputs, instances), for the result
  // cache's byte budget: kept as shapes are added, so telling it costs the same for any painter.
  // Shapes shared with earlier painters count here too; the sum stops at UINT64_MAX.
  uint64_t held_bytes() const { return held_; }

 private:
  Painter(PersistentVector<PaintedIllustration> illustrations, Bounds2f bounds, uint64_t held)
      : illustrations_(std::move(illustrations)),
        id_(UniqueId::create()),
        bounds_(bounds),
        held_(held) {}

  PersistentVector<PaintedIllustration> illustrations_;
  UniqueId id_;
  // Starts as the zero box, so it always holds the origin.
  Bounds2f bounds_{};
  uint64_t held_ = 0;
};

}  // namespace zanbrel
