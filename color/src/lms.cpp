// The fixed matrices between LMS cone responses and D50 XYZ.
#include "color/src/lms.hpp"

#include "color/src/xyz.hpp"

namespace zanbrel {

Result<SquareMatrix3> LMS::lms_to_xyz_matrix() {
  const SquareMatrix3 d65_to_d50 = ZB_TRY(XYZ::bradford(D65_WHITE, D50_WHITE));
  return d65_to_d50.mul(LMS_TO_XYZ);
}

Result<SquareMatrix3> LMS::xyz_to_lms_matrix() {
  const SquareMatrix3 d50_to_d65 = ZB_TRY(XYZ::bradford(D50_WHITE, D65_WHITE));
  return XYZ_TO_LMS.mul(d50_to_d65);
}

}  // namespace zanbrel
