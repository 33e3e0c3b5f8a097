// Fills: how the painter colours the inside of a shape. A fill is the body of the shader
// function render_fill(canvas_position: vec2<f32>) -> vec4<f32> with its inputs.
#pragma once

#include "image_recipe/src/painter/paint_function.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

class Fill : public PaintFunction {
 public:
  Fill() = default;
  explicit Fill(PaintFunction function) : PaintFunction(std::move(function)) {}

  // One colour everywhere. The colour's conversion error, unchanged.
  static Result<Fill> solid(const ProfiledColor& color);
};

}  // namespace zanbrel
