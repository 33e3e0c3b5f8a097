// Weighted histograms of the OkLab colours of an image: lightness, a/b plane, hue, hue by chroma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/src/oklab.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

class OkLabHist {
 public:
  // An all-zero histogram with the given bin counts. Every count should be at least 1; an axis
  // with no bins is simply never updated (no sample can land in it).
  OkLabHist(size_t lightness_bins, size_t ab_rows, size_t ab_columns, size_t hue_bins,
            size_t hue_grid_rows, size_t hue_grid_columns);

  // Adds one sample of the given weight (a zero weight adds nothing; negative weights
  // subtract). Called once per pixel: fixed work, no allocation.
  void add_sample(OkLabColor lab, float weight);

  // The lightness below which the fraction q of the total lightness weight lies; q itself for
  // an empty or all-zero histogram, 1 when the target lies beyond the total.
  float lightness_quantile(float q) const;

  const std::vector<float>& lightness_bins() const { return lightness_bins_; }
  // Rows over a, columns over b, both -0.4 to 0.4.
  const std::vector<std::vector<float>>& ab_grid() const { return ab_grid_; }
  // Hue angle -pi to pi.
  const std::vector<float>& hue_bins() const { return hue_bins_; }
  // Rows over hue angle, columns over chroma 0 to 1.
  const std::vector<std::vector<float>>& hue_grid() const { return hue_grid_; }

  void hash(Hasher& h) const;
  // Bytes of the bins, for caches bounded by bytes.
  uint64_t held_bytes() const;
  bool operator==(const OkLabHist&) const = default;

 private:
  std::vector<float> lightness_bins_;
  std::vector<std::vector<float>> ab_grid_;
  std::vector<float> hue_bins_;
  std::vector<std::vector<float>> hue_grid_;
};

}  // namespace zanbrel
