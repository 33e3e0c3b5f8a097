// Binning, weighting, the lightness quantile and the hash bytes of the OkLab histogram.
#include "color/src/oklab_hist.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

// The sizes the composition histogram node uses.
OkLabHist node_sized() { return OkLabHist(100, 150, 150, 360, 360, 30); }

// The one non-zero cell of a list, or -1 when there is none or more than one.
long only_nonzero(const std::vector<float>& bins) {
  long found = -1;
  for (size_t i = 0; i < bins.size(); ++i) {
    if (bins[i] != 0.0f) {
      if (found >= 0) return -1;
      found = static_cast<long>(i);
    }
  }
  return found;
}

struct Cell {
  long row;
  long column;
};

// The one non-zero cell of a grid, or {-1, -1}.
Cell only_nonzero(const std::vector<std::vector<float>>& grid) {
  Cell found{-1, -1};
  for (size_t r = 0; r < grid.size(); ++r) {
    for (size_t c = 0; c < grid[r].size(); ++c) {
      if (grid[r][c] != 0.0f) {
        if (found.row >= 0) return {-1, -1};
        found = {static_cast<long>(r), static_cast<long>(c)};
      }
    }
  }
  return found;
}

bool all_zero(const std::vector<std::vector<float>>& grid) {
  for (const auto& row : grid) {
    for (float v : row) {
      if (v != 0.0f) return false;
    }
  }
  return true;
}

struct SampleCase {
  const char* name;
  OkLabColor lab;
  long lightness_bin;
  Cell ab_cell;
  long hue_bin;  // -1: the hue structures stay untouched
  Cell hue_cell;
};

class AddSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(AddSample, LandsInTheExpectedBins) {
  const SampleCase& c = GetParam();
  OkLabHist hist = node_sized();
  hist.add_sample(c.lab, 1.0f);
  EXPECT_EQ(only_nonzero(hist.lightness_bins()), c.lightness_bin);
  const Cell ab = only_nonzero(hist.ab_grid());
  EXPECT_EQ(ab.row, c.ab_cell.row);
  EXPECT_EQ(ab.column, c.ab_cell.column);
  if (c.hue_bin < 0) {
    EXPECT_EQ(only_nonzero(hist.hue_bins()), -1);
    EXPECT_TRUE(all_zero(hist.hue_grid()));
  } else {
    EXPECT_EQ(only_nonzero(hist.hue_bins()), c.hue_bin);
    const Cell hue = only_nonzero(hist.hue_grid());
    EXPECT_EQ(hue.row, c.hue_cell.row);
    EXPECT_EQ(hue.column, c.hue_cell.column);
  }
}

