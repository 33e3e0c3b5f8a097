#include "image_recipe/src/painter/render_style.hpp"

namespace zanbrel {

void RenderStyle::hash(Hasher& h) const {
  h.write_u64(brush_ ? 1 : 0);
  if (brush_) brush_->hash(h);
  h.write_u64(fill_ ? 1 : 0);
  if (fill_) fill_->hash(h);
  h.write_u64(static_cast<uint64_t>(mode_));
}

}  // namespace zanbrel
