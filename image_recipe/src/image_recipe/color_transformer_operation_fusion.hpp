// Merging two stacked colour-transformer chains so that they render in one shader pass, within
// the uniform buffers one shader stage may bind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"

namespace zanbrel {

class Context;

// Uniform buffers a step binds in a fused shader: a custom step one per input, a matrix or an
// offset one, curves five (four curve buffers and their parameters), the rest none.
size_t uniform_buffer_cost(const ColorTransformerPass& pass);

// Uniform buffers left for steps: the device's per-stage limit minus what the pass itself binds
// (2 for compute passes, 3 for render passes), at least 0.
uint32_t color_transformer_fusion_budget(const Context& context, bool compute_passes);

struct StackedColorStepMerge {
  std::vector<ColorTransformerPass> inner;  // what stays with the lower operation (may be empty)
  std::vector<ColorTransformerPass> outer;  // the moved steps followed by the upper operation's
};

// Moves steps from the end of the lower chain (`child`) to the front of the upper chain (`own`)
// while the cost of the upper chain plus the candidate stays strictly below `budget`, and while
// at most one custom step with inputs or helpers ends up in the upper chain. Only a suffix of
// the lower chain moves; order of application is kept. Both results are passed through
// ColorTransformerPass::fuse. Nothing when no step moved.
std::optional<StackedColorStepMerge> merge_stacked_color_steps(
    std::span<const ColorTransformerPass> child, std::span<const ColorTransformerPass> own,
    size_t budget);

}  // namespace zanbrel
