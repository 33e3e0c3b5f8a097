// One colour: four components and the colour representation they are expressed in. Single
// colours run through the same recipe operations as images, evaluated on the CPU.
#pragma once

#include <array>

#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

// A plain value; copying copies the representation (an ICC profile's bytes included).
class ProfiledColor {
 public:
  ProfiledColor(ColorRepresentation representation, std::array<float, 4> components)
      : representation_(std::move(representation)), components_(components) {}

  // A colour in a representation whose profile yields RGB values; InvalidInput otherwise, and
  // the profile's own error when its kind cannot be read.
  static Result<ProfiledColor> new_rgba(std::array<float, 4> components,
                                        ColorRepresentation representation);

  const ColorRepresentation& color_representation() const { return representation_; }
  const std::array<float, 4>& components() const { return components_; }

  // The same components declared to be in another representation.
  ProfiledColor relabelled(ColorRepresentation representation) const {
    return {std::move(representation), components_};
  }

  // The four components as their bit patterns, then the representation.
  void hash(Hasher& h) const;

 private:
  ColorRepresentation representation_;
  std::array<float, 4> components_;
};

}  // namespace zanbrel
