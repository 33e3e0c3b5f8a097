/*
 * Builds brushes from profiled colours. Each factory converts its colours into painter shader
 * inputs, writes a WGSL body that picks among them, and wraps the result with the stroke radius.
 * The inputs are named with a _bc_ prefix, and the body refers to them by exactly those names, so
 * renaming one side means renaming the other. Hashing covers the paint function first and then the
 * radius.
 */
#include "image_recipe/src/painter/brush.hpp"

#include "image_recipe/src/image_recipe/color_representation.hpp"

namespace zanbrel {

Result<CustomTransformerShaderInput> painter_color_input(std::string name,
                                                         const ProfiledColor& color) {
  return CustomTransformerShaderInput::generated(
      std::move(name), ZB_TRY(CustomTransformerShaderInputType::vector4f_for_profiled_color(
                           painter_input_color_representation(), color)));
}

Result<Brush> Brush::solid(const ProfiledColor& color, float radius) {
  PaintFunction function;
  function.function_body = "return _bc_solid_brush_color;";
  // A failed colour conversion returns before any brush is built.
  function.inputs.push_back(ZB_TRY(painter_color_input("_bc_solid_brush_color", color)));
  return Brush(std::move(function), radius);
}

Result<Brush> Brush::dashed(const ProfiledColor& color_1, float color_1_length,
                            const ProfiledColor& color_2, float color_2_length, float radius) {
  // Both colours are converted before the body is written, so a conversion error from either one
  // ends the call with nothing built.
  CustomTransformerShaderInput first = ZB_TRY(painter_color_input("_bc_dashed_color_1", color_1));
  CustomTransformerShaderInput second = ZB_TRY(painter_color_input("_bc_dashed_color_2", color_2));
  PaintFunction function;
  // Example with color_1_length 3 and color_2_length 1, so total is 4. At distance 5.5,
  // floor(1.375) is 1 and modulo is 1.5; that is above 1, so color_1 is painted. At distance 4,
  // modulo is 0, so color_2 is painted. Subtracting floor keeps modulo in [0, total) even for
  // negative distances.
  function.function_body =
      "\n"
      "let total = _bc_dashed_color_1_length + _bc_dashed_color_2_length;\n"
      "let modulo = distance_along_path - total * floor(distance_along_path / total);\n"
      "if (modulo > _bc_dashed_color_2_length) {\n"
      "    return _bc_dashed_color_1;\n"
      "}\n"
      "return _bc_dashed_color_2;";
  using Float = CustomTransformerShaderInputType::Float;
  function.inputs.push_back(std::move(first));
  function.inputs.push_back(
      CustomTransformerShaderInput::generated("_bc_dashed_color_1_length", Float{color_1_length}));
  function.inputs.push_back(std::move(second));
  function.inputs.push_back(
      CustomTransformerShaderInput::generated("_bc_dashed_color_2_length", Float{color_2_length}));
  return Brush(std::move(function), radius);
}

void Brush::hash(Hasher& h) const {
  PaintFunction::hash(h);
  h.write_f32(radius);
}

}  // namespace zanbrel
