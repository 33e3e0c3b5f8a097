// Fusion and the never-rendered answers of the two markers.
#include "image_recipe/src/image_recipe/marker_ops.hpp"

#include <string>

namespace zanbrel {

namespace {
// Fusion removes markers before planning, so reaching this means a tree was planned unfused.
std::unexpected<Error> never_rendered(const char* type_name) {
  return internal_error(std::string(type_name) + " should never be rendered");
}
}  // namespace

Result<std::optional<TiledTexture>> PassthroughOp::perform_render_passes(
    RenderContext&, std::span<const TiledTexture>, const Bounds2f&, const Transform2&) const {
  return never_rendered("image_recipe::image_recipe::passthrough::PassthroughOp");
}

// Fusion removes markers before planning.
TextureNeed PassthroughOp::texture_need(const StepTextures&) const {
  return TextureNeed::nothing();
}

Result<ImageRecipe> PassthroughOp::fuse(const RenderContext& render_context) const {
  return input().fuse(render_context);
}

Result<std::optional<TiledTexture>> MarkColorRepresentationOp::perform_render_passes(
    RenderContext&, std::span<const TiledTexture>, const Bounds2f&, const Transform2&) const {
  return never_rendered(
      "image_recipe::image_recipe::mark_color_representation::MarkColorRepresentationOp");
}

TextureNeed MarkColorRepresentationOp::texture_need(const StepTextures&) const {
  return TextureNeed::nothing();
}

Result<ImageRecipe> MarkColorRepresentationOp::fuse(const RenderContext& render_context) const {
  return input().fuse(render_context);
}

Result<ProfiledColor> MarkColorRepresentationOp::cpu_evaluate() const {
  ProfiledColor color = ZB_TRY(input().cpu_evaluate());
  return color.relabelled(representation_);
}

}  // namespace zanbrel
