/*
 * Answers for the painter source: it paints into a new texture over the requested bounds under the
 * transform, and it asks for a multisampled output covering the step's bounds. It hit-tests
 * against the painter's bounds alone.
 */
#include "image_recipe/src/image_recipe/painter_op.hpp"

#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/shaders/freeform_pass.hpp"
#include "image_recipe/src/shaders/painter/painter_pass.hpp"

namespace zanbrel {

Result<std::optional<TiledTexture>> PainterOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture>, const Bounds2f& bounds,
    const Transform2& transform) const {
  return std::optional<TiledTexture>(ZB_TRY(paint(render_context, painter_, transform, bounds)));
}

TextureNeed PainterOp::texture_need(const StepTextures& step) const {
  return multisampled_output_need(step, step.bounds());
}

Result<ColorRepresentation> PainterOp::color_representation() const {
  return painter_output_color_representation();
}

Result<ImageRecipe> PainterOp::fuse(const RenderContext&) const {
  // With no inputs to fuse, the node is rebuilt over the same painter.
  return ImageRecipe::make<PainterOp>(painter_);
}

bool PainterOp::hit_test(Point2f point, const Transform2&, std::vector<ImageRecipeHitTest>&) const {
  return outside_of(point, painter_.bounds());
}

}  // namespace zanbrel
