// Binning, sample accumulation, the lightness quantile and the hash of the OkLab histogram.
#include "color/src/oklab_hist.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zanbrel {
namespace {

// Single-precision pi and 2pi; hue_bin uses them to map the range of atan2, -PI to PI, onto 0 to 1
// before binning.
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

// Truncation towards zero that saturates: NaN and negative numbers give 0.
size_t truncate_index(float x) {
  // The test is written as "not greater than zero" so that NaN fails it. NaN, zero and negative
  // values all land in 0 instead of reaching a float-to-size_t cast that has no defined result for
  // them.
  if (!(x > 0.0f)) return 0;
  // Values too large for size_t saturate to SIZE_MAX rather than being cast.
  if (x >= 18446744073709551616.0f) return SIZE_MAX;
  return static_cast<size_t>(x);
}

// Bin of a value inside the open range; nothing for an axis without bins, which would
// otherwise index before the first bin.
std::optional<size_t> clamp_bin(size_t k, float scaled) {
  if (k == 0) return std::nullopt;
  // The min keeps a scaled value of exactly 1 inside the last bin. With k = 10, scaled = 1 gives
  // 10, which is clamped to 9, and scaled = 0.37 gives 3.7, which truncates to bin 3.
  return std::min(k - 1, truncate_index(static_cast<float>(k) * scaled));
}

std::optional<size_t> lightness_bin(float l, size_t k) {
  if (k == 0) return std::nullopt;
  // Lightness outside 0..1 piles into the end bins instead of being dropped; the a, b and hue axes
  // do the same at their own limits.
  if (l <= 0.0f) return 0;
  if (l >= 1.0f) return k - 1;
  return clamp_bin(k, l);
}

// The a and b axes, -0.4 to 0.4.
std::optional<size_t> ab_bin(float v, size_t k) {
  if (k == 0) return std::nullopt;
  if (v <= -0.4f) return 0;
  if (v >= 0.4f) return k - 1;
  // Shifts -0.4..0.4 to 0..1. With v = 0 and k = 8, (0.4 + 0) / 0.8 = 0.5, and 8 * 0.5 = 4 gives
  // bin 4.
  return clamp_bin(k, (0.4f + v) / 0.8f);
}

std::optional<size_t> hue_bin(float h, size_t k) {
  if (k == 0) return std::nullopt;
  if (h <= -PI) return 0;
  if (h >= PI) return k - 1;
  return clamp_bin(k, (PI + h) / TWO_PI);
}

std::optional<size_t> chroma_bin(float c, size_t k) {
  if (k == 0) return std::nullopt;
  // There is no lower guard: a negative or NaN chroma reaches clamp_bin and truncates to bin 0.
  if (c >= 1.0f) return k - 1;
  return clamp_bin(k, c);
}

size_t column_count(const std::vector<std::vector<float>>& grid) {
  // The width comes from the first row because the constructor gives every row the same width. An
  // empty grid reports 0 columns, so the column bin is nullopt and add_to_cell does nothing.
  return grid.empty() ? 0 : grid.front().size();
}

void add_to_cell(std::vector<std::vector<float>>& grid, std::optional<size_t> row,
                 std::optional<size_t> column, float weight) {
  // A sample lands in a grid only when both of its axes have bins.
  if (row && column) grid[*row][*column] += weight;
}

void hash_bins(Hasher& h, const std::vector<float>& bins) {
  h.write_usize(bins.size());
  for (float v : bins) h.write_f32(v);
}

void hash_grid(Hasher& h, const std::vector<std::vector<float>>& grid) {
  h.write_usize(grid.size());
  for (const auto& row : grid) hash_bins(h, row);
}

}  // namespace

OkLabHist::OkLabHist(size_t lightness_bins, size_t ab_rows, size_t ab_columns, size_t hue_bins,
                     size_t hue_grid_rows, size_t hue_grid_columns)
    : lightness_bins_(lightness_bins, 0.0f),
      ab_grid_(ab_rows, std::vector<float>(ab_columns, 0.0f)),
      hue_bins_(hue_bins, 0.0f),
      hue_grid_(hue_grid_rows, std::vector<float>(hue_grid_columns, 0.0f)) {}

void OkLabHist::add_sample(OkLabColor lab, float weight) {
  if (weight == 0.0f) return;

  if (auto bin = lightness_bin(lab.l, lightness_bins_.size())) lightness_bins_[*bin] += weight;
  add_to_cell(ab_grid_, ab_bin(lab.a, ab_grid_.size()), ab_bin(lab.b, column_count(ab_grid_)),
              weight);

  // Hue means little for very dark, very light or nearly grey colours.
  if (!(lab.l >= 0.05f && lab.l <= 0.95f)) return;
  const float chroma = std::sqrt(lab.b * lab.b + lab.a * lab.a);
  // Nearly grey colours are left out of both hue histograms, because atan2 of tiny a and b gives
  // an unstable angle.
  if (chroma < 0.02f) return;
  const float hue = std::atan2(lab.b, lab.a);
  // The hue vector and the rows of the hue grid are binned separately, each by its own count.
  if (auto bin = hue_bin(hue, hue_bins_.size())) hue_bins_[*bin] += weight;
  add_to_cell(hue_grid_, hue_bin(hue, hue_grid_.size()),
              chroma_bin(chroma, column_count(hue_grid_)), weight);
}

float OkLabHist::lightness_quantile(float q) const {
  if (lightness_bins_.empty()) return q;
  float total = 0.0f;
  for (float v : lightness_bins_) total += v;
  if (total == 0.0f) return q;

  // For example, with bins {1, 3} and q = 0.5, total = 4 and target = 2. Bin 0 sums to 1 < 2. Bin
  // 1 sums to 4 ≥ 2, so frac = (2 - 1) / 3, and the result is 0.5 + 0.5 / 3 ≈ 0.667.
  const float target = q * total;
  const auto n = static_cast<float>(lightness_bins_.size());
  float prev = 0.0f;
  for (size_t k = 0; k < lightness_bins_.size(); ++k) {
    const float bin = lightness_bins_[k];
    const float cum = prev + bin;
    if (cum >= target) {
      // An empty bin can only meet the target when the target is at or below what came before, as
      // with q = 0. Such a bin returns its midpoint, e.g. 0.05 for an empty first bin of ten.
      const float frac = bin == 0.0f ? 0.5f : (target - prev) / bin;
      const float lo = static_cast<float>(k) / n;
      const float hi = static_cast<float>(k + 1) / n;
      return lo + (hi - lo) * frac;
    }
    prev = cum;
  }
  // This is reached when the target exceeds the running sum, for q > 1, or when float rounding
  // leaves the last sum just under q * total.
  return 1.0f;
}

void OkLabHist::hash(Hasher& h) const {
  // Every vector is prefixed with its length, so the same values laid out in a different shape
  // hash differently.
  hash_bins(h, lightness_bins_);
  hash_grid(h, ab_grid_);
  hash_bins(h, hue_bins_);
  hash_grid(h, hue_grid_);
}

uint64_t OkLabHist::held_bytes() const {
  // Counts only the float payloads, not the vector objects or any spare capacity.
  uint64_t bins = lightness_bins_.size() + hue_bins_.size();
  for (const auto& row : ab_grid_) bins += row.size();
  for (const auto& row : hue_grid_) bins += row.size();
  return bins * sizeof(float);
}

}  // namespace zanbrel
