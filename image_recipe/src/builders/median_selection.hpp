// The colour median's WGSL for one window size. Sorting every window by exchange costs a
// quadratic number of compares, each a branch and indexed reads and writes of arrays, which a
// CPU driver runs as masked memory traffic for every texel. Here the window's values go through
// a selection network instead: the comparators of an odd-even merge sort that the middle output
// depends on, each computing only the half (min or max) that a later comparator or the output
// reads. For a 5 x 5 window that is 202 min or max steps of the three colour channels at once,
// straight-line code without branches. Where the window sits on texel centres inside the input's
// first tile its taps are whole texels read directly, else they are read one by one in a loop
// (kept a loop so the shader compiles quickly) as texels or bilinear samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zanbrel::builders {

// One compare-exchange of wires `low` < `high`, after which `low` holds the smaller value.
// A half that nothing reads later is marked unused and not computed.
struct MedianComparator {
  uint16_t low = 0;
  uint16_t high = 0;
  bool min_used = false;
  bool max_used = false;
};

// The comparators, in order, after which wire count / 2 holds the median of `count` wires
// (`count` odd, 1 .. 81; none for 1).
std::vector<MedianComparator> median_network(int count);

// The spacial-effect body of the median of each colour channel over a square window of `side`
// texels (odd, 1 .. 9) around the pixel, with the centre's alpha; it calls the
// "median_helpers" piece of effect_bodies.wgsl.
std::string median_body(int side);

}  // namespace zanbrel::builders
