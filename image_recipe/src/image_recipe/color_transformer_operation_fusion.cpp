/*
 * Decides how many passes can move from a lower colour-transformer node into the one above it.
 * Costs are counted in uniform buffers per pass, and the budget comes from the device's per-stage
 * limit. The merge peels passes off the end of the lower chain one at a time.
 */
#include "image_recipe/src/image_recipe/color_transformer_operation_fusion.hpp"

#include <algorithm>
#include <deque>

#include "kit/src/context.hpp"

namespace zanbrel {
namespace {

// A custom step that brings bindings or module-scope helpers of its own; two of them in one
// shader could clash, so they never share one.
bool is_heavy_custom(const ColorTransformerPass& pass) {
  const auto* custom = pass.get_if<ColorTransformerPass::Custom>();
  // A custom step with neither inputs nor helpers counts as light and may share a shader with any
  // step.
  return custom && (custom->input_count() > 0 || !custom->helpers.empty());
}

size_t total_cost(const std::deque<ColorTransformerPass>& passes) {
  size_t sum = 0;
  for (const ColorTransformerPass& pass : passes) sum += uniform_buffer_cost(pass);
  return sum;
}

}  // namespace

size_t uniform_buffer_cost(const ColorTransformerPass& pass) {
  switch (pass.kind()) {
    case ColorTransformerPass::Kind::Custom:
      return pass.get_if<ColorTransformerPass::Custom>()->input_count();
    case ColorTransformerPass::Kind::LinearTransform:
    case ColorTransformerPass::Kind::ColorAdd:
      return 1;
    case ColorTransformerPass::Kind::RGBCurve:
      return 5;
    default:
      return 0;
  }
}

uint32_t color_transformer_fusion_budget(const Context& context, bool compute_passes) {
  return context.available_uniform_buffers_per_shader_stage(compute_passes ? 2 : 3);
}

std::optional<StackedColorStepMerge> merge_stacked_color_steps(
    std::span<const ColorTransformerPass> child, std::span<const ColorTransformerPass> own,
    size_t budget) {
  std::vector<ColorTransformerPass> remaining = to_vec(child);
  std::deque<ColorTransformerPass> merged(own.begin(), own.end());
  bool moved = false;
  while (!remaining.empty()) {
    const ColorTransformerPass& candidate = remaining.back();
    // The bound is strict. With budget 12 and a curve plus a matrix already merged (6), a further
    // curve (5) moves at 11. A second curve would then reach 16, so the loop stops.
    if (uniform_buffer_cost(candidate) + total_cost(merged) >= budget) break;
    if (is_heavy_custom(candidate) && std::any_of(merged.begin(), merged.end(), is_heavy_custom))
      break;
    // Taking from the back and pushing to the front keeps application order.
    merged.push_front(std::move(remaining.back()));
    remaining.pop_back();
    moved = true;
  }
  // Only a suffix moves, so a costly last step blocks cheaper steps before it.
  if (!moved) return std::nullopt;
  return StackedColorStepMerge{
      ColorTransformerPass::fuse(std::move(remaining)),
      ColorTransformerPass::fuse(std::vector<ColorTransformerPass>(merged.begin(), merged.end()))};
}

}  // namespace zanbrel
