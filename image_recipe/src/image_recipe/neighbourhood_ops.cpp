/*
 * Validates convolution kernels and implements the two neighbourhood operations. A convolution is
 * only built through `create`, which checks the kernel, and `fuse` goes through it again;
 * morphology is rebuilt directly. Both render by handing their single input texture to their
 * shader pass. Both grow bounds by a radius: the convolution uses a per-axis radius from its
 * kernel sides, and the morphology uses its dimension.
 */
#include "image_recipe/src/image_recipe/neighbourhood_ops.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/shaders/convolution_pass.hpp"
#include "image_recipe/src/shaders/morphological_pass.hpp"

namespace zanbrel {

Result<void> check_convolution_kernel(size_t weights, int32_t kernel_width, int32_t kernel_height) {
  // Sides are rejected before the product, so only positive values reach the multiplication.
  if (kernel_width < 1 || kernel_height < 1) {
    return invalid_input(fmt::format(
        "convolution kernel width and height must be at least 1, got width {} and height {}",
        kernel_width, kernel_height));
  }
  // Both sides are positive, so the product fits in 64 bits.
  const uint64_t taps = uint64_t(kernel_width) * uint64_t(kernel_height);
  // Example: width 3 and height 3 need 9 weights, so 8 fails and 10 passes, with the tenth ignored
  // by the pass.
  if (weights < taps) {
    return invalid_input(
        fmt::format("convolution kernel of width {} and height {} needs {} weights, got {}",
                    kernel_width, kernel_height, taps, weights));
  }
  return {};
}

Result<ConvolutionOp> ConvolutionOp::create(ImageRecipe input, std::vector<float> kernel,
                                            int32_t kernel_width, int32_t kernel_height,
                                            bool include_alpha) {
  ZB_TRY_VOID(check_convolution_kernel(kernel.size(), kernel_width, kernel_height));
  return ConvolutionOp(std::move(input), std::move(kernel), kernel_width, kernel_height,
                       include_alpha);
}

void ConvolutionOp::hash_internal_items(Hasher& h) const {
  // Every stored weight is hashed, including any beyond width x height, so kernels that differ
  // only there hash apart.
  for (float weight : kernel_) h.write_f32(weight);
  h.write_i32(kernel_width_);
  h.write_i32(kernel_height_);
  h.write_bool(include_alpha_);
}

Result<std::optional<TiledTexture>> ConvolutionOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
    const Transform2& transform) const {
  // An empty span becomes an internal error rather than being read.
  if (inputs.empty()) return internal_error("convolution rendered without its input texture");
  return std::optional<TiledTexture>(
      ZB_TRY(convolution(render_context, inputs.front(), kernel_, kernel_width_, kernel_height_,
                         transform, bounds, include_alpha_)));
}

// The kernel's weights go into a texture of their own, made on the device outside the pool.
TextureNeed ConvolutionOp::texture_need(const StepTextures& step) const {
  return TextureNeed::taken(step.rendered_in(step.bounds()));
}

Result<ImageRecipe> ConvolutionOp::fuse(const RenderContext& render_context) const {
  ImageRecipe fused_input = ZB_TRY(input().fuse(render_context));
  // Rebuilding through `create` copies the kernel and checks it again.
  return ImageRecipe::create(std::make_unique<ConvolutionOp>(ZB_TRY(
      create(std::move(fused_input), kernel_, kernel_width_, kernel_height_, include_alpha_))));
}

bool ConvolutionOp::hit_test(Point2f point, const Transform2& transform,
                             std::vector<ImageRecipeHitTest>& hits) const {
  // Points outside the grown bounds answer true at once; inside them, the input decides.
  if (outside_of(point, working_space_bounds())) return true;
  return input().hit_test(point, transform, hits);
}

Bounds2f ConvolutionOp::grown(const Bounds2f& b) const {
  const float rx = radius_x();
  const float ry = radius_y();
  const float x0 = b.min.x - rx;
  const float x1 = b.max.x + rx;
  const float y0 = b.min.y - ry;
  const float y1 = b.max.y + ry;
  // Example: width 5 gives radius 2, so x 10..20 becomes 8..22. Ordering fixes inverted input: x
  // 20..10 becomes 18..12 and is returned as 12..18.
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

void MorphologicalOp::hash_internal_items(Hasher& h) const {
  h.write_i32(dimension_);
  h.write_bool(is_max_);
}

Result<std::optional<TiledTexture>> MorphologicalOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
    const Transform2& transform) const {
  if (inputs.empty()) return internal_error("morphology rendered without its input texture");
  return std::optional<TiledTexture>(ZB_TRY(morphological_internal(
      render_context, inputs.front(), dimension_, is_max_, transform, bounds)));
}

TextureNeed MorphologicalOp::texture_need(const StepTextures& step) const {
  return morphological_need(step, dimension_);
}

Result<ImageRecipe> MorphologicalOp::fuse(const RenderContext& render_context) const {
  ImageRecipe fused_input = ZB_TRY(input().fuse(render_context));
  return ImageRecipe::make<MorphologicalOp>(std::move(fused_input), dimension_, is_max_);
}

Bounds2f MorphologicalOp::grown(const Bounds2f& b) const {
  const float d = static_cast<float>(dimension_);
  // Unlike the convolution, the sides are not reordered. Example: dimension 3 turns x 10..20 into
  // 7..23.
  return {{b.min.x - d, b.min.y - d}, {b.max.x + d, b.max.y + d}};
}

}  // namespace zanbrel
