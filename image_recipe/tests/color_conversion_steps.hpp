// Test helper: a conversion chain's steps as short words, so whole plans compare as lists.
#pragma once

#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/color_conversion_step.hpp"

namespace zanbrel::testing {

// Looks up a fixed name list by the variant's alternative index, so the list must keep the order
// of ColorProfile's alternatives. Index 2 is "PNG sRGB", 3 "OkLab", 4 "XYZ" and 5 "LMS", the same
// indexes the NamedRepresentations test expects.
inline std::string profile_word(const ColorProfile& profile) {
  static const char* const names[] = {"RGB", "ICC", "PNG sRGB", "OkLab", "XYZ", "LMS", "Unmanaged"};
  return names[profile.index()];
}

inline std::string encoding_word(PixelEncoding encoding) {
  switch (encoding) {
    case PixelEncoding::Encoded:
      return "Encoded";
    case PixelEncoding::Linear:
      return "Linear";
    case PixelEncoding::PremultipliedAlpha:
      return "Premultiplied";
  }
  // Reached only by a value outside the three enumerators the switch names, and it gives every
  // path a return.
  return "?";
}

// A label step is spelled out with its profile and encoding, such as "label PNG sRGB Linear". The
// two lookup-table kinds are told apart by their input count, so a three-input table reads "table
// 3" and a four-to-three table reads "table 4".
inline std::string step_word(const ColorConversionStep& step) {
  if (const auto* label = step.get_if<ColorConversionStep::Label>()) {
    return "label " + profile_word(label->representation.profile()) + " " +
           encoding_word(label->representation.encoding());
  }
  if (step.get_if<ColorConversionStep::LookupTable>()) return "table 3";
  if (step.get_if<ColorConversionStep::LookupTable4To3>()) return "table 4";
  if (step.get_if<ColorConversionStep::PcsLabToXyz>()) return "lab to xyz";
  // Any step not matched above is read as a Color step that holds a transformer pass.
  const ColorTransformerPass& pass = step.get_if<ColorConversionStep::Color>()->pass;
  switch (pass.kind()) {
    case ColorTransformerPass::Kind::LinearTransform:
      return "matrix";
    case ColorTransformerPass::Kind::RGBCurve:
      // The curve direction decides the word: a forward pass reads "curves" (the sRGB
      // encoded-to-linear plan uses it), and a reverse pass reads "inverse curves".
      return pass.get_if<ColorTransformerPass::RGBCurve>()->forward ? "curves" : "inverse curves";
    case ColorTransformerPass::Kind::CubeRootSigned:
      return "cube root";
    case ColorTransformerPass::Kind::Cubed:
      return "cube";
    case ColorTransformerPass::Kind::PremultiplyAlpha:
      return "premultiply";
    case ColorTransformerPass::Kind::UnpremultiplyAlpha:
      return "unpremultiply";
    // Every other pass kind becomes the same word, so plans that differ only in those kinds
    // compare equal.
    default:
      return "other";
  }
}

// Gives one word per step, in chain order, so a plan can be checked against a brace list with
// EXPECT_EQ.
inline std::vector<std::string> step_words(const ColorConversionChain& chain) {
  std::vector<std::string> out;
  for (const ColorConversionStep& step : chain.steps()) out.push_back(step_word(step));
  return out;
}

}  // namespace zanbrel::testing
