/*
 * Builds colour representations. create checks a profile and encoding pairing, the named factories
 * pair fixed profiles with their encodings directly, and the painter representations are ACEScg
 * pairings built on first use and shared for the process.
 */
#include "image_recipe/src/image_recipe/color_representation.hpp"

#include <cstdio>
#include <cstdlib>

namespace zanbrel {

Result<ColorRepresentation> ColorRepresentation::create(ColorProfile profile,
                                                        PixelEncoding encoding) {
  // The profile's support query can itself fail; that error is returned before the pairing is
  // judged.
  bool supported = ZB_TRY(profile.supports_encoding(encoding));
  if (!supported) return internal_error("Color Profile Does Not Support Encoding");
  return ColorRepresentation(std::move(profile), encoding);
}

ColorRepresentation ColorRepresentation::srgb() {
  return ColorRepresentation(ColorProfile::PNGSRGB{}, PixelEncoding::Encoded);
}

ColorRepresentation ColorRepresentation::xyza() {
  return ColorRepresentation(ColorProfile::XYZ{}, PixelEncoding::Linear);
}

ColorRepresentation ColorRepresentation::lmsa() {
  return ColorRepresentation(ColorProfile::LMS{}, PixelEncoding::Linear);
}

ColorRepresentation ColorRepresentation::oklaba() {
  return ColorRepresentation(ColorProfile::OkLab{}, PixelEncoding::Encoded);
}

void ColorRepresentation::hash(Hasher& h) const {
  profile_.hash(h);
  // The encoding's enumerator value is widened to 64 bits so that the encoding takes part in the
  // hash.
  h.write_u64(static_cast<uint64_t>(encoding_));
}

namespace {

// The built-in ACEScg profile carries all three tone curves, so both pairings are supported;
// a failure here means the built-in bytes are broken, which no caller could recover from.
ColorRepresentation aces_cg_with(PixelEncoding encoding) {
  auto made = ColorRepresentation::create(ColorProfile(ICCProfile::aces_cg()), encoding);
  if (!made) {
    // Aborts instead of returning, because the painter representations are references with no
    // error path.
    std::fprintf(stderr, "built-in ACEScg profile rejected: %s\n", made.error().message().c_str());
    std::abort();
  }
  return std::move(*made);
}

}  // namespace

const ColorRepresentation& painter_input_color_representation() {
  static const ColorRepresentation representation = aces_cg_with(PixelEncoding::Linear);
  return representation;
}

const ColorRepresentation& painter_output_color_representation() {
  // Uses the same profile as the input representation; only the encoding differs.
  static const ColorRepresentation representation = aces_cg_with(PixelEncoding::PremultipliedAlpha);
  return representation;
}

}  // namespace zanbrel
