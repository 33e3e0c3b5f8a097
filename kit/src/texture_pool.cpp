/*
 * Packs the device limit and the requested sides into a TextureTooLarge error, returned through
 * `fail`.
 */
#include "kit/src/texture_pool.hpp"

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::detail {

std::unexpected<Error> texture_too_large(uint32_t max_dimension, uint32_t width, uint32_t height) {
  return fail(errors::TextureTooLarge{max_dimension, width, height});
}

}  // namespace zanbrel::detail
