// The five built-in display profiles, each made once from its constant bytes and shared by every
// copy handed out.
#include "color/src/icc/icc_builtin_profile_data.hpp"
#include "color/src/icc/icc_profile.hpp"

namespace zanbrel {

// Made on first use (safe from any thread) and kept for the process's life.
template <const auto& Bytes>
const ICCProfile& ICCProfile::builtin() {
  static const ICCProfile profile = [] {
    // The constant bytes are well-formed, so construction cannot fail.
    ICCProfile made = from_bytes(std::vector<uint8_t>(Bytes.begin(), Bytes.end())).value();
    made.builtin_ = true;
    return made;
  }();
  return profile;
}

ICCProfile ICCProfile::display_p3() { return builtin<DISPLAY_P3_ICC>(); }
ICCProfile ICCProfile::s_rgb() { return builtin<S_RGB_ICC>(); }
ICCProfile ICCProfile::bt_709() { return builtin<BT_709_ICC>(); }
ICCProfile ICCProfile::aces_cg() { return builtin<ACES_CG_ICC>(); }
ICCProfile ICCProfile::bt_2020() { return builtin<BT_2020_ICC>(); }

}  // namespace zanbrel
