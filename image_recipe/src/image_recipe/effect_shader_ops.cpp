// Hashes, bounds, fusion and rendering of the caller-written effect operations.
#include "image_recipe/src/image_recipe/effect_shader_ops.hpp"

#include <algorithm>
#include <cmath>

#include "image_recipe/src/shaders/effect_shader_passes.hpp"
#include "image_recipe/src/shaders/freeform_pass.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {
namespace {

// Only the snippet's text is written here; its inputs are hashed separately by
// hash_snippet_inputs.
void hash_snippet_text(const ShaderSnippet& snippet, Hasher& h) {
  h.write_str(snippet.function_body);
  h.write_str(snippet.helpers);
}

void hash_snippet_inputs(const ShaderSnippet& snippet, Hasher& h) {
  // The input count comes first because hash_slice writes none.
  h.write_u64(snippet.inputs.size());
  CustomTransformerShaderInput::hash_slice(snippet.inputs, h);
}

// Each side moves outward by d; for example, (0,0)-(10,10) with d=3 becomes (-3,-3)-(13,13), and a
// negative d shrinks the box.
Bounds2f grown(const Bounds2f& b, float d) {
  return {Point2f(b.min.x - d, b.min.y - d), Point2f(b.max.x + d, b.max.y + d)};
}

Result<const TiledTexture*> first_input(std::span<const TiledTexture> inputs) {
  // The internal error stands in for indexing an empty span.
  if (inputs.empty()) return internal_error("effect shader rendered without its input texture");
  return &inputs.front();
}

}  // namespace

uint64_t ShaderSnippet::held_bytes() const {
  // The two text lengths are added as they are, then saturated together with the inputs' held
  // bytes.
  return saturating_add(function_body.size() + helpers.size(), zanbrel::held_bytes(inputs));
}

Bounds2f PointEffectShaderOp::effect_box() const {
  const float r = effect_radius_;
  const auto [cx, cy] = effect_center_point_;
  // Taking min and max keeps the box ordered even for a negative radius; for example, centre (5,5)
  // with r=-2 gives (3,3)-(7,7).
  return {Point2f(std::min(cx - r, cx + r), std::min(cy - r, cy + r)),
          Point2f(std::max(cx - r, cx + r), std::max(cy - r, cy + r))};
}

// The order is the text, then the centre's two floats and the radius, then the inputs.
void PointEffectShaderOp::hash_internal_items(Hasher& h) const {
  hash_snippet_text(snippet_, h);
  h.write_f32(effect_center_point_[0]);
  h.write_f32(effect_center_point_[1]);
  h.write_f32(effect_radius_);
  hash_snippet_inputs(snippet_, h);
}

Result<std::optional<TiledTexture>> PointEffectShaderOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
    const Transform2& transform) const {
  const TiledTexture* input = ZB_TRY(first_input(inputs));
  return std::optional<TiledTexture>(ZB_TRY(point_effect_shader(
      render_context, *input, snippet_.function_body, snippet_.helpers, effect_center_point_,
      effect_radius_, snippet_.inputs, transform, bounds)));
}

TextureNeed PointEffectShaderOp::texture_need(const StepTextures& step) const {
  return TextureNeed::taken(step.rendered_in(step.bounds()));
}

Bounds2f PointEffectShaderOp::working_space_bounds() const {
  // The output covers the input's bounds joined with the effect box, so the effect can reach past
  // the input.
  return input().working_space_bounds().expanding_with_bounds(effect_box());
}

// The request grows to take in the whole effect box only when it overlaps the box with positive
// area. For example, a request of (0,0)-(4,4) against the box (3,3)-(7,7) overlaps, giving
// (0,0)-(7,7). A request of (0,0)-(2,2) does not overlap and comes back unchanged.
Bounds2f PointEffectShaderOp::expand_bounds(const Bounds2f& requested) const {
  const Bounds2f box = effect_box();
  // fmax and fmin yield the other operand for a NaN one.
  const float lo_x = std::fmax(requested.min.x, box.min.x);
  const float lo_y = std::fmax(requested.min.y, box.min.y);
  const float hi_x = std::fmin(requested.max.x, box.max.x);
  const float hi_y = std::fmin(requested.max.y, box.max.y);
  // Boxes that only touch (hi equal to lo) count as not overlapping.
  if (hi_x <= lo_x || hi_y <= lo_y) return requested;
  return requested.expanding_with_bounds(box);
}

