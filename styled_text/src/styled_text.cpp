/*
 * Hashing, origin, wrap width and memory accounting for styled characters and strings. The layout
 * variant decides the origin, which is the bounds' minimum corner for Fixed. It also decides
 * whether lines wrap: Fixed wraps at its bounds' width, MaxWidth at its width, and Free never.
 * held_by charges each character's own bytes, then each distinct font's bytes once, so characters
 * sharing a font do not count it again.
 */
#include "styled_text/src/styled_text.hpp"

#include <algorithm>
#include <utility>

namespace zanbrel {

void StyledCharacter::hash(Hasher& h) const {
  h.write_str(character_);
  font_.hash(h);
  h.write_f32(size_);
  render_style_.hash(h);
}

Point2f StyledString::origin() const {
  using namespace styled_string_layout;
  if (const auto* fixed = std::get_if<Fixed>(&layout_)) return fixed->bounds.min;
  if (const auto* max_width = std::get_if<MaxWidth>(&layout_)) return max_width->origin;
  return std::get<Free>(layout_).origin;
}

std::optional<float> StyledString::wrap_width() const {
  using namespace styled_string_layout;
  if (const auto* fixed = std::get_if<Fixed>(&layout_)) return fixed->bounds.width();
  if (const auto* max_width = std::get_if<MaxWidth>(&layout_)) return max_width->max_width;
  return std::nullopt;
}

uint64_t StyledString::held_by(const std::vector<StyledCharacter>& characters) {
  uint64_t bytes = 0;
  // Each font with its bytes, once per run of characters that share it, then once in all.
  std::vector<std::pair<UniqueId, uint64_t>> fonts;
  for (const StyledCharacter& c : characters) {
    bytes = saturating_add(bytes, saturating_add(sizeof(StyledCharacter), c.held_beside_font()));
    const UniqueId font = c.font().unique_id();
    // Only consecutive repeats are skipped here, e.g. fonts A A B A give entries A, B, A; sorting
    // and unique then reduce these to A, B.
    if (fonts.empty() || fonts.back().first != font)
      fonts.emplace_back(font, c.font().held_bytes());
  }
  std::ranges::sort(fonts);
  // unique compares ids only; after sorting by id then bytes, the first entry of each id is kept.
  const auto repeated = std::ranges::unique(fonts, {}, &std::pair<UniqueId, uint64_t>::first);
  fonts.erase(repeated.begin(), repeated.end());
  for (const auto& [font, font_bytes] : fonts) bytes = saturating_add(bytes, font_bytes);
  return bytes;
}

void StyledString::hash(Hasher& h) const {
  using namespace styled_string_layout;
  // The count goes first so that strings of different lengths hash differently even if their bytes
  // run together.
  h.write_usize(characters_.size());
  for (const StyledCharacter& c : characters_) c.hash(h);
  // The variant index keeps Free and MaxWidth apart when their origins are equal; MaxWidth also
  // writes its width.
  h.write_usize(layout_.index());
  std::visit(
      [&](const auto& layout) {
        using L = std::decay_t<decltype(layout)>;
        if constexpr (std::is_same_v<L, Fixed>) {
          h.write_f32(layout.bounds.min.x);
          h.write_f32(layout.bounds.min.y);
          h.write_f32(layout.bounds.max.x);
          h.write_f32(layout.bounds.max.y);
        } else {
          h.write_f32(layout.origin.x);
          h.write_f32(layout.origin.y);
          if constexpr (std::is_same_v<L, MaxWidth>) h.write_f32(layout.max_width);
        }
      },
      layout_);
  // Line spacing is hashed last, after the layout.
  h.write_f32(line_spacing_);
}

}  // namespace zanbrel
