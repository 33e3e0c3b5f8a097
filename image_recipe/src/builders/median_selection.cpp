#include "image_recipe/src/builders/median_selection.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace zanbrel::builders {
namespace {

// Batcher's odd-even merge sort over the next power of two of `count` wires, without the
// comparators that reach past the last wire: those wires act as +infinity, which such a
// comparator would leave in place.
std::vector<std::pair<int, int>> odd_even_merge_sort(int count) {
  int padded = 1;
  while (padded < count) padded *= 2;
  std::vector<std::pair<int, int>> comparators;
  for (int p = 1; p < padded; p *= 2) {
    for (int k = p; k >= 1; k /= 2) {
      for (int j = k % p; j + k < padded; j += 2 * k) {
        for (int i = 0; i < k && i + j + k < padded; ++i) {
          const int low = i + j, high = i + j + k;
          if (low / (2 * p) == high / (2 * p) && high < count) comparators.emplace_back(low, high);
        }
      }
    }
  }
  return comparators;
}

}  // namespace

std::vector<MedianComparator> median_network(int count) {
  const std::vector<std::pair<int, int>> sort = odd_even_merge_sort(count);
  // Backwards from the middle wire: a comparator matters when a later one (or the output) reads
  // one of its wires, and then reads both of its inputs.
  std::vector<bool> read(size_t(count), false);
  read[size_t(count / 2)] = true;
  std::vector<MedianComparator> kept;
  for (auto it = sort.rbegin(); it != sort.rend(); ++it) {
    const auto [low, high] = *it;
    const bool min_used = read[size_t(low)], max_used = read[size_t(high)];
    if (!min_used && !max_used) continue;
    kept.push_back({uint16_t(low), uint16_t(high), min_used, max_used});
    read[size_t(low)] = read[size_t(high)] = true;
  }
  return {kept.rbegin(), kept.rend()};
}

std::string median_body(int side) {
  const int reach = side / 2;
  const int count = side * side;
  std::string body = fmt::format(
      "let window = median_window(position, {0});\n"
      "var taps: array<vec3<f32>, {1}>;\n"
      "var alpha: f32;\n"
      "if (window.in_first) {{\n",
      reach, count);
  for (int i = 0; i < count; ++i) {
    body += fmt::format(
        "    taps[{}] = loadInput(window.base + vec2<i32>({}, {}), window.layer).rgb;\n", i,
        i % side - reach, i / side - reach);
  }
  body += fmt::format(
      "    alpha = loadInput(window.base, window.layer).a;\n"
      "}} else {{\n"
      "    for (var i: i32 = 0; i < {0}; i = i + 1) {{\n"
      "        let offset = vec2<i32>(i % {1} - {2}, i / {1} - {2});\n"
      "        taps[i] = median_tap(window, position, offset).rgb;\n"
      "    }}\n"
      "    alpha = median_tap(window, position, vec2<i32>(0, 0)).a;\n"
      "}}\n",
      count, side, reach);
  // Each wire's current value by name; every kept half becomes a new value.
  std::vector<std::string> wires;
  for (int i = 0; i < count; ++i) wires.push_back(fmt::format("taps[{}]", i));
  int made = 0;
  for (const MedianComparator& c : median_network(count)) {
    const std::string low = wires[c.low], high = wires[c.high];
    if (c.min_used) {
      body += fmt::format("let m{} = min({}, {});\n", made, low, high);
      wires[c.low] = fmt::format("m{}", made++);
    }
    if (c.max_used) {
      body += fmt::format("let m{} = max({}, {});\n", made, low, high);
      wires[c.high] = fmt::format("m{}", made++);
    }
  }
  body += fmt::format("return vec4<f32>({}, alpha);\n", wires[size_t(count / 2)]);
  return body;
}

}  // namespace zanbrel::builders
