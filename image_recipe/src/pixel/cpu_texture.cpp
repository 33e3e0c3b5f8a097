// CPUTexture construction and per-pixel access.
#include "image_recipe/src/pixel/cpu_texture.hpp"

#include <fmt/format.h>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

Result<CPUTexture> CPUTexture::make(Rows rows) {
  // Each row is compared with the first row. For a texture without rows the loop body never runs,
  // so front() is not reached.
  bool ragged = std::visit(
      [](const auto& r) {
        for (const auto& row : r)
          if (row.size() != r.front().size()) return true;
        return false;
      },
      rows);
  if (ragged) return invalid_input("CPU texture rows differ in length");
  return CPUTexture(std::move(rows));
}

uint32_t CPUTexture::height() const {
  return std::visit([](const auto& r) { return uint32_t(r.size()); }, rows_);
}

// Only the first row is read, which make() makes valid by refusing ragged rows.
uint32_t CPUTexture::width() const {
  return std::visit([](const auto& r) { return r.empty() ? 0u : uint32_t(r.front().size()); },
                    rows_);
}

Result<Rgba> CPUTexture::rgba(int32_t x, int32_t y) const {
  // Negative coordinates are refused before the unsigned casts. Width and height are 0 without
  // rows, so every index fails there.
  if (x < 0 || y < 0 || uint32_t(x) >= width() || uint32_t(y) >= height())
    return fail(errors::IndexOutOfBounds{});
  return std::visit([&](const auto& r) { return r[size_t(y)][size_t(x)].to_rgba(); }, rows_);
}

}  // namespace zanbrel
