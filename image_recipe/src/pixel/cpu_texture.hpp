// CPU copy of a texture: rows of one of the seven pixel types, with an identity of its own.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "image_recipe/src/pixel/pixel.hpp"
#include "kit/src/error.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

template <class P>
using PixelRows = std::vector<std::vector<P>>;

// Immutable once made, so it may be read from any thread. Row 0 is the top row; every row has
// the same length (the constructor refuses ragged rows).
class CPUTexture {
 public:
  // Variant order matters: the PNG writer and callers branch on index().
  using Rows = std::variant<PixelRows<PixelR8>, PixelRows<PixelRGBU8>, PixelRows<PixelRGBU16>,
                            PixelRows<PixelRGBAU8>, PixelRows<PixelRGBAU16>,
                            PixelRows<PixelRGBAF16>, PixelRows<PixelRGBAF32>>;
  enum class Kind : uint8_t { R8, RGBU8, RGBU16, RGBAU8, RGBAU16, RGBAF16, RGBAF32 };

  // InvalidInput when the rows are not all the same length. Takes a fresh UniqueId.
  static Result<CPUTexture> make(Rows rows);

  Kind kind() const { return Kind(rows_.index()); }
  const Rows& rows() const { return rows_; }
  UniqueId id() const { return id_; }
  uint32_t height() const;
  // Pixels in the first row; 0 for a texture without rows.
  uint32_t width() const;
  // The pixel at column x of row y as RGBA; IndexOutOfBounds outside the texture.
  Result<Rgba> rgba(int32_t x, int32_t y) const;

  // A new texture of pixel type P built pixel by pixel from the RGBA view.
  template <class P>
  CPUTexture transform_pixels(P (*conversion)(Rgba)) const {
    PixelRows<P> out;
    std::visit(
        [&](const auto& rows) {
          for (const auto& row : rows) {
            std::vector<P> converted;
            for (const auto& pixel : row) converted.push_back(conversion(pixel.to_rgba()));
            out.push_back(std::move(converted));
          }
        },
        rows_);
    return CPUTexture(Rows(std::move(out)));
  }

 private:
  explicit CPUTexture(Rows rows) : rows_(std::move(rows)), id_(UniqueId::create()) {}
  Rows rows_;
  UniqueId id_;
};

}  // namespace zanbrel
