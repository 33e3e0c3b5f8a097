/*
 * Builds the JPEGDecodeFailed errors and their description strings, so every decoder words a
 * stage, a pixel failure's size and format, and the size limit the same way.
 */
#include "image_recipe/src/jpeg/jpeg_failure.hpp"

#include <fmt/format.h>

#include <utility>

#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

std::unexpected<Error> jpeg_failed(std::string stage, std::string description) {
  return fail(errors::JPEGDecodeFailed{std::move(stage), std::move(description)});
}

std::string jpeg_pixel_failure(std::string_view what, uint32_t width, uint32_t height,
                               std::string_view pixel_format) {
  return fmt::format("{} (width={}, height={}, pixel_format={})", what, width, height,
                     pixel_format);
}

std::string jpeg_too_large() {
  // The limit is printed from kMaxDecodedImageBytes itself, so the message follows any change to
  // it.
  return fmt::format("image larger than the decode limit of {} bytes", kMaxDecodedImageBytes);
}

}  // namespace zanbrel
