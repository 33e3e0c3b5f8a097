// What the four numbers of a pixel or a colour mean: a colour profile paired with the way the
// values are stored. Every representation is built through the validating constructor, so a
// profile is never paired with an encoding it cannot hold.
#pragma once

#include "color/src/color_profile.hpp"
#include "color/src/pixel_encoding.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

// A plain value; copying copies the profile, whose ICC bytes are shared. There is no equality:
// whether two representations mean the same pixels is for conversion planning.
class ColorRepresentation {
 public:
  // InternalUnexpected "Color Profile Does Not Support Encoding" for a pairing the profile
  // cannot hold; an error of the profile's own support question is passed on unchanged.
  static Result<ColorRepresentation> create(ColorProfile profile, PixelEncoding encoding);

  // PNG's sRGB (not the built-in sRGB ICC profile), encoded.
  static ColorRepresentation srgb();
  // D50 XYZ, linear.
  static ColorRepresentation xyza();
  // LMS, linear.
  static ColorRepresentation lmsa();
  // OkLab, encoded.
  static ColorRepresentation oklaba();

  const ColorProfile& profile() const { return profile_; }
  PixelEncoding encoding() const { return encoding_; }
  // The profile's bytes, for the result cache's byte budget.
  uint64_t held_bytes() const { return profile_.held_bytes(); }

  // The profile's hash, then the encoding as an 8-byte value.
  void hash(Hasher& h) const;

 private:
  ColorRepresentation(ColorProfile profile, PixelEncoding encoding)
      : profile_(std::move(profile)), encoding_(encoding) {}

  ColorProfile profile_;
  PixelEncoding encoding_;
};

// The colours that brushes, fills and painted masks are stated in: ACEScg, linear. Built once
// on first read (safe from any thread); the reference stays valid for the process's life.
const ColorRepresentation& painter_input_color_representation();
// What a painter renders: ACEScg, linear with premultiplied alpha.
const ColorRepresentation& painter_output_color_representation();

}  // namespace zanbrel
