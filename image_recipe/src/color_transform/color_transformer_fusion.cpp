// Merging neighbouring colour-transform steps before a list becomes one shader.
#include <optional>

#include "image_recipe/src/color_transform/color_step_arithmetic.hpp"
#include "image_recipe/src/color_transform/color_transformer_pass.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;

// What a neighbouring pair merges into: nothing when the pair cannot merge, an empty list when
// it cancels, else the one merged step.
std::optional<std::vector<Pass>> merge_pair(const Pass& first, const Pass& second) {
  if (first.kind() != second.kind()) return std::nullopt;
  switch (first.kind()) {
    case Pass::Kind::LinearTransform: {
      // The second matrix acts on the first one's output.
      const SquareMatrix4& a = first.get_if<Pass::LinearTransform>()->matrix;
      const SquareMatrix4& b = second.get_if<Pass::LinearTransform>()->matrix;
      return std::vector<Pass>{Pass::LinearTransform{compose_color_matrices(b, a)}};
    }
    case Pass::Kind::ColorInvert:
      return std::vector<Pass>{};
    case Pass::Kind::ColorAdd: {
      const auto& p = first.get_if<Pass::ColorAdd>()->offset;
      const auto& q = second.get_if<Pass::ColorAdd>()->offset;
      return std::vector<Pass>{
          Pass::ColorAdd{{p[0] + q[0], p[1] + q[1], p[2] + q[2], p[3] + q[3]}}};
    }
    default:
      return std::nullopt;
  }
}

// One left-to-right sweep; a merged step is only paired again in the next sweep.
std::vector<Pass> sweep(std::vector<Pass>& passes) {
  std::vector<Pass> result;
  result.reserve(passes.size());
  size_t k = 0;
  while (k + 1 < passes.size()) {
    if (auto merged = merge_pair(passes[k], passes[k + 1])) {
      for (Pass& pass : *merged) result.push_back(std::move(pass));
      k += 2;
    } else {
      result.push_back(std::move(passes[k]));
      k += 1;
    }
  }
  if (k + 1 == passes.size()) result.push_back(std::move(passes[k]));
  return result;
}

}  // namespace

std::vector<ColorTransformerPass> ColorTransformerPass::fuse(
    std::vector<ColorTransformerPass> passes) {
  while (!passes.empty()) {
    const size_t before = passes.size();
    passes = sweep(passes);
    if (passes.size() == before) break;
  }
  return passes;
}

}  // namespace zanbrel
