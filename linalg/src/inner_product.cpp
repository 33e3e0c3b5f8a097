// Compensated dot product, evaluated from the last pair towards the first.
#include "linalg/src/inner_product.hpp"

#include <cmath>

namespace zanbrel {

InnerProduct inner_product(std::span<const float> values) {
  // Walking backwards is the recursion unrolled: each step folds one pair into the result of the
  // pairs after it, so the operation order is the one a recursion from the front would give.
  InnerProduct rest{0.0f, 0.0f};
  for (size_t pair = values.size() / 2; pair-- > 0;) {
    const float x = values[2 * pair];
    const float y = values[2 * pair + 1];
    const float p = x * y;
    const float e = std::fma(x, y, -p);
    const float s = rest.leading;
    const float h = p + s;
    const float z = h - p;
    const float sum_error = (s - z) + (p - (h - z));
    rest = InnerProduct{h, ((sum_error + rest.error) + e)};
  }
  return rest;
}

}  // namespace zanbrel
