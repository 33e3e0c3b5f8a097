/*
 * Implements BlendOp's recipe-tree operations: hashing, dependencies, rendering, bounds, fusing
 * and tree searches. The foreground is always seen through transform_ and the background
 * untransformed. So each walk applies the transform on the foreground side only, composing it with
 * the caller's transform as mul(transform, transform_).
 */
#include "image_recipe/src/image_recipe/blend_op.hpp"

#include <array>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/blend_pass.hpp"

namespace zanbrel {
namespace {

// Corners in the order min-min, max-min, max-max, min-max; only the set matters to the box built
// from them.
std::array<Point2f, 4> corners(const Bounds2f& b) {
  return {{{b.min.x, b.min.y}, {b.max.x, b.min.y}, {b.max.x, b.max.y}, {b.min.x, b.max.y}}};
}

}  // namespace

void BlendOp::hash_internal_items(Hasher& h) const {
  transform_.hash(h);
  h.write_u64(static_cast<uint64_t>(mode_));
}

std::vector<ImageRecipeDependency> BlendOp::dependencies() const {
  return {{&inputs_.first, transform_}, {&inputs_.second, Transform2::identity()}};
}

Result<std::optional<TiledTexture>> BlendOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
    const Transform2&) const {
  // Inputs arrive in dependencies() order, so inputs[0] is the already placed foreground and
  // inputs[1] the background. The caller's transform is unused because placement happened
  // upstream.
  return std::optional<TiledTexture>(
      ZB_TRY(blend(render_context, inputs[0], inputs[1], bounds, mode_)));
}

TextureNeed BlendOp::texture_need(const StepTextures& step) const {
  return TextureNeed::taken(step.rendered_in(step.bounds()));
}

Bounds2f BlendOp::working_space_bounds() const {
  std::array<Point2f, 8> points;
  const auto fg = corners(foreground().working_space_bounds());
  // Transforming the four corners rather than the box keeps a rotated foreground covered. For
  // example, a unit square rotated 45° about the origin gives corners (0,0), (0.71,0.71), (0,1.41)
  // and (-0.71,0.71), so x spans -0.71 to 0.71.
  for (size_t i = 0; i < 4; ++i) points[i] = transform_.apply(fg[i]);
  const auto bg = corners(background().working_space_bounds());
  for (size_t i = 0; i < 4; ++i) points[4 + i] = bg[i];
  // Seeded with a real point rather than infinities, so the box is never inverted; the eight
  // points always include at least one.
  Bounds2f box{points[0], points[0]};
  for (size_t i = 1; i < points.size(); ++i) {
    const Point2f& p = points[i];
    if (box.min.x > p.x) box.min.x = p.x;
    if (box.min.y > p.y) box.min.y = p.y;
    if (p.x > box.max.x) box.max.x = p.x;
    if (p.y > box.max.y) box.max.y = p.y;
  }
  return box;
}

Result<ImageRecipe> BlendOp::fuse(const RenderContext& render_context) const {
  ImageRecipe foreground_fused = ZB_TRY(foreground().fuse(render_context));
  ImageRecipe background_fused = ZB_TRY(background().fuse(render_context));
  return ImageRecipe::make<BlendOp>(std::move(foreground_fused), std::move(background_fused),
                                    transform_, mode_);
}

bool BlendOp::hit_test(Point2f point, const Transform2& transform,
                       std::vector<ImageRecipeHitTest>& hits) const {
  // The point is carried into the foreground's own space by the inverse, while the accumulated
  // transform gains transform_ for anything the foreground records.
  const Point2f in_foreground = transform_.inverted().apply(point);
  const bool foreground_missed =
      foreground().hit_test(in_foreground, mul(transform, transform_), hits);
  const bool background_missed = background().hit_test(point, transform, hits);
  // Both calls run before the &&, so both inputs always append their hits.
  return foreground_missed && background_missed;
}

void BlendOp::find_in_tree(u128 node_id, const Transform2& transform,
                           std::vector<ImageRecipeTreeMatch>& matches) const {
  // Background matches are appended first, with the caller's transform unchanged.
  background().find_in_tree(node_id, transform, matches);
  foreground().find_in_tree(node_id, mul(transform, transform_), matches);
}

std::optional<ImageRecipe> BlendOp::search_ancestor_in_tree(
    u128 node_id, const ImageRecipeOpPredicate& predicate,
    std::vector<ImageRecipe>& ancestors) const {
  // The nearest ancestor, at the back of the stack, is held out while the background is searched,
  // so it cannot be returned for a node in the background. It is put back before the foreground
  // search. An empty stack holds nothing out.
  std::optional<ImageRecipe> top;
  if (!ancestors.empty()) {
    top = std::move(ancestors.back());
    ancestors.pop_back();
  }
  std::optional<ImageRecipe> found =
      background().search_ancestor_in_tree(node_id, predicate, ancestors);
  if (top) ancestors.push_back(std::move(*top));
  if (found) return found;
  return foreground().search_ancestor_in_tree(node_id, predicate, ancestors);
}

}  // namespace zanbrel
