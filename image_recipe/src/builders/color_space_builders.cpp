/*
 * Every conversion ends in color_convert_if_needed with a target representation.
 * convert_to_oklab_a and convert_to_xyz_a use fixed targets. convert_to_rgb picks its target: the
 * input's own profile when that profile is RGBA and supports the requested encoding, otherwise
 * sRGB with that encoding.
 */
#include "image_recipe/src/builders/color_space_builders.hpp"

#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/image_recipe/color_conversion_recipe.hpp"

namespace zanbrel::builders {

Result<ImageRecipe> convert_to_color_representation(const ImageRecipe& recipe,
                                                    const Context& context,
                                                    const ColorRepresentation& target) {
  // The recipe and context are passed straight through in the order color_convert_if_needed takes
  // them.
  return color_convert_if_needed(context, recipe, target);
}

Result<ImageRecipe> convert_to_rgb(const ImageRecipe& recipe, const Context& context,
                                   PixelEncoding encoding) {
  const ColorRepresentation representation = ZB_TRY(recipe.color_representation());
  const ColorProfile& profile = representation.profile();
  // Both profile queries can fail, and their errors are returned before any target is chosen.
  if (ZB_TRY(profile.color_profile_type()) == ColorProfileType::RGBA &&
      ZB_TRY(profile.supports_encoding(encoding))) {
    // If the profile and encoding already match, the result is a passthrough and no conversion is
    // built.
    if (representation.encoding() == encoding) return passthrough(recipe);
    const ColorRepresentation target = ZB_TRY(ColorRepresentation::create(profile, encoding));
    return convert_to_color_representation(recipe, context, target);
  }
  // If the profile is not RGBA or does not support the encoding, sRGB is used as the fallback
  // profile.
  const ColorRepresentation target =
      ZB_TRY(ColorRepresentation::create(ICCProfile::s_rgb(), encoding));
  return convert_to_color_representation(recipe, context, target);
}

Result<ImageRecipe> convert_to_oklab_a(const ImageRecipe& recipe, const Context& context) {
  // The target is the same OkLab-with-alpha representation whatever the input's profile.
  return convert_to_color_representation(recipe, context, ColorRepresentation::oklaba());
}

Result<ImageRecipe> convert_to_xyz_a(const ImageRecipe& recipe, const Context& context) {
  // The target is the fixed XYZ-with-alpha representation, whatever the input's profile.
  return convert_to_color_representation(recipe, context, ColorRepresentation::xyza());
}

}  // namespace zanbrel::builders
