// The CIE 1931 2-degree standard observer: x-bar, y-bar, z-bar at every whole nanometre.
#pragma once

#include <array>
#include <cstddef>

namespace zanbrel {

inline constexpr int CIE1931_FIRST_NM = 360;
inline constexpr int CIE1931_LAST_NM = 830;
inline constexpr size_t CIE1931_ROWS = CIE1931_LAST_NM - CIE1931_FIRST_NM + 1;

// Row i is the wavelength 360 + i nm.
extern const std::array<std::array<double, 3>, CIE1931_ROWS> CIE1931_2DEG;

}  // namespace zanbrel
