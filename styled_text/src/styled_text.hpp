// Styled text: characters each with their own font, size and render style, and the rule that
// lays them out (start at a point and never wrap, wrap at a maximum width, or wrap inside fixed
// bounds). Both are immutable values; a copy shares the font and copies the text and style.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "font/src/lib.hpp"
#include "image_recipe/src/painter/render_style.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/saturating.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

class StyledCharacter {
 public:
  // `character` is one extended grapheme cluster as UTF-8 (it may hold several scalar values,
  // such as "\r\n"); `size` is the em size in painter units, stored as given.
  StyledCharacter(std::string character, Font font, float size, RenderStyle render_style)
      : character_(std::move(character)),
        font_(std::move(font)),
        size_(size),
        render_style_(std::move(render_style)) {}

  const std::string& character() const { return character_; }
  const Font& font() const { return font_; }
  float size() const { return size_; }
  const RenderStyle& render_style() const { return render_style_; }

  // The text and 0xFF, the font's id (never its bytes), the size's bits, the style's hash.
  void hash(Hasher& h) const;
  // What the character keeps alive, for the result cache's byte budget: its text, what its style
  // holds, and its font's file, which it keeps alive when the font value is gone. Values that
  // hold many characters count each font once (see StyledString::held_bytes).
  uint64_t held_bytes() const { return saturating_add(held_beside_font(), font_.held_bytes()); }
  // The text and what the style holds.
  uint64_t held_beside_font() const {
    return saturating_add(character_.size(), render_style_.held_bytes());
  }

 private:
  std::string character_;
  Font font_;
  float size_;
  RenderStyle render_style_;
};

namespace styled_string_layout {
struct Free {
  Point2f origin;
};
struct MaxWidth {
  Point2f origin;
  float max_width = 0.0f;
};
// Wraps at the bounds' width and starts at their minimum corner; their height is not used.
struct Fixed {
  Bounds2f bounds;
};
}  // namespace styled_string_layout

using StyledStringLayout = std::variant<styled_string_layout::Free, styled_string_layout::MaxWidth,
                                        styled_string_layout::Fixed>;

class StyledString {
 public:
  StyledString(std::vector<StyledCharacter> characters, StyledStringLayout layout,
               float line_spacing = 1.0f)
      : characters_(std::move(characters)),
        layout_(layout),
        line_spacing_(line_spacing),
        held_(held_by(characters_)) {}

  const std::vector<StyledCharacter>& characters() const { return characters_; }
  const StyledStringLayout& layout() const { return layout_; }
  // Multiplies each line's height when moving down to the next line.
  float line_spacing() const { return line_spacing_; }

  // The first line's top left corner: the origin, or the fixed bounds' minimum corner.
  Point2f origin() const;
  // Where lines wrap; none for the free layout.
  std::optional<float> wrap_width() const;

  // The character count, each character, the layout's variant index and its floats in order,
  // then the line spacing.
  void hash(Hasher& h) const;
  // The characters with what each keeps alive, each font once however many characters share it,
  // counted when the string is made.
  uint64_t held_bytes() const { return held_; }

 private:
  static uint64_t held_by(const std::vector<StyledCharacter>& characters);

  std::vector<StyledCharacter> characters_;
  StyledStringLayout layout_;
  float line_spacing_;
  uint64_t held_ = 0;
};

}  // namespace zanbrel
