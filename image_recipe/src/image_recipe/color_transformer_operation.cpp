/*
 * Implements the colour-transformer recipe node: factory functions wrap one pass each, and fusion
 * later combines stacked nodes. During fuse, the input is fused first. A suffix of a child node's
 * passes may then move into this node within the uniform-buffer budget; otherwise this node's
 * passes are fused among themselves. Rendering hands the single input texture and all passes to
 * the colour-transformer shader, and cpu_evaluate runs the same passes on the input's colour.
 */
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"

#include <memory>
#include <utility>

#include "image_recipe/src/color_transform/color_transformer_shader.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation_fusion.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

// Shared by every factory: a one-element pass list over `input`.
ColorTransformerShaderOp ColorTransformerShaderOp::one(ImageRecipe input,
                                                       ColorTransformerPass pass) {
  std::vector<ColorTransformerPass> passes;
  passes.push_back(std::move(pass));
  return ColorTransformerShaderOp(std::move(input), std::move(passes));
}

uint64_t ColorTransformerShaderOp::own_held_bytes() const {
  uint64_t bytes = 0;
  // The sum saturates, so a very large total stops at the maximum rather than wrapping.
  for (const ColorTransformerPass& pass : passes_) bytes = saturating_add(bytes, pass.held_bytes());
  return bytes;
}

ColorTransformerShaderOp ColorTransformerShaderOp::custom(
    ImageRecipe input, std::string function_body, std::string helpers,
    std::vector<CustomTransformerShaderInput> inputs) {
  std::shared_ptr<const CustomPassInputs> list;
  // With no inputs the list pointer stays null, so inputless custom steps allocate no list.
  if (!inputs.empty())
    list = std::make_shared<const CustomTransformerShaderInputList>(std::move(inputs));
  return one(std::move(input), ColorTransformerPass::Custom{std::move(function_body),
                                                            std::move(helpers), std::move(list)});
}

ColorTransformerShaderOp ColorTransformerShaderOp::linear_transform(ImageRecipe input,
                                                                    const SquareMatrix4& matrix) {
  return one(std::move(input), ColorTransformerPass::LinearTransform{matrix});
}

ColorTransformerShaderOp ColorTransformerShaderOp::color_invert(ImageRecipe input) {
  return one(std::move(input), ColorTransformerPass::ColorInvert{});
}

ColorTransformerShaderOp ColorTransformerShaderOp::rgb_curve(ImageRecipe input, CurveType red,
                                                             CurveType green, CurveType blue,
                                                             CurveType alpha, bool forward) {
  return one(std::move(input),
             ColorTransformerPass::RGBCurve{std::move(red), std::move(green), std::move(blue),
                                            std::move(alpha), forward});
}

ColorTransformerShaderOp ColorTransformerShaderOp::color_add(ImageRecipe input,
                                                             std::array<float, 4> offset) {
  return one(std::move(input), ColorTransformerPass::ColorAdd{offset});
}

ColorTransformerShaderOp ColorTransformerShaderOp::premultiply_alpha(ImageRecipe input) {
  return one(std::move(input), ColorTransformerPass::PremultiplyAlpha{});
}

ColorTransformerShaderOp ColorTransformerShaderOp::unpremultiply_alpha(ImageRecipe input) {
  return one(std::move(input), ColorTransformerPass::UnpremultiplyAlpha{});
}

ColorTransformerShaderOp ColorTransformerShaderOp::cube_root_signed(ImageRecipe input) {
  return one(std::move(input), ColorTransformerPass::CubeRootSigned{});
}

ColorTransformerShaderOp ColorTransformerShaderOp::cubed(ImageRecipe input) {
  return one(std::move(input), ColorTransformerPass::Cubed{});
}

void ColorTransformerShaderOp::hash_internal_items(Hasher& h) const {
  h.write_u64(passes_.size());
  ColorTransformerPass::hash_slice(passes_, h);
}

Result<std::optional<TiledTexture>> ColorTransformerShaderOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f&,
    const Transform2&) const {
  // Guards the one input, since front() below would be undefined on an empty span.
  if (inputs.empty())
    return internal_error("colour transformer rendered without its input texture");
  return std::optional<TiledTexture>(
      ZB_TRY(color_transformer_shader(render_context, inputs.front(), passes_)));
}

// The output copies the input texture's size, which for an image is the whole image whatever
// part of it the step covers.
TextureNeed ColorTransformerShaderOp::texture_need(const StepTextures& step) const {
  return TextureNeed::taken(
      step.copy_of(step.inputs().front(), TextureFormat::RGBA16Float, TextureKind::render(1)));
}

Result<ImageRecipe> ColorTransformerShaderOp::fuse(const RenderContext& render_context) const {
  // The input is fused first, so any child colour node seen below has already absorbed its own
  // stack.
  ImageRecipe fused_input = ZB_TRY(input().fuse(render_context));
  // With no passes the node is a passthrough and drops out.
  if (passes_.empty()) return fused_input;
  if (const auto* child = fused_input.op_as<ColorTransformerShaderOp>()) {
    // The budget depends on whether this render uses compute passes, which bind fewer of the
    // stage's uniform buffers themselves.
    const size_t budget =
        color_transformer_fusion_budget(render_context.context(), render_context.use_compute());
    // For example, child [A, B, C] under own [D] with room for two more passes gives inner [A]
    // over the child's input and outer [B, C, D] over it. When nothing fits, the usual path below
    // applies.
    if (auto merged = merge_stacked_color_steps(child->passes(), passes_, budget)) {
      ImageRecipe inner =
          ImageRecipe::make<ColorTransformerShaderOp>(child->input(), std::move(merged->inner));
      return ImageRecipe::make<ColorTransformerShaderOp>(std::move(inner),
                                                         std::move(merged->outer));
    }
  }
  // With no merge, this node sits over the fused input and its passes are fused among themselves.
  return ImageRecipe::make<ColorTransformerShaderOp>(std::move(fused_input),
                                                     ColorTransformerPass::fuse(to_vec(passes_)));
}

Result<ProfiledColor> ColorTransformerShaderOp::cpu_evaluate() const {
  const ProfiledColor colour = ZB_TRY(input().cpu_evaluate());
  const auto& c = colour.components();
  const RGBA out = ZB_TRY(cpu_evaluate_passes(passes_, RGBA{c[0], c[1], c[2], c[3]}));
  // The input's representation is kept, since passes never change what the recipe reports.
  return ProfiledColor(colour.color_representation(), {out.r, out.g, out.b, out.a});
}

}  // namespace zanbrel
