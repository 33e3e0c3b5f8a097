/*
 * Sums the bytes held by a style's brush and fill, and feeds the hasher its content without the
 * id.
 */
#include "image_recipe/src/painter/render_style.hpp"

#include "kit/src/saturating.hpp"

namespace zanbrel {

uint64_t RenderStyle::held_by(const std::optional<Brush>& brush, const std::optional<Fill>& fill) {
  return saturating_add(brush ? brush->held_bytes() : 0, fill ? fill->held_bytes() : 0);
}

void RenderStyle::hash(Hasher& h) const {
  // Writing a presence flag before each part keeps a fill-only style apart from a brush-only one.
  h.write_u64(brush_ ? 1 : 0);
  if (brush_) brush_->hash(h);
  h.write_u64(fill_ ? 1 : 0);
  if (fill_) fill_->hash(h);
  h.write_u64(static_cast<uint64_t>(mode_));
}

}  // namespace zanbrel
