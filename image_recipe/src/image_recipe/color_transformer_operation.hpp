// The recipe operation that applies a chain of per-pixel colour steps to one input in a single
// shader pass. Every constructor makes one step; fusion merges stacked operations within the
// uniform-buffer budget of one shader stage. The same chain runs on the CPU for one colour.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/unary_op.hpp"

namespace zanbrel {

class ColorTransformerShaderOp final
    : public ImageRecipeUnaryOpOf<ColorTransformerShaderOp,
                                  ImageRecipeKind::ColorTransformerShader> {
 public:
  ColorTransformerShaderOp(ImageRecipe input, std::vector<ColorTransformerPass> passes)
      : ImageRecipeUnaryOpOf(std::move(input)), passes_(std::move(passes)) {}

  // A caller-written step: a body taking "input: vec4<f32>", module-scope helpers, its inputs.
  static ColorTransformerShaderOp custom(ImageRecipe input, std::string function_body,
                                         std::string helpers,
                                         std::vector<CustomTransformerShaderInput> inputs);
  static ColorTransformerShaderOp linear_transform(ImageRecipe input, const SquareMatrix4& matrix);
  static ColorTransformerShaderOp color_invert(ImageRecipe input);
  static ColorTransformerShaderOp rgb_curve(ImageRecipe input, CurveType red, CurveType green,
                                            CurveType blue, CurveType alpha, bool forward);
  static ColorTransformerShaderOp color_add(ImageRecipe input, std::array<float, 4> offset);
  static ColorTransformerShaderOp premultiply_alpha(ImageRecipe input);
  static ColorTransformerShaderOp unpremultiply_alpha(ImageRecipe input);
  static ColorTransformerShaderOp cube_root_signed(ImageRecipe input);
  static ColorTransformerShaderOp cubed(ImageRecipe input);

  const std::vector<ColorTransformerPass>& passes() const { return passes_; }
  // What the steps keep alive: callers' texts and inputs, sampled curves.
  uint64_t own_held_bytes() const override;

  // The step count (8 bytes), then the steps.
  void hash_internal_items(Hasher& h) const override;
  // The one input through the colour-transformer pass; InternalUnexpected without an input.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // Steps never change the representation a recipe reports; conversions add a marker for that.
  const ImageRecipe* color_representation_input() const override { return &input(); }
  // Without steps: the fused input. Over another colour-transformer operation: a suffix of its
  // steps joins this one's while the budget allows. Otherwise: this operation over the fused
  // input, its steps passed through ColorTransformerPass::fuse.
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool output_space() const override { return input().output_space(); }
  // The input's colour through every step; the first failing step's error (custom steps have no
  // CPU form).
  Result<ProfiledColor> cpu_evaluate() const override;

 private:
  static ColorTransformerShaderOp one(ImageRecipe input, ColorTransformerPass pass);

  std::vector<ColorTransformerPass> passes_;
};

}  // namespace zanbrel
