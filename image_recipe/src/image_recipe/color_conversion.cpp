/*
 * Plans colour conversions by appending steps to a ColorConversionChain and relabelling after each
 * model change. color_convert_if_needed picks a route by the target's model, then fixes the
 * encoding. The helpers call one another through hubs: RGB and CMYK to XYZ, XYZ to LMS, LMS to
 * OkLab. Each convert_to_*_if_needed returns the chain unchanged when it is already in its model,
 * which ends the recursion. Encoding changes pass through Linear: Encoded goes to Linear before
 * PremultipliedAlpha, and premultiplied values are unpremultiplied before re-encoding.
 */
#include "image_recipe/src/image_recipe/color_conversion.hpp"

#include <utility>
#include <variant>

#include "color/src/lms.hpp"
#include "image_recipe/src/image_recipe/icc_lut_conversion.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel {
namespace {

// Unmanaged values are only relabelled by the helpers below; no curves or matrices are appended
// for them.
bool is_unmanaged(const ColorProfile& profile) {
  return std::holds_alternative<ColorProfile::Unmanaged>(profile.variant());
}

// The model is read from the chain's current representation, which only label steps set; that is
// why every model change must relabel.
Result<ColorProfileType> model_of(const ColorConversionChain& chain) {
  return chain.representation().profile().color_profile_type();
}

// The profile OkLab and XYZ colours are turned into RGB through.
ColorProfile srgb_icc_profile() { return ColorProfile(ICCProfile::s_rgb()); }

Result<ColorConversionChain> relabel(ColorConversionChain chain, ColorProfile profile,
                                     PixelEncoding encoding) {
  // Replaces only the label and adds no pixel step; it fails when create rejects the profile and
  // encoding pair.
  chain.label(ZB_TRY(ColorRepresentation::create(std::move(profile), encoding)));
  return chain;
}

// OkLab from LMS: cube root, the Lab matrix, the label.
ColorConversionChain lms_to_oklab(ColorConversionChain chain) {
  // Order matters: the Lab matrix works on cube-rooted LMS. convert_to_lms_if_needed undoes this
  // in reverse, matrix then cubing.
  chain.cube_root();
  chain.matrix(M_LAB_FROM_LMS);
  chain.label(ColorRepresentation::oklaba());
  return chain;
}

// Linear (or premultiplied) values back to the profile's encoded form.
Result<ColorConversionChain> encode(ColorConversionChain chain) {
  // Curves apply to straight values, so premultiplied values are first unpremultiplied by
  // convert_to_linear_if_needed.
  if (chain.representation().encoding() == PixelEncoding::PremultipliedAlpha) {
    chain = ZB_TRY(convert_to_linear_if_needed(std::move(chain)));
  }
  const ColorProfile profile = chain.representation().profile();
  if (is_unmanaged(profile)) return relabel(std::move(chain), profile, PixelEncoding::Encoded);
  if (!ZB_TRY(profile.can_make_linear_rgb())) {
    return internal_error(
        "tried to convert a color profile to unlinear when it cannot be made linear");
  }
  // The linearising curves are appended with false, the opposite flag to the true used when
  // linearising in convert_to_linear_if_needed.
  chain.curves(ZB_TRY(profile.linearize_curves()), false);
  return relabel(std::move(chain), profile, PixelEncoding::Encoded);
}

Result<ColorConversionChain> convert_to_encoding(ColorConversionChain chain, PixelEncoding target) {
  // Premultiplied and Linear targets are handed to their helpers; only Encoded falls through to
  // the code below.
  switch (target) {
    case PixelEncoding::PremultipliedAlpha:
      return convert_to_premultiplied_alpha_if_needed(std::move(chain));
    case PixelEncoding::Linear:
      return convert_to_linear_if_needed(std::move(chain));
    case PixelEncoding::Encoded:
      break;
  }
  // Already encoded: nothing is added.
  if (chain.representation().encoding() == PixelEncoding::Encoded) return chain;
  return encode(std::move(chain));
}

Result<ColorConversionChain> convert_to_rgb_model(ColorConversionChain chain,
                                                  const ColorRepresentation& target) {
  // OkLab lands in linear sRGB, XYZ goes straight into the target's profile, and LMS and CMYK go
  // through XYZ first. Every case ends in color_convert_rgb_to_rgb, which relabels or converts to
  // the target profile.
  switch (ZB_TRY(model_of(chain))) {
    case ColorProfileType::RGBA:
      break;
    case ColorProfileType::OkLabA:
      chain = ZB_TRY(convert_to_rgba_if_needed(std::move(chain)));
      break;
    case ColorProfileType::XYZA:
      chain = ZB_TRY(convert_xyz_to_rgb(std::move(chain), target));
      break;
    case ColorProfileType::LMSA:
    case ColorProfileType::CMYK:
      chain = ZB_TRY(convert_to_xyz_if_needed(std::move(chain)));
      chain = ZB_TRY(convert_xyz_to_rgb(std::move(chain), target));
      break;
  }
  return color_convert_rgb_to_rgb(std::move(chain), target);
}

Result<ColorConversionChain> convert_to_oklab_model(ColorConversionChain chain) {
  // LMS is the only model one step from OkLab, so every other model is first sent to LMS. An OkLab
  // chain returns unchanged here; the caller still fixes its encoding.
  switch (ZB_TRY(model_of(chain))) {
    case ColorProfileType::OkLabA:
      return chain;
    case ColorProfileType::LMSA:
      break;
    case ColorProfileType::RGBA:
    case ColorProfileType::XYZA:
    case ColorProfileType::CMYK:
      chain = ZB_TRY(convert_to_lms_if_needed(std::move(chain)));
      break;
  }
  return lms_to_oklab(std::move(chain));
}

// The A2B0 route for ICC profiles without colorant tags; it starts from the stored values.
Result<ColorConversionChain> convert_through_lookup_tables(ColorConversionChain chain) {
  const ColorRepresentation& representation = chain.representation();
  // The lookup tables take stored values, so linear or premultiplied chains are refused here.
  if (representation.encoding() != PixelEncoding::Encoded) {
    return internal_error(
        "Expected the image recipe to be non-linear when converting to XYZA in the non-linear "
        "path");
  }
  const ICCProfile* icc = representation.profile().icc();
  if (!icc)
    return internal_error(
        "Not expected to need to change colors for a non-icc profile in this path.");
  // Copied because chain is moved into the conversion below while representation and icc point
  // into it.
  const ICCProfile profile = *icc;
  std::optional<LutAToBData> lut = ZB_TRY(profile.a_to_b0());
  if (!lut) return internal_error("Expected lut a to b if we cannot convert linearly");
  // Lut16 and LutAToB are the only alternatives converted; any other returns an error.
  if (const auto* lut16 = std::get_if<Lut16>(&*lut))
    return lut_16_conversion(std::move(chain), *lut16, profile);
  if (const auto* a_to_b = std::get_if<LutAToB>(&*lut))
    return lut_a_to_b_conversion(std::move(chain), *a_to_b, profile);
  return internal_error("Not yet handling lut 8 conversions");
}

}  // namespace

