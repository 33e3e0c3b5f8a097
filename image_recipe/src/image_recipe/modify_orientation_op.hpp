// `ModifyOrientationOp`: its input flipped, turned or transposed, always placed from the origin
// whatever the input's position. Under the identity render transform the orientation pass
// rewrites the texels; under any other transform no pass runs and the input's texture is read
// through a changed screen-to-texture transform.
#pragma once

#include "image_recipe/src/image_recipe/unary_op.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"

namespace zanbrel {

class ModifyOrientationOp final
    : public ImageRecipeUnaryOpOf<ModifyOrientationOp, ImageRecipeKind::ModifyOrientation> {
 public:
  ModifyOrientationOp(ImageRecipe input, OrientationChange change)
      : ImageRecipeUnaryOpOf(std::move(input)), change_(change) {}

  OrientationChange change() const { return change_; }

  // The code as 8 bytes.
  void hash_internal_items(Hasher& h) const override {
    h.write_u64(static_cast<uint64_t>(change_));
  }
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  const ImageRecipe* color_representation_input() const override { return &input(); }
  // From the origin to the input's extent, its sides swapped by the changes that swap them.
  Bounds2f working_space_bounds() const override;
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  // The point mapped into the input through the orientation transform.
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  bool output_space() const override { return false; }

 private:
  OrientationChange change_;
};

// The transform from the changed image's coordinates to the input's, for an input extent of
// `width` x `height` (fractions kept), with its exact inverse.
Transform2 orientation_transform(OrientationChange change, float width, float height);

}  // namespace zanbrel
