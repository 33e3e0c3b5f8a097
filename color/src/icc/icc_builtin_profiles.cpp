// The five built-in display profiles, each handed out as a fresh copy of its constant bytes.
#include "color/src/icc/icc_builtin_profile_data.hpp"
#include "color/src/icc/icc_profile.hpp"

namespace zanbrel {
namespace {

template <size_t N>
ICCProfile builtin(const std::array<uint8_t, N>& bytes) {
  // The constant bytes are well-formed, so construction cannot fail.
  return ICCProfile::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())).value();
}

}  // namespace

ICCProfile ICCProfile::display_p3() { return builtin(DISPLAY_P3_ICC); }
ICCProfile ICCProfile::s_rgb() { return builtin(S_RGB_ICC); }
ICCProfile ICCProfile::bt_709() { return builtin(BT_709_ICC); }
ICCProfile ICCProfile::aces_cg() { return builtin(ACES_CG_ICC); }
ICCProfile ICCProfile::bt_2020() { return builtin(BT_2020_ICC); }

}  // namespace zanbrel