Result<ColorConversionChain> color_convert_if_needed(ColorConversionChain chain,
                                                     const ColorRepresentation& target) {
  // The target's model chooses the route, and CMYK is refused as a target. The encoding is set
  // only after the model is right.
  switch (ZB_TRY(target.profile().color_profile_type())) {
    case ColorProfileType::RGBA:
      chain = ZB_TRY(convert_to_rgb_model(std::move(chain), target));
      break;
    case ColorProfileType::OkLabA:
      chain = ZB_TRY(convert_to_oklab_model(std::move(chain)));
      break;
    case ColorProfileType::XYZA:
      chain = ZB_TRY(convert_to_xyz_if_needed(std::move(chain)));
      break;
    case ColorProfileType::LMSA:
      chain = ZB_TRY(convert_to_lms_if_needed(std::move(chain)));
      break;
    case ColorProfileType::CMYK:
      return internal_error("Cannot convert to CMYK");
  }
  return convert_to_encoding(std::move(chain), target.encoding());
}

Result<ColorConversionChain> convert_to_linear_if_needed(ColorConversionChain chain) {
  const ColorProfile profile = chain.representation().profile();
  switch (chain.representation().encoding()) {
    case PixelEncoding::Linear:
      return chain;
    case PixelEncoding::PremultipliedAlpha:
      // Premultiplied to Linear is only an unpremultiply step; the profile stays the same.
      chain.unpremultiply();
      return relabel(std::move(chain), profile, PixelEncoding::Linear);
    case PixelEncoding::Encoded:
      break;
  }
  // Unmanaged values get no curves: Encoded is relabelled Linear as it is.
  if (is_unmanaged(profile)) return relabel(std::move(chain), profile, PixelEncoding::Linear);
  if (ZB_TRY(profile.can_make_linear_rgb())) {
    chain.curves(ZB_TRY(profile.linearize_curves()), true);
    return relabel(std::move(chain), profile, PixelEncoding::Linear);
  }
  // Values without tone curves are linearised by converting them into the working profile.
  ColorProfile working_profile = ZB_TRY(fallback_working_color_profile());
  // Reaching an RGB target can lead to convert_cmyk_or_rgb_to_xyz. That function refuses encoded
  // values that have colorants but no curves, which keeps this call from looping back here.
  const ColorRepresentation working =
      ZB_TRY(ColorRepresentation::create(std::move(working_profile), PixelEncoding::Linear));
  return color_convert_if_needed(std::move(chain), working);
}

