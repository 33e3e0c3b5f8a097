// How the painter draws a shape: a brush along its outline, a fill over its inside, or both,
// painting or erasing. Styles are immutable values; the painter groups shapes and caches GPU
// resources by a style's id, which copies keep and every change renews.
#pragma once

#include <cstdint>
#include <optional>

#include "image_recipe/src/painter/brush.hpp"
#include "image_recipe/src/painter/fill.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

enum class RenderStyleMode : uint8_t { Normal = 0, Eraser = 1 };

class RenderStyle {
 public:
  // A fresh id. A style with neither brush nor fill is a value, though nothing can be drawn
  // with it.
  RenderStyle(std::optional<Brush> brush, std::optional<Fill> fill,
              RenderStyleMode mode = RenderStyleMode::Normal)
      : brush_(std::move(brush)),
        fill_(std::move(fill)),
        mode_(mode),
        id_(UniqueId::create()),
        held_(held_by(brush_, fill_)) {}

  // The same brush and fill in `mode`, under a fresh id.
  RenderStyle with_mode(RenderStyleMode mode) const { return RenderStyle(brush_, fill_, mode); }

  const std::optional<Brush>& brush() const { return brush_; }
  const std::optional<Fill>& fill() const { return fill_; }
  RenderStyleMode mode() const { return mode_; }
  UniqueId unique_id() const { return id_; }

  // The content without the id: styles that draw alike hash alike.
  void hash(Hasher& h) const;
  // What the brush and fill keep alive, counted when the style is made.
  uint64_t held_bytes() const { return held_; }

 private:
  static uint64_t held_by(const std::optional<Brush>& brush, const std::optional<Fill>& fill);

  std::optional<Brush> brush_;
  std::optional<Fill> fill_;
  RenderStyleMode mode_;
  UniqueId id_;
  uint64_t held_ = 0;
};

}  // namespace zanbrel
