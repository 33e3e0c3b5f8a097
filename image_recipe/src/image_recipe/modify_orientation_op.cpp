/*
 * Builds the coordinate mapping for each orientation change and uses it for bounds, rendering and
 * hit tests. Bounds and `orientation_transform` both take only the input's extent, so the result
 * starts at the origin. Rendering chooses between running the orientation pass and re-pointing the
 * input texture's screen-to-texture transform. `texture_need` makes the same choice from the
 * step's transform, so the two branches must stay in step.
 */
#include "image_recipe/src/image_recipe/modify_orientation_op.hpp"

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/modify_orientation_pass.hpp"

namespace zanbrel {
namespace {

// min and max where a comparison with NaN keeps 0, the other side.
float min_with_zero(float v) { return v < 0.0f ? v : 0.0f; }
float max_with_zero(float v) { return v > 0.0f ? v : 0.0f; }

SquareMatrix3 rows(std::array<float, 9> entries) {
  SquareMatrix3 m;
  m.entries = entries;
  return m;
}

}  // namespace

Transform2 orientation_transform(OrientationChange change, float w, float h) {
  using C = OrientationChange;
  SquareMatrix3 matrix;
  SquareMatrix3 inverse;
  switch (change) {
    case C::FlipHorizontal:
      // Flips and the transpose are their own inverses. Example: with w = 4, x = 1 maps to -1 + 4
      // = 3, and 3 maps back to 1.
      matrix = inverse = rows({-1, 0, w, 0, 1, 0, 0, 0, 1});
      break;
    case C::Rotate180:
      matrix = inverse = rows({-1, 0, w, 0, -1, h, 0, 0, 1});
      break;
    case C::FlipVertical:
      matrix = inverse = rows({1, 0, 0, 0, -1, h, 0, 0, 1});
      break;
    case C::Transpose:
      matrix = inverse = rows({0, 1, 0, 1, 0, 0, 0, 0, 1});
      break;
    case C::Rotate90Clockwise:
      // Turns need a separate inverse. Example: with h = 3, the changed image's point (1, 0) maps
      // to input (0, 2), and the inverse takes (0, 2) back to (1, 0).
      matrix = rows({0, 1, 0, -1, 0, h, 0, 0, 1});
      inverse = rows({0, -1, h, 1, 0, 0, 0, 0, 1});
      break;
    case C::Traverse:
      matrix = rows({0, -1, w, -1, 0, h, 0, 0, 1});
      inverse = rows({0, -1, h, -1, 0, w, 0, 0, 1});
      break;
    case C::Rotate90CounterClockwise:
      matrix = rows({0, -1, w, 1, 0, 0, 0, 0, 1});
      inverse = rows({0, 1, 0, -1, 0, w, 0, 0, 1});
      break;
  }
  return Transform2{matrix, inverse};
}

Bounds2f ModifyOrientationOp::working_space_bounds() const {
  const Bounds2f in = input().working_space_bounds();
  const float w = in.max.x - in.min.x;
  const float h = in.max.y - in.min.y;
  const bool swap = orientation_swaps_extent(change_);
  const float ex = swap ? h : w;
  const float ey = swap ? w : h;
  // Example: input bounds (5, 5) to (9, 7) give w = 4 and h = 2, so a swapping change yields (0,
  // 0) to (2, 4). A negative extent puts min at the extent and max at 0, and a NaN extent
  // collapses that axis to 0.
  return {{min_with_zero(ex), min_with_zero(ey)}, {max_with_zero(ex), max_with_zero(ey)}};
}

Result<std::optional<TiledTexture>> ModifyOrientationOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f&,
    const Transform2& transform) const {
  const Bounds2f in = input().working_space_bounds();
  // Only under the identity transform does the pass rewrite the texels into a new texture, and it
  // is given the input's bounds.
  if (transform.is_identity()) {
    return std::optional<TiledTexture>(
        ZB_TRY(modify_orientation(render_context, inputs[0], change_, in)));
  }
  // Otherwise the orientation transform is combined with the input's screen-to-texture transform,
  // and the texture is cloned with the result, so no pass is recorded.
  const Transform2 t = orientation_transform(change_, in.max.x - in.min.x, in.max.y - in.min.y);
  const Transform2 moved = mul(t, inputs[0].screen_to_texture_transform());
  return std::optional<TiledTexture>(
      ZB_TRY(inputs[0].clone_with_screen_to_texture_transform(render_context.context(), moved)));
}

// Under another transform the input's texture is read through a changed transform instead.
TextureNeed ModifyOrientationOp::texture_need(const StepTextures& step) const {
  if (!step.transform().is_identity()) return TextureNeed::existing(step.inputs().front());
  return modify_orientation_need(step, change_, input().working_space_bounds());
}

Result<ImageRecipe> ModifyOrientationOp::fuse(const RenderContext& render_context) const {
  return ImageRecipe::make<ModifyOrientationOp>(ZB_TRY(input().fuse(render_context)), change_);
}

bool ModifyOrientationOp::hit_test(Point2f point, const Transform2& transform,
                                   std::vector<ImageRecipeHitTest>& hits) const {
  const Bounds2f in = input().working_space_bounds();
  const Transform2 t = orientation_transform(change_, in.max.x - in.min.x, in.max.y - in.min.y);
  // The input is tested at the mapped point, with `t` composed onto the incoming transform.
  return input().hit_test(t.apply(point), mul(transform, t), hits);
}

}  // namespace zanbrel
