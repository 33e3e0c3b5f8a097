// The seven orientation changes of a 4 x 2 image written out by hand: which input texel each
// output texel shows.
#pragma once

#include <vector>

#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"

namespace zanbrel::testing {

struct OrientationCase {
  OrientationChange change;
  int out_width;  // 2 when the change swaps the sides
  // Input texel index (x + 4 y) of each output texel, row by row.
  std::vector<int> texels;
};

inline const std::vector<OrientationCase>& orientation_cases_4x2() {
  static const std::vector<OrientationCase> cases = {
      {OrientationChange::FlipHorizontal, 4, {3, 2, 1, 0, 7, 6, 5, 4}},
      {OrientationChange::Rotate180, 4, {7, 6, 5, 4, 3, 2, 1, 0}},
      {OrientationChange::FlipVertical, 4, {4, 5, 6, 7, 0, 1, 2, 3}},
      {OrientationChange::Transpose, 2, {0, 4, 1, 5, 2, 6, 3, 7}},
      {OrientationChange::Rotate90Clockwise, 2, {4, 0, 5, 1, 6, 2, 7, 3}},
      {OrientationChange::Traverse, 2, {7, 3, 6, 2, 5, 1, 4, 0}},
      {OrientationChange::Rotate90CounterClockwise, 2, {3, 7, 2, 6, 1, 5, 0, 4}},
  };
  return cases;
}

}  // namespace zanbrel::testing