const float PI = 3.1415927f;
const float NaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Samples, AddSample,
    ::testing::Values(
        // Lightness and a/b edges; outside 0.05..0.95 no hue is recorded.
        SampleCase{"L1", {1.0f, 0.0f, 0.0f}, 99, {75, 75}, -1, {}},
        SampleCase{"Lneg", {-0.1f, 0.0f, 0.0f}, 0, {75, 75}, -1, {}},
        SampleCase{"ab_edges", {0.96f, 0.4f, -0.4f}, 96, {149, 0}, -1, {}},
        SampleCase{"ab_beyond", {0.04f, -3.0f, 7.0f}, 4, {0, 149}, -1, {}},
        // Chroma 0.3 at hue 0: the middle hue bin, chroma column 9.
        SampleCase{"hue0", {0.05f, 0.3f, 0.0f}, 5, {131, 75}, 180, {180, 9}},
        SampleCase{"grey", {0.5f, 0.01f, 0.01f}, 50, {76, 76}, -1, {}},
        // a negative and b = +0: atan2 gives exactly pi, the last hue bin.
        SampleCase{"hue_pi", {0.5f, -0.3f, 0.0f}, 50, {18, 75}, 359, {359, 9}},
        // b = -0: atan2 gives -pi, the first hue bin.
        SampleCase{"hue_minus_pi", {0.5f, -0.3f, -0.0f}, 50, {18, 75}, 0, {0, 9}},
        // Chroma of 1 or more goes to the last chroma column.
        SampleCase{"chroma_big", {0.5f, 0.0f, 1.5f}, 50, {75, 149}, 270, {270, 29}},
        // NaN coordinates land in bin 0; a NaN lightness records no hue.
        SampleCase{"nan_l", {NaN, 0.0f, 0.0f}, 0, {75, 75}, -1, {}},
        SampleCase{"nan_ab", {0.5f, NaN, NaN}, 50, {0, 0}, 0, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OkLabHist, WeightsAddSubtractOrDoNothing) {
  OkLabHist hist = node_sized();
  hist.add_sample({0.5f, 0.3f, 0.0f}, 0.0f);
  hist.add_sample({0.5f, 0.3f, 0.0f}, -0.0f);
  EXPECT_EQ(hist, node_sized());

  hist.add_sample({0.5f, 0.3f, 0.0f}, 2.0f);
  hist.add_sample({0.5f, 0.3f, 0.0f}, -1.0f);
  EXPECT_EQ(hist.lightness_bins()[50], 1.0f);
  EXPECT_EQ(hist.ab_grid()[131][75], 1.0f);
  EXPECT_EQ(hist.hue_bins()[180], 1.0f);
  EXPECT_EQ(hist.hue_grid()[180][9], 1.0f);

  hist.add_sample({0.5f, 0.3f, 0.0f}, NaN);
  EXPECT_TRUE(std::isnan(hist.lightness_bins()[50]));
}

// An axis without bins must never be written before its start.
TEST(OkLabHist, EmptyAxesAreLeftAlone) {
  OkLabHist hist(0, 0, 0, 0, 3, 0);
  hist.add_sample({0.5f, 0.3f, 0.1f}, 1.0f);
  EXPECT_EQ(hist, OkLabHist(0, 0, 0, 0, 3, 0));
  EXPECT_EQ(hist.lightness_quantile(0.3f), 0.3f);
}

TEST(OkLabHist, LightnessQuantile) {
  OkLabHist empty = node_sized();
  OkLabHist one_bin = node_sized();
  one_bin.add_sample({0.42f, 0.0f, 0.0f}, 3.0f);  // bin 42
  OkLabHist first_bin = node_sized();
  first_bin.add_sample({0.0f, 0.0f, 0.0f}, 1.0f);
  OkLabHist two_bins(4, 1, 1, 1, 1, 1);  // bins of width 0.25
  two_bins.add_sample({0.1f, 0.0f, 0.0f}, 1.0f);
  two_bins.add_sample({0.6f, 0.0f, 0.0f}, 3.0f);

  struct Case {
    const OkLabHist* hist;
    float q;
    float expected;
  };
  for (const Case& c : {
           Case{&one_bin, 0.5f, 42.5f / 100.0f},
           Case{&one_bin, 0.0f, 0.5f / 100.0f},  // the empty first bin answers its middle
           Case{&first_bin, 0.0f, 0.0f},
           Case{&one_bin, 2.0f, 1.0f},
           Case{&one_bin, NaN, 1.0f},
           Case{&empty, 0.3f, 0.3f},
           Case{&empty, 7.0f, 7.0f},
           // A quarter of the weight sits in bin 0, the rest in bin 2.
           Case{&two_bins, 0.125f, 0.125f},
           Case{&two_bins, 0.25f, 0.25f},
           Case{&two_bins, 0.625f, 0.625f},  // half-way through bin 2
           Case{&two_bins, 1.0f, 0.75f},
       }) {
    EXPECT_FLOAT_EQ(c.hist->lightness_quantile(c.q), c.expected) << "q " << c.q;
  }
}

TEST(OkLabHist, HashFeedsLengthsThenBins) {
  OkLabHist hist(2, 1, 3, 1, 2, 1);
  hist.add_sample({0.9f, 0.0f, 0.3f}, 0.5f);

  testing::HashBytes expected;
  expected.u64(2);  // lightness
  expected.f32(0.0f);
  expected.f32(0.5f);
  expected.u64(1);  // a/b rows
  expected.u64(3);
  for (float v : {0.0f, 0.0f, 0.5f}) expected.f32(v);
  expected.u64(1);  // hue bins
  expected.f32(0.5f);
  expected.u64(2);  // hue grid rows
  expected.u64(1);
  expected.f32(0.0f);
  expected.u64(1);
  expected.f32(0.5f);
  EXPECT_EQ(testing::hash_of(hist), expected.digest128());
}

}  // namespace
}  // namespace zanbrel
