// The RGB-to-XYZ matrix of a colour space, closeness of two spaces, and their hash.
#include "color/src/rgb_color_space.hpp"

#include <array>
#include <cmath>

#include "color/src/xyz.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// The XYZ of a chromaticity with Y = 1; zero for y = 0 rather than infinities.
std::array<float, 3> xyz_of(Chromaticity c) {
  if (c.y == 0.0f) return {0.0f, 0.0f, 0.0f};
  return {c.x / c.y, 1.0f, (1.0f - c.x - c.y) / c.y};
}

bool near(float a, float b) { return std::abs(a - b) < 0.01f; }
bool near(Chromaticity a, Chromaticity b) { return near(a.x, b.x) && near(a.y, b.y); }

}  // namespace

Result<SquareMatrix3> RGBColorSpace::make_xyz_from_rgb_matrix() const {
  const std::array<std::array<float, 3>, 3> primaries = {xyz_of(red), xyz_of(green), xyz_of(blue)};
  SquareMatrix3 p{};
  for (size_t column = 0; column < 3; ++column) {
    for (size_t row = 0; row < 3; ++row) p(row, column) = primaries[column][row];
  }
  const auto p_inverse = p.inverse();
  if (!p_inverse) return fail(errors::MatrixNotInvertible{});

  // A white without luminance cannot be adapted to D50: the adaptation would divide by its Y
  // and hand back a matrix of NaNs as if it were a result.
  if (white.y == 0.0f) return fail(errors::MatrixNotInvertible{});

  // Scale each primary so that full red + green + blue gives the white.
  const std::array<float, 3> w = xyz_of(white);
  std::array<float, 3> scale{};
  for (size_t row = 0; row < 3; ++row) {
    const SquareMatrix3& q = *p_inverse;
    scale[row] = q(row, 0) * w[0] + q(row, 1) * w[1] + q(row, 2) * w[2];
  }
  SquareMatrix3 m = p;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) m(row, column) *= scale[column];
  }

  const SquareMatrix3 adapt = ZB_TRY(XYZ::bradford(XYZ{w[0], w[1], w[2]}, D50_WHITE));
  return adapt.mul(m);
}

bool RGBColorSpace::is_near(const RGBColorSpace& other) const {
  return near(red, other.red) && near(green, other.green) && near(blue, other.blue) &&
         near(white, other.white) && near(gamma, other.gamma);
}

void RGBColorSpace::hash(Hasher& h) const {
  for (Chromaticity c : {red, green, blue, white}) {
    h.write_f32(c.x);
    h.write_f32(c.y);
  }
  h.write_f32(gamma);
}

}  // namespace zanbrel
