// Compensated dot product: the building block of every matrix product, kept reproducible bit for
// bit.
#pragma once

#include <span>

namespace zanbrel {

// A dot product split into a rounded leading part and the error it leaves behind.
struct InnerProduct {
  float leading = 0.0f;
  float error = 0.0f;
};

// Reads `values` as pairs (x0, y0), (x1, y1), ... and returns sum(xk * yk) as a leading part plus
// an error part whose exact sum is far closer to the true value than plain summation. The sums
// are formed from the last pair backwards. An odd trailing element has no partner and is ignored.
InnerProduct inner_product(std::span<const float> values);

}  // namespace zanbrel
