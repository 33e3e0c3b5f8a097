/*
 * Builds and renders crop nodes, each holding its input, the crop rectangle and an optional mask
 * recipe that paints that rectangle opaque white. create paints the mask once, and with_mask and
 * fuse reuse it. Under the identity transform, perform_render_passes copies the integer box out of
 * the input texture. Under any other transform it stencil-blends the mask over the input, reading
 * the mask at inputs[1], which matches the order in which dependencies lists it. texture_need
 * makes the same identity-or-not choice, so the texture it asks for matches what the render
 * produces.
 */
#include "image_recipe/src/image_recipe/crop_op.hpp"

#include <algorithm>

#include "image_recipe/src/image_recipe/painter_op.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/shaders/blend_pass.hpp"
#include "image_recipe/src/texture/texture_bounds.hpp"

namespace zanbrel {

Result<CropOp> CropOp::create(const Context&, ImageRecipe input, const Bounds2f& rect) {
  // An opaque white rectangle over the crop rect: under a moving transform the input keeps its
  // pixels only where the transformed rectangle is painted.
  const ProfiledColor white = ZB_TRY(
      ProfiledColor::new_rgba({1.0f, 1.0f, 1.0f, 1.0f}, painter_input_color_representation()));
  RenderStyle style(std::nullopt, ZB_TRY(Fill::solid(white)));
  Rectangle shape;
  // The shape is centred on the rect's midpoint and sized by its extent; for example, min (10,20)
  // and max (30,60) give centre (20,40) and dimensions (20,40).
  shape.center = PathPoint::at(Point2f(rect.min.x + 0.5f * (rect.max.x - rect.min.x),
                                       rect.min.y + 0.5f * (rect.max.y - rect.min.y)));
  shape.dimensions = Vector2f(rect.max.x - rect.min.x, rect.max.y - rect.min.y);
  const Transform2 identity = Transform2::identity();
  Painter painter = ZB_TRY(
      Painter().add_illustration(Illustration{shape}, std::move(style), std::span(&identity, 1)));
  // The mask is wrapped as a PainterOp recipe, so it renders like any other node.
  return CropOp(std::move(input), rect, ImageRecipe::make<PainterOp>(std::move(painter)));
}

CropOp CropOp::with_mask(ImageRecipe input, const Bounds2f& rect, std::optional<ImageRecipe> mask) {
  return CropOp(std::move(input), rect, std::move(mask));
}

// Only the rect is written here; the input and mask are not hashed by this method.
void CropOp::hash_internal_items(Hasher& h) const {
  h.write_f32(rect_.min.x);
  h.write_f32(rect_.min.y);
  h.write_f32(rect_.max.x);
  h.write_f32(rect_.max.y);
}

std::vector<ImageRecipeDependency> CropOp::dependencies() const {
  std::vector<ImageRecipeDependency> out = ImageRecipeUnaryOpOf::dependencies();
  // The mask is drawn in the same coordinates as the input, so it gets the identity transform;
  // without a mask the list holds only the input.
  if (mask_) out.push_back({&*mask_, Transform2::identity()});
  return out;
}

// Example: min (2.7,-1.5) and max (0.2,3.9) cut to x0=2, y0=-1, x1=0, y1=3, then order to the box
// (0,-1)-(2,3).
Bounds2i crop_integer_box(const Bounds2f& rect) {
  const int32_t x0 = texture::saturating_i32(rect.min.x);
  const int32_t y0 = texture::saturating_i32(rect.min.y);
  const int32_t x1 = texture::saturating_i32(rect.max.x);
  const int32_t y1 = texture::saturating_i32(rect.max.y);
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

Result<std::optional<TiledTexture>> CropOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
    const Transform2& transform) const {
  if (transform.is_identity()) {
    const Bounds2i box = crop_integer_box(rect_);
    // The box's region of the possibly tiled input is gathered into one texture.
    TiledTexture::SharedTexture region =
        ZB_TRY(inputs[0].untile(render_context.context(), render_context.encoder(), box));
    // Placing the raster at box.min keeps the copied pixels at the crop's own coordinates instead
    // of at the origin.
    return std::optional<TiledTexture>(ZB_TRY(render_context.new_tiled_texture_raster_at_origin(
        std::move(region), Transform2::identity(), box.min)));
  }
  // This happens when the crop was built by with_mask with no mask, or when the mask texture was
  // not passed in; the error avoids reading inputs[1] out of range.
  if (!mask_ || inputs.size() < 2) {
    return internal_error("a crop rendered moved, scaled or rotated needs its painted mask");
  }
  return std::optional<TiledTexture>(
      ZB_TRY(blend(render_context, inputs[1], inputs[0], bounds, BlendMode::Stencil)));
}

// Under the identity transform the region's copy is counted even where the input already is
// exactly that region and untile hands it on.
TextureNeed CropOp::texture_need(const StepTextures& step) const {
  // This makes the same identity test as perform_render_passes: an exact pooled texture in the
  // input's format, sized to the integer box that untile will fill.
  if (step.transform().is_identity()) {
    return TextureNeed::taken(step.pooled(
        TiledTexture::untile_request(step.inputs().front().format, crop_integer_box(rect_)),
        TextureFit::Exact));
  }
  // Otherwise the need is the texture the blend renders over the step's bounds.
  return TextureNeed::taken(step.rendered_in(step.bounds()));
}

Result<ImageRecipe> CropOp::fuse(const RenderContext& render_context) const {
  ImageRecipe fused_input = ZB_TRY(input().fuse(render_context));
  std::optional<ImageRecipe> mask;
  // The mask is fused on its own; it is not painted again.
  if (mask_) mask = ZB_TRY(mask_->fuse(render_context));
  return ImageRecipe::make<CropOp>(with_mask(std::move(fused_input), rect_, std::move(mask)));
}

bool CropOp::hit_test(Point2f point, const Transform2& transform,
                      std::vector<ImageRecipeHitTest>& hits) const {
  // Each axis is ordered so that a rect stored reversed still bounds the test; for example, min
  // (5,0) and max (1,4) become (1,0)-(5,4).
  const Bounds2f ordered{{std::min(rect_.min.x, rect_.max.x), std::min(rect_.min.y, rect_.max.y)},
                         {std::max(rect_.min.x, rect_.max.x), std::max(rect_.min.y, rect_.max.y)}};
  // True means the point misses; the input is not asked.
  if (outside_of(point, ordered)) return true;
  return input().hit_test(point, transform, hits);
}

}  // namespace zanbrel
