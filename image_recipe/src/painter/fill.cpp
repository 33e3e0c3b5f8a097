/*
 * Builds the solid fill: one converted colour input named _bc_solid_fill_color, which the body
 * returns unchanged.
 */
#include "image_recipe/src/painter/fill.hpp"

#include "image_recipe/src/painter/brush.hpp"

namespace zanbrel {

Result<Fill> Fill::solid(const ProfiledColor& color) {
  PaintFunction function;
  function.function_body = "return _bc_solid_fill_color;";
  function.inputs.push_back(ZB_TRY(painter_color_input("_bc_solid_fill_color", color)));
  return Fill(std::move(function));
}

}  // namespace zanbrel
