// One colour: four components and the colour representation they are expressed in. Single
// colours run through the same recipe operations as images, evaluated on the CPU: a conversion
// or adjustment wraps the colour in a one-colour recipe, applies the image builder and
// evaluates the result, so a colour and an image in the same representation always agree.
#pragma once

#include <array>

#include "color/src/xyz.hpp"
#include "curve/src/curve_type.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

class Context;

// A plain value; copying copies the representation (an ICC profile's bytes included).
class ProfiledColor {
 public:
  ProfiledColor(ColorRepresentation representation, std::array<float, 4> components)
      : representation_(std::move(representation)), components_(components) {}

  // A colour in a representation whose profile yields RGB values; InvalidInput otherwise, and
  // the profile's own error when its kind cannot be read.
  static Result<ProfiledColor> new_rgba(std::array<float, 4> components,
                                        ColorRepresentation representation);
  // (L, a, b, alpha) in OkLab, encoded.
  static ProfiledColor new_oklaba(std::array<float, 4> oklaba);
  // (X, Y, Z, alpha) in D50 XYZ, linear.
  static ProfiledColor new_xyza(std::array<float, 4> xyza);
  // (L, M, S, alpha) in LMS, linear.
  static ProfiledColor new_lmsa(std::array<float, 4> lmsa);

  const ColorRepresentation& color_representation() const { return representation_; }
  const std::array<float, 4>& components() const { return components_; }

  // The same components declared to be in another representation.
  ProfiledColor relabelled(ColorRepresentation representation) const {
    return {std::move(representation), components_};
  }

  // Conversions. Each plans the conversion the way an image would be converted; a plan with a
  // step that has no CPU form (an ICC lookup table) fails with OpDoesNotSupportCPUEvaluation.
  Result<ProfiledColor> convert_to_color_representation(const Context& context,
                                                        const ColorRepresentation& target) const;
  Result<ProfiledColor> convert_to_oklab_a(const Context& context) const;
  Result<ProfiledColor> convert_to_xyz_a(const Context& context) const;
  // The components in `target`, which must be an RGB representation: InternalUnexpected
  // otherwise, before any conversion is planned.
  Result<std::array<float, 4>> to_rgb(const Context& context,
                                      const ColorRepresentation& target) const;
  Result<std::array<float, 4>> to_xyza(const Context& context) const;
  Result<std::array<float, 4>> to_oklaba(const Context& context) const;
  Result<std::array<float, 4>> to_lmsa(const Context& context) const;

  // Adjustments: the image builder of the same name applied to this colour. The result stays in
  // the representation the adjustment works in (OkLab; linear RGB for exposure; XYZ for the
  // white point); callers that want the starting representation convert it back.
  Result<ProfiledColor> chroma_offset(const Context& context, Vector2f offset) const;
  Result<ProfiledColor> brightness_adjust(const Context& context, float offset) const;
  Result<ProfiledColor> saturation_adjust(const Context& context, float scale) const;
  Result<ProfiledColor> grayscale(const Context& context) const;
  Result<ProfiledColor> lightness_curve(const Context& context, CurveType curve) const;
  Result<ProfiledColor> exposure_adjust(const Context& context, float steps) const;
  Result<ProfiledColor> target_white(const Context& context, XYZ white) const;

  // The four components as their bit patterns, then the representation.
  void hash(Hasher& h) const;
  // The representation's profile bytes, for the result cache's byte budget.
  uint64_t held_bytes() const { return representation_.held_bytes(); }

 private:
  ColorRepresentation representation_;
  std::array<float, 4> components_;
};

}  // namespace zanbrel
