/*
 * Builds the colour-conversion plan: each ColorConversionChain method appends one
 * ColorConversionStep to the list, and label also records the new representation. Colour steps
 * carry ColorTransformerPass values, so the same list can be evaluated on the CPU until a table or
 * Lab step is met.
 */
#include "image_recipe/src/image_recipe/color_conversion_step.hpp"

#include <algorithm>
#include <utility>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

SquareMatrix4 embed_color_matrix(const SquareMatrix3& m) {
  // Starting from the identity supplies the zero fourth row and column and the 1 in the corner;
  // only the 3x3 block is overwritten.
  SquareMatrix4 out = SquareMatrix4::identity();
  for (size_t row = 0; row < 3; ++row)
    for (size_t col = 0; col < 3; ++col) out(row, col) = m(row, col);
  return out;
}

// One place that grows the list, kept out of line: GCC 12 reports false maybe-uninitialized
// warnings when variant temporaries are moved into the vector at inlined sites.
[[gnu::noinline]] void ColorConversionChain::push(ColorConversionStep step) {
  steps_.push_back(std::move(step));
}

void ColorConversionChain::matrix(const SquareMatrix3& m) {
  push(ColorConversionStep::Color{ColorTransformerPass::LinearTransform{embed_color_matrix(m)}});
}

void ColorConversionChain::curves(const std::array<CurveType, 3>& rgb, bool forward) {
  // Padding alpha with the identity lets the four-curve overload's skip test cover the
  // three-channel case too.
  curves(std::array<CurveType, 4>{rgb[0], rgb[1], rgb[2], CurveType::identity()}, forward);
}

// GCC 12 flags the destruction of the moved-from step variant here as possibly uninitialized;
// every alternative is fully constructed, so the report is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void ColorConversionChain::curves(const std::array<CurveType, 4>& rgba, bool forward) {
  // A pass of four identity curves would change nothing, so none is appended.
  if (std::all_of(rgba.begin(), rgba.end(), [](const CurveType& c) { return c.is_identity(); }))
    return;
  push(ColorConversionStep::Color{
      ColorTransformerPass::RGBCurve{rgba[0], rgba[1], rgba[2], rgba[3], forward}});
}
#pragma GCC diagnostic pop

void ColorConversionChain::cube_root() {
  push(ColorConversionStep::Color{ColorTransformerPass::CubeRootSigned{}});
}
void ColorConversionChain::cubed() {
  push(ColorConversionStep::Color{ColorTransformerPass::Cubed{}});
}
void ColorConversionChain::premultiply() {
  push(ColorConversionStep::Color{ColorTransformerPass::PremultiplyAlpha{}});
}
void ColorConversionChain::unpremultiply() {
  push(ColorConversionStep::Color{ColorTransformerPass::UnpremultiplyAlpha{}});
}

void ColorConversionChain::label(ColorRepresentation representation) {
  // The representation is recorded before the push, so representation() reflects this label as
  // soon as it is appended.
  representation_ = representation;
  push(ColorConversionStep::Label{std::move(representation)});
}

void ColorConversionChain::lookup_table(std::shared_ptr<const Clut> table) {
  push(ColorConversionStep::LookupTable{std::move(table)});
}

void ColorConversionChain::lookup_table(std::shared_ptr<const Clut4ChannelTo3Channel> table) {
  push(ColorConversionStep::LookupTable4To3{std::move(table)});
}

void ColorConversionChain::pcs_lab_to_xyz() { push(ColorConversionStep::PcsLabToXyz{}); }

Result<RGBA> ColorConversionChain::cpu_evaluate(RGBA color) const {
  for (const ColorConversionStep& step : steps_) {
    // Colour passes transform the colour and labels leave it alone. The first other step fails the
    // whole evaluation, even after earlier passes ran. An empty chain returns the input colour.
    if (const auto* c = step.get_if<ColorConversionStep::Color>()) {
      color = ZB_TRY(c->pass.cpu_evaluate(color));
    } else if (!step.get_if<ColorConversionStep::Label>()) {
      return fail(errors::OpDoesNotSupportCPUEvaluation{});
    }
  }
  return color;
}

}  // namespace zanbrel