Result<ColorConversionChain> convert_to_premultiplied_alpha_if_needed(ColorConversionChain chain) {
  switch (chain.representation().encoding()) {
    case PixelEncoding::PremultipliedAlpha:
      return chain;
    case PixelEncoding::Linear: {
      const ColorProfile profile = chain.representation().profile();
      chain.premultiply();
      return relabel(std::move(chain), profile, PixelEncoding::PremultipliedAlpha);
    }
    case PixelEncoding::Encoded:
      break;
  }
  // Encoded values are linearised first; the recursive call then takes the Linear case, so it
  // recurses only once.
  chain = ZB_TRY(convert_to_linear_if_needed(std::move(chain)));
  return convert_to_premultiplied_alpha_if_needed(std::move(chain));
}

Result<ColorConversionChain> convert_to_xyz_if_needed(ColorConversionChain chain) {
  switch (ZB_TRY(model_of(chain))) {
    case ColorProfileType::XYZA:
      return chain;
    case ColorProfileType::RGBA:
      // RGB must be linear before its matrix. CMYK is passed on unchanged, so a profile without a
      // matrix reaches the lookup tables still Encoded, as they require.
      chain = ZB_TRY(convert_to_linear_if_needed(std::move(chain)));
      return convert_cmyk_or_rgb_to_xyz(std::move(chain));
    case ColorProfileType::CMYK:
      return convert_cmyk_or_rgb_to_xyz(std::move(chain));
    case ColorProfileType::LMSA:
      // LMS to XYZ is a single matrix; the label switches the model so that callers see XYZ.
      chain.matrix(ZB_TRY(LMS::lms_to_xyz_matrix()));
      chain.label(ColorRepresentation::xyza());
      return chain;
    case ColorProfileType::OkLabA:
      break;
  }
  // OkLab goes to LMS first, and the recursive call then takes the LMS case.
  chain = ZB_TRY(convert_to_lms_if_needed(std::move(chain)));
  return convert_to_xyz_if_needed(std::move(chain));
}

Result<ColorConversionChain> convert_to_lms_if_needed(ColorConversionChain chain) {
  switch (ZB_TRY(model_of(chain))) {
    case ColorProfileType::LMSA:
      return chain;
    case ColorProfileType::XYZA:
      chain.matrix(ZB_TRY(LMS::xyz_to_lms_matrix()));
      chain.label(ColorRepresentation::lmsa());
      return chain;
    case ColorProfileType::OkLabA:
      // Undoes lms_to_oklab in reverse order: inverse matrix, then cubing back from the
      // cube-rooted values.
      chain.matrix(M_LMS_FROM_LAB);
      chain.cubed();
      chain.label(ColorRepresentation::lmsa());
      return chain;
    case ColorProfileType::RGBA:
    case ColorProfileType::CMYK:
      break;
  }
  // RGB and CMYK go through XYZ; one more call then takes the XYZ case.
  chain = ZB_TRY(convert_to_xyz_if_needed(std::move(chain)));
  return convert_to_lms_if_needed(std::move(chain));
}

