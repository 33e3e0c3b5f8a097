// The views and the hash of CurveType.
#include "curve/src/curve_type.hpp"

#include <type_traits>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// The payload seen as `View` when its type implements it, else the error `Missing`.
template <class View, class Missing>
Result<const View*> view_as(const CurveType::Variant& variant) {
  return std::visit(
      [](const auto& curve) -> Result<const View*> {
        // Chosen at compile time for each alternative. The pointer refers into the variant, so it
        // is valid only while this CurveType and its current alternative live.
        if constexpr (std::is_base_of_v<View, std::decay_t<decltype(curve)>>) {
          return &curve;
        } else {
          return fail(Missing{});
        }
      },
      variant);
}

}  // namespace

Result<const MonotonicCurve*> CurveType::as_monotonic() const {
  return view_as<MonotonicCurve, errors::CurveNotMonotonic>(variant_);
}

Result<const InvertibleCurve*> CurveType::as_invertible() const {
  return view_as<InvertibleCurve, errors::CurveNotInvertible>(variant_);
}

Result<const RasterizeableCurve*> CurveType::as_rasterizeable() const {
  return view_as<RasterizeableCurve, errors::CurveNotRasterizable>(variant_);
}

// A curve with no monotonic view counts as non-identity, and the error is discarded.
bool CurveType::is_identity() const {
  auto monotonic = as_monotonic();
  return monotonic && (*monotonic)->is_identity();
}

void CurveType::hash(Hasher& h) const {
  // The alternative index goes first, so curves of different kinds with equal parameter bytes
  // still hash differently; IdentityCurve adds nothing after it.
  h.write_usize(variant_.index());
  std::visit([&h](const auto& curve) { curve.hash(h); }, variant_);
}

}  // namespace zanbrel
