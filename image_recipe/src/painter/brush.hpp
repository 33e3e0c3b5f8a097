// Brushes: how the painter colours a stroke. A brush is the body of the shader function
//   render_brush(line_position: vec2<f32>, pressure: f32, azimuth_angle: f32,
//                altitude_angle: f32, time: f32, velocity: f32, direction: vec2<f32>,
//                canvas_position: vec2<f32>, distance_along_path: f32) -> vec4<f32>
// with its inputs, and the stroke's half width.
#pragma once

#include "image_recipe/src/painter/paint_function.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

class Brush : public PaintFunction {
 public:
  Brush() = default;
  Brush(PaintFunction function, float radius)
      : PaintFunction(std::move(function)), radius(radius) {}

  // One colour everywhere. The colour's conversion error, unchanged.
  static Result<Brush> solid(const ProfiledColor& color, float radius);
  // Each period along the path paints `color_2` over `color_2_length` (its end included), then
  // `color_1` over `color_1_length`; the pattern restarts with every sub-path.
  static Result<Brush> dashed(const ProfiledColor& color_1, float color_1_length,
                              const ProfiledColor& color_2, float color_2_length, float radius);

  // As a paint function, then the radius.
  void hash(Hasher& h) const;

  // Half the stroke width in the shape's own units.
  float radius = 0.0f;
};

// The colour as the painter shader's Vector4f input: converted into the painter's input colour
// representation.
Result<CustomTransformerShaderInput> painter_color_input(std::string name,
                                                         const ProfiledColor& color);

}  // namespace zanbrel