Result<ColorConversionChain> convert_to_rgba_if_needed(ColorConversionChain chain) {
  switch (ZB_TRY(model_of(chain))) {
    case ColorProfileType::RGBA:
      return chain;
    case ColorProfileType::OkLabA: {
      // OkLab reaches RGB through LMS in one matrix into linear sRGB, without an XYZ step.
      const ColorRepresentation working =
          ZB_TRY(ColorRepresentation::create(srgb_icc_profile(), PixelEncoding::Linear));
      const SquareMatrix3 rgb_from_lms = ZB_TRY(LMS::lms_to_rgb_matrix(working.profile()));
      chain.matrix(M_LMS_FROM_LAB);
      chain.cubed();
      chain.matrix(rgb_from_lms);
      chain.label(working);
      return chain;
    }
    case ColorProfileType::XYZA: {
      const ColorProfile working = srgb_icc_profile();
      // The sRGB ICC profile is expected to carry colorant matrices; an absent one is reported as
      // an internal error.
      const std::optional<SquareMatrix3> rgb_from_xyz = ZB_TRY(working.make_rgb_from_xyz_matrix());
      if (!rgb_from_xyz)
        return internal_error("Fallback color space does not have XYZ matrices. Not expected");
      chain.matrix(*rgb_from_xyz);
      return relabel(std::move(chain), working, PixelEncoding::Linear);
    }
    case ColorProfileType::LMSA:
    case ColorProfileType::CMYK:
      break;
  }
  // LMS and CMYK reach XYZ first; the next call then lands in linear sRGB through the XYZ case.
  chain = ZB_TRY(convert_to_xyz_if_needed(std::move(chain)));
  return convert_to_rgba_if_needed(std::move(chain));
}

Result<ColorConversionChain> convert_cmyk_or_rgb_to_xyz(ColorConversionChain chain) {
  const ColorProfile profile = chain.representation().profile();
  const std::optional<SquareMatrix3> xyz_from_rgb = ZB_TRY(profile.make_xyz_from_rgb_matrix());
  // Without an RGB-to-XYZ matrix the ICC A2B0 tables are used on the stored values; that path
  // refuses non-ICC profiles and chains that are not Encoded.
  if (!xyz_from_rgb) return convert_through_lookup_tables(std::move(chain));
  // Encoded values of a profile with colorants but no tone curves would be sent to the working
  // profile to be linearised, whose conversion comes straight back here: there is no way to
  // linear values, so say so instead of going round for ever.
  if (chain.representation().encoding() == PixelEncoding::Encoded &&
      !ZB_TRY(profile.can_make_linear_rgb())) {
    return internal_error(
        "cannot linearise a color profile that has colorant tags but no tone curves");
  }
  // Linearising, including unpremultiplying, must come before the matrix, which is valid only on
  // linear values.
  chain = ZB_TRY(convert_to_linear_if_needed(std::move(chain)));
  chain.matrix(*xyz_from_rgb);
  chain.label(ColorRepresentation::xyza());
  return chain;
}

Result<ColorConversionChain> color_convert_rgb_to_rgb(ColorConversionChain chain,
                                                      const ColorRepresentation& target) {
  const ColorProfileType source_model = ZB_TRY(model_of(chain));
  const ColorProfileType target_model = ZB_TRY(target.profile().color_profile_type());
  // Callers bring both sides to RGB first; any other model here is an internal error.
  if (source_model != ColorProfileType::RGBA || target_model != ColorProfileType::RGBA) {
    return internal_error("Expected to have RGB in the RGB to RGB color convert");
  }
  const ColorRepresentation& current = chain.representation();
  const bool same = ZB_TRY(current.profile().are_colors_effectively_same(target.profile()));
  // Effectively same profiles, or either side unmanaged, need no pixel work: the label becomes the
  // target profile and the encoding is kept. For example, Encoded values stay Encoded, and the
  // later encoding step then adds nothing.
  if (same || is_unmanaged(target.profile()) || is_unmanaged(current.profile())) {
    const PixelEncoding encoding = current.encoding();
    return relabel(std::move(chain), target.profile(), encoding);
  }
  // Otherwise the values go through XYZ and land Linear in the target profile;
  // color_convert_if_needed then sets the target's encoding.
  chain = ZB_TRY(convert_cmyk_or_rgb_to_xyz(std::move(chain)));
  return convert_xyz_to_rgb(std::move(chain), target);
}

Result<ColorConversionChain> convert_xyz_to_rgb(ColorConversionChain chain,
                                                const ColorRepresentation& target) {
  const std::optional<SquareMatrix3> rgb_from_xyz =
      ZB_TRY(target.profile().make_rgb_from_xyz_matrix());
  if (!rgb_from_xyz)
    return internal_error("output color profile must be linear transformable to rgb");
  // The result is labelled Linear in the target profile whatever the target's encoding; callers
  // convert the encoding afterwards.
  chain.matrix(*rgb_from_xyz);
  return relabel(std::move(chain), target.profile(), PixelEncoding::Linear);
}

}  // namespace zanbrel
