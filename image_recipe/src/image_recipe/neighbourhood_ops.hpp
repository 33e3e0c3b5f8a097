// The two operations that read a neighbourhood of every pixel: `ConvolutionOp` (a weighted sum
// over a kernel of width x height taps) and `MorphologicalOp` (the per-channel minimum or maximum
// over a square window). Both grow the region they produce and the region they need of their
// input by their radius; neither merges with a neighbour when fused.
#pragma once

#include <cstdint>
#include <vector>

#include "image_recipe/src/image_recipe/unary_op.hpp"

namespace zanbrel {

// InvalidInput when a side is below 1 or `weights` is below width x height (taken in 64 bits).
Result<void> check_convolution_kernel(size_t weights, int32_t kernel_width, int32_t kernel_height);

class ConvolutionOp final
    : public ImageRecipeUnaryOpOf<ConvolutionOp, ImageRecipeKind::Convolution> {
 public:
  // check_convolution_kernel's errors: the pass reads width x height weights, row by row.
  // Longer kernels are kept; the pass ignores the rest.
  static Result<ConvolutionOp> create(ImageRecipe input, std::vector<float> kernel,
                                      int32_t kernel_width, int32_t kernel_height,
                                      bool include_alpha);

  const std::vector<float>& kernel() const { return kernel_; }
  int32_t kernel_width() const { return kernel_width_; }
  int32_t kernel_height() const { return kernel_height_; }
  bool include_alpha() const { return include_alpha_; }
  // (width - 1) / 2 and (height - 1) / 2: an even side leaves its last column or row unread.
  float radius_x() const { return static_cast<float>((kernel_width_ - 1) / 2); }
  float radius_y() const { return static_cast<float>((kernel_height_ - 1) / 2); }

  // The weights' bit patterns in order (no length), width, height, then include_alpha.
  void hash_internal_items(Hasher& h) const override;
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  const ImageRecipe* color_representation_input() const override { return &input(); }
  Bounds2f working_space_bounds() const override { return grown(input().working_space_bounds()); }
  Bounds2f expand_bounds(const Bounds2f& requested) const override { return grown(requested); }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  bool output_space() const override { return false; }

 private:
  ConvolutionOp(ImageRecipe input, std::vector<float> kernel, int32_t kernel_width,
                int32_t kernel_height, bool include_alpha)
      : ImageRecipeUnaryOpOf(std::move(input)),
        kernel_(std::move(kernel)),
        kernel_width_(kernel_width),
        kernel_height_(kernel_height),
        include_alpha_(include_alpha) {}

  // Each axis grown by its radius and put in order.
  Bounds2f grown(const Bounds2f& bounds) const;

  std::vector<float> kernel_;
  int32_t kernel_width_;
  int32_t kernel_height_;
  bool include_alpha_;
};

class MorphologicalOp final
    : public ImageRecipeUnaryOpOf<MorphologicalOp, ImageRecipeKind::Morphological> {
 public:
  // The builders store a dimension of at least 1; the pass refuses windows wider than the
  // device's largest texture side.
  MorphologicalOp(ImageRecipe input, int32_t dimension, bool is_max)
      : ImageRecipeUnaryOpOf(std::move(input)), dimension_(dimension), is_max_(is_max) {}

  int32_t dimension() const { return dimension_; }
  bool is_max() const { return is_max_; }

  // dimension as 4 bytes, then is_max.
  void hash_internal_items(Hasher& h) const override;
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  const ImageRecipe* color_representation_input() const override { return &input(); }
  Bounds2f working_space_bounds() const override { return grown(input().working_space_bounds()); }
  Bounds2f expand_bounds(const Bounds2f& requested) const override { return grown(requested); }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool output_space() const override { return false; }

 private:
  // Every side moved out by the dimension, without reordering.
  Bounds2f grown(const Bounds2f& bounds) const;

  int32_t dimension_;
  bool is_max_;
};

}  // namespace zanbrel
