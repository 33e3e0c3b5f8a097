// The recipe operations over caller-written WGSL that run as whole passes: a point effect
// confined to a disc around a centre, a spacial effect whose pixels read the input up to a
// maximum distance away, and a freeform image drawn from nothing over given bounds. They hold
// the snippet, its named inputs and the geometry the planner needs; the passes build the shaders.
// The builders check the parameters; these operations accept whatever they are given.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/unary_op.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

// The caller's WGSL and named inputs of one of these operations.
struct ShaderSnippet {
  std::string function_body;
  std::string helpers;
  std::vector<CustomTransformerShaderInput> inputs;

  // The texts and what the inputs keep alive.
  uint64_t held_bytes() const;
};

// An effect over one input, which keeps the input's representation.
template <class Record, ImageRecipeKind Kind>
class ImageRecipeEffectOpOf : public ImageRecipeUnaryOpOf<Record, Kind> {
 public:
  ImageRecipeEffectOpOf(ImageRecipe input, ShaderSnippet snippet)
      : ImageRecipeUnaryOpOf<Record, Kind>(std::move(input)), snippet_(std::move(snippet)) {}

  const ShaderSnippet& snippet() const { return snippet_; }
  const ImageRecipe* color_representation_input() const override { return &this->input(); }
  uint64_t own_held_bytes() const override { return snippet_.held_bytes(); }
  bool output_space() const override { return false; }

 protected:
  ShaderSnippet snippet_;
};

class PointEffectShaderOp final
    : public ImageRecipeEffectOpOf<PointEffectShaderOp, ImageRecipeKind::PointEffectShader> {
 public:
  PointEffectShaderOp(ImageRecipe input, std::string function_body, std::string helpers,
                      std::array<float, 2> effect_center_point,
                      std::vector<CustomTransformerShaderInput> inputs, float effect_radius)
      : ImageRecipeEffectOpOf(std::move(input),
                              {std::move(function_body), std::move(helpers), std::move(inputs)}),
        effect_center_point_(effect_center_point),
        effect_radius_(effect_radius) {}

  std::array<float, 2> effect_center_point() const { return effect_center_point_; }
  float effect_radius() const { return effect_radius_; }
  // The square centre ± radius, ordered on each axis (a negative radius flips nothing).
  Bounds2f effect_box() const;

  // Body, helpers, centre x and y, radius (bit patterns), the input count and the inputs.
  void hash_internal_items(Hasher& h) const override;
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // The input's extent joined with the effect box.
  Bounds2f working_space_bounds() const override;
  // A request overlapping the effect box with positive extent also needs the whole box, since
  // pixels within the disc may come from anywhere in it; any other request is unchanged.
  Bounds2f expand_bounds(const Bounds2f& requested) const override;
  // The operation over the fused input; nothing merges into a point effect.
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  // Inside the effect box (border included) the point counts as covered; elsewhere the input
  // decides. The input is asked first either way, so its hits are collected.
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;

 private:
  std::array<float, 2> effect_center_point_;
  float effect_radius_;
};

class SpacialEffectShaderOp final
    : public ImageRecipeEffectOpOf<SpacialEffectShaderOp, ImageRecipeKind::SpacialEffectShader> {
 public:
  SpacialEffectShaderOp(ImageRecipe input, std::string function_body, std::string helpers,
                        std::vector<CustomTransformerShaderInput> inputs, float max_displacement)
      : ImageRecipeEffectOpOf(std::move(input),
                              {std::move(function_body), std::move(helpers), std::move(inputs)}),
        max_displacement_(max_displacement) {}

  float max_displacement() const { return max_displacement_; }

  // Body, helpers, the displacement (bit pattern), the input count and the inputs.
  void hash_internal_items(Hasher& h) const override;
  // The displacement only shapes the bounds; the pass never sees it.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // The input's extent and any request grow by the displacement on every side.
  Bounds2f working_space_bounds() const override;
  Bounds2f expand_bounds(const Bounds2f& requested) const override;
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;

 private:
  float max_displacement_;
};

// No input: the snippet alone colours `bounds`, its values read in `working_color_representation`.
class FreeformShaderOp final
    : public ImageRecipeOpOf<FreeformShaderOp, ImageRecipeKind::FreeformShader> {
 public:
  FreeformShaderOp(ShaderSnippet snippet, ColorRepresentation working_color_representation,
                   const Bounds2f& bounds)
      : snippet_(std::move(snippet)),
        working_color_representation_(std::move(working_color_representation)),
        bounds_(bounds) {}

  const ShaderSnippet& snippet() const { return snippet_; }
  const Bounds2f& bounds() const { return bounds_; }
  uint64_t own_held_bytes() const override { return snippet_.held_bytes(); }

  // Body, helpers, the four bounds values, the input count, the inputs, then the working
  // representation (profile hash and encoding).
  void hash_internal_items(Hasher& h) const override;
  // Bounds and representation reach the planner through the queries below, not the pass.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  Result<ColorRepresentation> color_representation() const override {
    return working_color_representation_;
  }
  Bounds2f working_space_bounds() const override { return bounds_; }
  // A recipe holding a copy: fusion of a freeform root is a fixed point at once.
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  // Outside `bounds` (its border counts as inside).
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  bool output_space() const override { return false; }

 private:
  ShaderSnippet snippet_;
  ColorRepresentation working_color_representation_;
  Bounds2f bounds_;
};

}  // namespace zanbrel
