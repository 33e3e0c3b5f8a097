// Conversions and adjustments of one colour: the colour becomes the root of a one-colour
// recipe, the image builder or conversion planner extends it, and the recipe's top node is
// evaluated on the CPU.
#include <utility>

#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"

namespace zanbrel {

namespace {

// The colour becomes the recipe's root node, so builders extend it exactly as they would an image.
ImageRecipe root_of(const ProfiledColor& color) {
  return ImageRecipe::make<ProfiledColorRoot>(color);
}

// The colour through `build`, evaluated on the CPU.
template <class Build>
Result<ProfiledColor> evaluated(const ProfiledColor& color, Build&& build) {
  // A builder failure is returned here, and nothing is evaluated.
  const ImageRecipe recipe = ZB_TRY(std::forward<Build>(build)(root_of(color)));
  // Only the top node is evaluated; a plan step with no CPU form fails with
  // OpDoesNotSupportCPUEvaluation.
  return recipe.cpu_evaluate();
}

// An error passes through unchanged; on success only the four components are kept, and the
// representation is dropped.
Result<std::array<float, 4>> components_of(Result<ProfiledColor> color) {
  return ZB_TRY(std::move(color)).components();
}

}  // namespace

Result<ProfiledColor> ProfiledColor::convert_to_color_representation(
    const Context& context, const ColorRepresentation& target) const {
  // evaluated calls the lambda before it returns, so context and target, captured by reference,
  // are still alive when it runs.
  return evaluated(*this, [&](const ImageRecipe& root) {
    return builders::convert_to_color_representation(root, context, target);
  });
}

Result<ProfiledColor> ProfiledColor::convert_to_oklab_a(const Context& context) const {
  return evaluated(
      *this, [&](const ImageRecipe& root) { return builders::convert_to_oklab_a(root, context); });
}

Result<ProfiledColor> ProfiledColor::convert_to_xyz_a(const Context& context) const {
  // There is no builder of its own here: XYZ goes through the general conversion, with the XYZ
  // representation as target.
  return convert_to_color_representation(context, ColorRepresentation::xyza());
}

Result<std::array<float, 4>> ProfiledColor::to_rgb(const Context& context,
                                                   const ColorRepresentation& target) const {
  // Checked before any recipe is built: a profile whose kind cannot be read returns its error, and
  // a non-RGB target returns an internal error.
  if (ZB_TRY(target.profile().color_profile_type()) != ColorProfileType::RGBA) {
    return internal_error("ProfiledColor::to_rgb requires an RGB color representation");
  }
  return components_of(convert_to_color_representation(context, target));
}

Result<std::array<float, 4>> ProfiledColor::to_xyza(const Context& context) const {
  return components_of(convert_to_xyz_a(context));
}

Result<std::array<float, 4>> ProfiledColor::to_oklaba(const Context& context) const {
  return components_of(convert_to_oklab_a(context));
}

Result<std::array<float, 4>> ProfiledColor::to_lmsa(const Context& context) const {
  // LMS likewise goes through the general conversion.
  return components_of(convert_to_color_representation(context, ColorRepresentation::lmsa()));
}

Result<ProfiledColor> ProfiledColor::chroma_offset(const Context& context, Vector2f offset) const {
  // Like every adjustment below, the result is left in the representation the builder works in; no
  // conversion back is made.
  return evaluated(*this, [&](const ImageRecipe& root) {
    return builders::chroma_offset(root, context, offset);
  });
}

Result<ProfiledColor> ProfiledColor::brightness_adjust(const Context& context, float offset) const {
  return evaluated(*this, [&](const ImageRecipe& root) {
    return builders::brightness_adjust(root, context, offset);
  });
}

Result<ProfiledColor> ProfiledColor::saturation_adjust(const Context& context, float scale) const {
  return evaluated(*this, [&](const ImageRecipe& root) {
    return builders::saturation_adjust(root, context, scale);
  });
}

Result<ProfiledColor> ProfiledColor::grayscale(const Context& context) const {
  return evaluated(*this,
                   [&](const ImageRecipe& root) { return builders::grayscale(root, context); });
}

Result<ProfiledColor> ProfiledColor::lightness_curve(const Context& context,
                                                     CurveType curve) const {
  return evaluated(*this, [&](const ImageRecipe& root) {
    // curve is moved into the builder; the lambda runs once, so nothing reads it afterwards.
    return builders::lightness_curve(root, context, std::move(curve));
  });
}

Result<ProfiledColor> ProfiledColor::exposure_adjust(const Context& context, float steps) const {
  return evaluated(*this, [&](const ImageRecipe& root) {
    return builders::exposure_adjust(root, context, steps);
  });
}

Result<ProfiledColor> ProfiledColor::target_white(const Context& context, XYZ white) const {
  // The result stays in XYZ, the representation the white-point builder works in.
  return evaluated(
      *this, [&](const ImageRecipe& root) { return builders::target_white(root, context, white); });
}

}  // namespace zanbrel
