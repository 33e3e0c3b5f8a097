// A decoded or rendered picture that lives on the GPU, of exactly one of two kinds, and the
// interface through which the recipe engine reads either kind.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "image_recipe/src/image/jpeg_image.hpp"
#include "image_recipe/src/image/png_image.hpp"

namespace zanbrel {

// What every image kind answers; none of the questions can fail.
template <class T>
concept ImageTrait = requires(const T& image) {
  { image.texture() } -> std::same_as<SharedTexture>;
  { image.color_profile() } -> std::same_as<ColorProfile>;
  { image.orientation() } -> std::same_as<uint8_t>;
  { image.id() } -> std::same_as<UniqueId>;
};

static_assert(ImageTrait<PngImage>);
static_assert(ImageTrait<JPEGImage>);

class Image {
 public:
  using Variant = std::variant<PngImage, JPEGImage>;

  Image(PngImage png) : variant_(std::move(png)) {}
  Image(JPEGImage jpeg) : variant_(std::move(jpeg)) {}

  // Fewer than 8 bytes: InternalUnexpected "Image has less than 8 bytes". Bytes starting with the
  // PNG signature are decoded as PNG and never retried as JPEG; anything else goes to the JPEG
  // decoder. The decoder's or the upload's error is returned unchanged.
  static Result<Image> new_from_bytes(const Context& context, std::span<const uint8_t> bytes);

  const Variant& variant() const { return variant_; }
  const PngImage* png() const { return std::get_if<PngImage>(&variant_); }
  const JPEGImage* jpeg() const { return std::get_if<JPEGImage>(&variant_); }

  UniqueId id() const {
    return std::visit([](const auto& i) { return i.id(); }, variant_);
  }
  SharedTexture texture() const {
    return std::visit([](const auto& i) { return i.texture(); }, variant_);
  }
  ColorProfile color_profile() const {
    return std::visit([](const auto& i) { return i.color_profile(); }, variant_);
  }
  uint8_t orientation() const {
    return std::visit([](const auto& i) { return i.orientation(); }, variant_);
  }

 private:
  Variant variant_;
};

static_assert(ImageTrait<Image>);

// Graph values and recipe roots hold images only through this shared, immutable handle; the
// image and its texture reference go with the last copy.
using SharedImage = std::shared_ptr<const Image>;

inline SharedImage share_image(Image image) {
  return std::make_shared<const Image>(std::move(image));
}

}  // namespace zanbrel
