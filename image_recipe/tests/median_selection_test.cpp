// The median's selection network, run on the CPU over 0/1 inputs 64 cases at a time (a bit per
// case: min is and, max is or). A comparator network that selects the median of every 0/1 input
// selects the median of every input, so the windows of 3 x 3 and 5 x 5 texels are checked
// exhaustively, the larger ones on random inputs.
#include "image_recipe/src/builders/median_selection.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace zanbrel::builders {
namespace {

// The network's middle wire for 64 cases; wires[i] bit b is input i of case b.
uint64_t run_network(const std::vector<MedianComparator>& network, std::vector<uint64_t> wires) {
  for (const MedianComparator& c : network) {
    const uint64_t low = wires[c.low], high = wires[c.high];
    if (c.min_used) wires[c.low] = low & high;
    if (c.max_used) wires[c.high] = low | high;
  }
  return wires[wires.size() / 2];
}

// Bit b set where more than half of the wires have bit b set: the true median of each case.
uint64_t majority(const std::vector<uint64_t>& wires) {
  uint64_t result = 0;
  for (int b = 0; b < 64; ++b) {
    size_t ones = 0;
    for (uint64_t w : wires) ones += (w >> b) & 1;
    if (ones > wires.size() / 2) result |= uint64_t{1} << b;
  }
  return result;
}

TEST(MedianNetwork, SelectsTheMedianOfEveryZeroOneInput) {
  for (int count : {1, 9, 25}) {
    const std::vector<MedianComparator> network = median_network(count);
    // Case number w * 64 + b sets input i where its bit i is set: the low six inputs vary
    // within a word, the others from word to word.
    const uint64_t words = count <= 6 ? 1 : uint64_t{1} << (count - 6);
    std::vector<uint64_t> wires(static_cast<size_t>(count));
    for (int i = 0; i < count && i < 6; ++i)
      for (int b = 0; b < 64; ++b) wires[size_t(i)] |= uint64_t((b >> i) & 1) << b;
    size_t wrong_words = 0;
    for (uint64_t w = 0; w < words; ++w) {
      for (int i = 6; i < count; ++i) wires[size_t(i)] = (w >> (i - 6)) & 1 ? ~uint64_t{0} : 0;
      // Case w * 64 + b has a median of 1 when most of its count low bits are set.
      uint64_t want = 0;
      for (int b = 0; b < 64; ++b) {
        const uint64_t case_bits = (w * 64 + uint64_t(b)) & ((uint64_t{1} << count) - 1);
        if (std::popcount(case_bits) > count / 2) want |= uint64_t{1} << b;
      }
      if (run_network(network, wires) != want) ++wrong_words;
    }
    EXPECT_EQ(wrong_words, 0u) << count << " inputs";
  }
}

TEST(MedianNetwork, SelectsTheMedianOfRandomZeroOneInputs) {
  std::mt19937_64 random(31);
  for (int count : {49, 81}) {
    const std::vector<MedianComparator> network = median_network(count);
    std::vector<uint64_t> wires(static_cast<size_t>(count));
    size_t wrong_words = 0;
    for (int trial = 0; trial < 4000; ++trial) {
      for (uint64_t& w : wires) w = random();
      if (run_network(network, wires) != majority(wires)) ++wrong_words;
    }
    EXPECT_EQ(wrong_words, 0u) << count << " inputs";
  }
}

}  // namespace
}  // namespace zanbrel::builders
