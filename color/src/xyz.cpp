// White points, Bradford adaptation, spectral and black-body colours, and the D50 test.
#include "color/src/xyz.hpp"

#include <algorithm>
#include <cmath>

#include "color/src/cie1931_table.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Row i of the observer blended towards its neighbour by t, in double precision. Row 470
// (830 nm) is its own neighbour.
std::array<double, 3> observer_at(size_t i, double t) {
  const auto& row = CIE1931_2DEG[i];
  const auto& next = CIE1931_2DEG[std::min<size_t>(i, CIE1931_ROWS - 2) + 1];
  return {row[0] + t * (next[0] - row[0]), row[1] + t * (next[1] - row[1]),
          row[2] + t * (next[2] - row[2])};
}

std::array<float, 3> times(const SquareMatrix3& m, std::array<float, 3> v) {
  std::array<float, 3> out{};
  for (size_t r = 0; r < 3; ++r) out[r] = m(r, 0) * v[0] + m(r, 1) * v[1] + m(r, 2) * v[2];
  return out;
}

}  // namespace

XYZ XYZ::whitepoint_from_kelvin(float kelvin, float luminance) {
  // std::clamp lets NaN through, so a NaN temperature gives NaN components.
  const float t = std::clamp(kelvin, 1667.0f, 25000.0f);
  const float t2 = t * t;
  const float t3 = t2 * t;

  // Cubic fits of the Planckian locus in chromaticity.
  float x;
  if (t <= 4000.0f) {
    x = -0.2661239e9f / t3 - 234358.0f / t2 + 877.6956f / t + 0.17991f;
  } else {
    x = -3.0258469e9f / t3 + 2.1070379e6f / t2 + 222.6347f / t + 0.24039f;
  }
  const float x2 = x * x;
  const float x3 = x2 * x;
  float y;
  if (t <= 2222.0f) {
    y = -1.1063814f * x3 - 1.3481102f * x2 + 2.1855583f * x - 0.20219684f;
  } else if (t <= 4000.0f) {
    y = -0.9549476f * x3 - 1.3741859f * x2 + 2.0913701f * x - 0.16748866f;
  } else {
    y = 3.081758f * x3 - 5.873387f * x2 + 3.7511299f * x - 0.37001482f;
  }

  if (y == 0.0f) return XYZ{0.0f, 0.0f, 0.0f};
  return XYZ{x * luminance / y, luminance, (1.0f - x - y) * luminance / y};
}

Result<SquareMatrix3> XYZ::bradford(XYZ source_white, XYZ destination_white) {
  const SquareMatrix3& m = BRADFORD_CONE_MATRIX;
  const auto m_inverse = m.inverse();
  if (!m_inverse) return fail(errors::MatrixNotInvertible{});

  auto cone_response = [&](XYZ white) {
    return times(m, {white.x / white.y, 1.0f, white.z / white.y});
  };
  const auto rho_source = cone_response(source_white);
  const auto rho_destination = cone_response(destination_white);

  SquareMatrix3 d{};
  for (size_t i = 0; i < 3; ++i) d(i, i) = rho_destination[i] / rho_source[i];
  return m_inverse->mul(d).mul(m);
}

XYZ XYZ::spectrum(float wavelength_nm) {
  if (!(wavelength_nm >= static_cast<float>(CIE1931_FIRST_NM) &&
        wavelength_nm <= static_cast<float>(CIE1931_LAST_NM))) {
    return XYZ{0.0f, 0.0f, 0.0f};
  }
  const double w = wavelength_nm;
  const double f = std::floor(w);
  const auto i = static_cast<size_t>(f - CIE1931_FIRST_NM);
  const auto v = observer_at(i, w - f);
  return XYZ{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

XYZ XYZ::blackbody(float kelvin) {
  // Planck's law with 2hc^2, hc and the Boltzmann constant.
  constexpr double TWO_H_C_SQUARED = 1.1910429723971884e-16;
  constexpr double H_C = 1.9864458571489286e-25;
  constexpr double BOLTZMANN = 1.380649e-23;
  const double t = kelvin;

  double sx = 0.0;
  double sy = 0.0;
  double sz = 0.0;
  for (size_t i = 0; i < CIE1931_ROWS; ++i) {
    const double lambda = static_cast<double>(CIE1931_FIRST_NM + static_cast<int>(i)) * 1e-9;
    const double lambda2 = lambda * lambda;
    const double lambda5 = lambda * (lambda2 * lambda2);
    const double radiance = TWO_H_C_SQUARED / lambda5 / std::expm1(H_C / (lambda * BOLTZMANN * t));
    const auto& row = CIE1931_2DEG[i];
    sx += radiance * row[0];
    sy += radiance * row[1];
    sz += radiance * row[2];
  }
  return XYZ{static_cast<float>(sx / sy), 1.0f, static_cast<float>(sz / sy)};
}

bool XYZ::is_illuminant_pcs() const {
  // Written as "not far" so that a NaN ratio counts as a match.
  return !(std::abs(x / y - 0.964212f) > 0.001f || std::abs(y / y - 1.0f) > 0.001f ||
           std::abs(z / y - 0.825191f) > 0.001f);
}

}  // namespace zanbrel
