/*
 * Builds colours from components and a representation, and hashes them. new_rgba checks the
 * profile's kind before accepting the components, while the other three constructors fix a
 * built-in representation.
 */
#include "image_recipe/src/profiled_color/profiled_color.hpp"

#include <fmt/format.h>

namespace zanbrel {

Result<ProfiledColor> ProfiledColor::new_rgba(std::array<float, 4> components,
                                              ColorRepresentation representation) {
  // A profile whose kind cannot be read returns its own error here.
  ColorProfileType type = ZB_TRY(representation.profile().color_profile_type());
  if (type != ColorProfileType::RGBA) {
    return invalid_input(fmt::format(
        "an RGBA colour needs an RGB colour profile, not one of kind {}", to_string(type)));
  }
  return ProfiledColor(std::move(representation), components);
}

ProfiledColor ProfiledColor::new_oklaba(std::array<float, 4> oklaba) {
  return {ColorRepresentation::oklaba(), oklaba};
}

ProfiledColor ProfiledColor::new_xyza(std::array<float, 4> xyza) {
  return {ColorRepresentation::xyza(), xyza};
}

ProfiledColor ProfiledColor::new_lmsa(std::array<float, 4> lmsa) {
  return {ColorRepresentation::lmsa(), lmsa};
}

void ProfiledColor::hash(Hasher& h) const {
  // Components are written before the representation.
  for (float c : components_) h.write_f32(c);
  representation_.hash(h);
}

}  // namespace zanbrel
