/*
 * Adds shapes to immutable painters and joins painters. Bounds and byte counts are updated at each
 * step, so the getters cost nothing. Every result goes through the private constructor, which
 * takes a fresh id, while the persistent list shares the shapes that did not change.
 */
#include "image_recipe/src/painter/painter.hpp"

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {
namespace {

// What one drawn shape adds to a painter's bytes.
uint64_t entry_bytes(const PaintedIllustration& entry) {
  // Counts the entry itself plus each stored transform, then what the shape and the style report.
  // For example, three instances add 3 * sizeof(Transform2) on top of sizeof(PaintedIllustration).
  const uint64_t own = sizeof(PaintedIllustration) + entry.instances.size() * sizeof(Transform2);
  return saturating_add(saturating_add(own, entry.illustration.held_bytes()),
                        entry.render_style.held_bytes());
}

}  // namespace

Result<Painter> Painter::add_illustration(Illustration illustration, RenderStyle style,
                                          std::span<const Transform2> instances) const {
  if (instances.empty()) return Painter(illustrations_, bounds_, held_);
  if (!style.brush() && !style.fill()) {
    return fail(errors::UserInputError{"RenderStyle must have a fill, a brush, or both"});
  }
  Bounds2f bounds = bounds_;
  const std::optional<Bounds2f> shape = illustration.bounds();
  if (style.mode() != RenderStyleMode::Eraser && shape) {
    // A style without a brush pads by 0. With radius 2, a shape box (0,0)-(10,4) becomes
    // (-2,-2)-(12,6) before each transform is applied.
    const float r = style.brush() ? style.brush()->radius : 0.0f;
    const Bounds2f padded{{shape->min.x - r, shape->min.y - r},
                          {shape->max.x + r, shape->max.y + r}};
    // The empty case returned early, so instances[0] exists and seeds the union; each further
    // instance widens it.
    Bounds2f all = padded.applying_transform_and_then_axis_aligned(instances[0]);
    for (const Transform2& instance : instances.subspan(1)) {
      all = all.expanding_with_bounds(padded.applying_transform_and_then_axis_aligned(instance));
    }
    bounds = bounds.expanding_with_bounds(all);
  }
  PaintedIllustration entry{std::move(illustration), std::move(style),
                            std::vector<Transform2>(instances.begin(), instances.end())};
  // Saturating, so a sum that would pass UINT64_MAX stays there instead of wrapping.
  const uint64_t held = saturating_add(held_, entry_bytes(entry));
  return Painter(illustrations_.push_back(std::move(entry)), bounds, held);
}

Painter Painter::append(const Painter& other) const {
  // Bytes shared by both painters are counted twice, once per side.
  return Painter(illustrations_.append(other.illustrations_),
                 bounds_.expanding_with_bounds(other.bounds_), saturating_add(held_, other.held_));
}

}  // namespace zanbrel
