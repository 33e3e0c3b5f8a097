// What the painting nodes share: reading brushes, fills, render styles, painters and instance
// lists from node inputs, and wrapping the values they build.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "graph/src/nodes/node_run.hpp"
#include "image_recipe/src/painter/painter.hpp"

namespace zanbrel::painter_values {

Result<ProfiledColor> color_input(const NodeRun& r, size_t slot);
Result<Brush> brush_input(const NodeRun& r, size_t slot);
Result<Fill> fill_input(const NodeRun& r, size_t slot);
Result<RenderStyle> style_input(const NodeRun& r, size_t slot);
Result<Painter> painter_input(const NodeRun& r, size_t slot);
// Every item must be a Transform2.
Result<std::vector<Transform2>> instances_input(const NodeRun& r, size_t slot);

Type painter_value(Painter painter);
Type brush_value(Brush brush);
Type fill_value(Fill fill);
Type style_value(RenderStyle style);

// The caller's body, helpers and Dictionary of slots 0 to 2 as a paint function whose colour
// inputs are in the painter's input representation; `more` reads the slots after the
// Dictionary first, so type errors come in slot order.
Result<PaintFunction> custom_function(const NodeRun& r, const std::function<Result<void>()>& more);

}  // namespace zanbrel::painter_values