Result<ImageRecipe> PointEffectShaderOp::fuse(const RenderContext& render_context) const {
  ImageRecipe fused = ZB_TRY(input().fuse(render_context));
  // Only the input is fused; the snippet, centre, inputs and radius are passed on unchanged.
  return ImageRecipe::make<PointEffectShaderOp>(std::move(fused), snippet_.function_body,
                                                snippet_.helpers, effect_center_point_,
                                                snippet_.inputs, effect_radius_);
}

bool PointEffectShaderOp::hit_test(Point2f point, const Transform2& transform,
                                   std::vector<ImageRecipeHitTest>& hits) const {
  // The input is always tested first, so its hits are recorded even when the point falls in the
  // box.
  const bool outside_input = input().hit_test(point, transform, hits);
  const Bounds2f box = effect_box();
  const bool in_box =
      point.x >= box.min.x && point.x <= box.max.x && point.y >= box.min.y && point.y <= box.max.y;
  // A point inside the inclusive effect box is always a hit (false); elsewhere the input's answer
  // stands.
  return in_box ? false : outside_input;
}

// max_displacement_ sits between the text and the inputs in the hash.
void SpacialEffectShaderOp::hash_internal_items(Hasher& h) const {
  hash_snippet_text(snippet_, h);
  h.write_f32(max_displacement_);
  hash_snippet_inputs(snippet_, h);
}

Result<std::optional<TiledTexture>> SpacialEffectShaderOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
    const Transform2& transform) const {
  const TiledTexture* input = ZB_TRY(first_input(inputs));
  return std::optional<TiledTexture>(
      ZB_TRY(spacial_displacement_shader(render_context, *input, snippet_.function_body,
                                         snippet_.helpers, snippet_.inputs, transform, bounds)));
}

TextureNeed SpacialEffectShaderOp::texture_need(const StepTextures& step) const {
  return TextureNeed::taken(step.rendered_in(step.bounds()));
}

Bounds2f SpacialEffectShaderOp::working_space_bounds() const {
  // Each side of the input's bounds grows by max_displacement_.
  return grown(input().working_space_bounds(), max_displacement_);
}

Bounds2f SpacialEffectShaderOp::expand_bounds(const Bounds2f& requested) const {
  // The request also grows by max_displacement_ on each side, so the input is rendered that far
  // beyond the requested area.
  return grown(requested, max_displacement_);
}

Result<ImageRecipe> SpacialEffectShaderOp::fuse(const RenderContext& render_context) const {
  ImageRecipe fused = ZB_TRY(input().fuse(render_context));
  return ImageRecipe::make<SpacialEffectShaderOp>(std::move(fused), snippet_.function_body,
                                                  snippet_.helpers, snippet_.inputs,
                                                  max_displacement_);
}

// Besides the snippet, the hash takes the fixed bounds and the working colour representation.
void FreeformShaderOp::hash_internal_items(Hasher& h) const {
  hash_snippet_text(snippet_, h);
  h.write_f32(bounds_.min.x);
  h.write_f32(bounds_.min.y);
  h.write_f32(bounds_.max.x);
  h.write_f32(bounds_.max.y);
  hash_snippet_inputs(snippet_, h);
  working_color_representation_.hash(h);
}

Result<std::optional<TiledTexture>> FreeformShaderOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture>, const Bounds2f& bounds,
    const Transform2& transform) const {
  // No input textures are read; the pass is built from the snippet, its inputs, the transform and
  // the bounds alone.
  return std::optional<TiledTexture>(
      ZB_TRY(freeform(render_context, snippet_.function_body, snippet_.helpers, snippet_.inputs,
                      transform, bounds)));
}

TextureNeed FreeformShaderOp::texture_need(const StepTextures& step) const {
  // The need is a multisampled output over the step's bounds.
  return multisampled_output_need(step, step.bounds());
}

Result<ImageRecipe> FreeformShaderOp::fuse(const RenderContext&) const {
  // With no input to fuse, the node is cloned as it is.
  return ImageRecipe::create(clone());
}

bool FreeformShaderOp::hit_test(Point2f point, const Transform2&,
                                std::vector<ImageRecipeHitTest>&) const {
  // The bounds' edges count as inside; the transform and hits are not used. True means the point
  // misses.
  const bool inside = point.x >= bounds_.min.x && point.x <= bounds_.max.x &&
                      point.y >= bounds_.min.y && point.y <= bounds_.max.y;
  return !inside;
}

}  // namespace zanbrel
