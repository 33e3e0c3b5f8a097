// Written without branches in the per-byte loops, so that the compiler can vectorise them: the
// filter runs over every byte of every image written.
#include "image_recipe/src/png/png_row_filter.hpp"

#include <array>
#include <cstdlib>

namespace zanbrel {
namespace {

enum Filter : uint8_t { kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The Paeth predictor: of left, above and upper-left, the one nearest to left + above -
// upper-left, preferring left, then above.
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int(b) - int(c));
  const int pb = std::abs(int(a) - int(c));
  const int pc = std::abs(int(a) + int(b) - 2 * int(c));
  const uint8_t b_or_c = pb <= pc ? b : c;
  return (pa <= pb && pa <= pc) ? a : b_or_c;
}

inline uint8_t average(uint8_t a, uint8_t b) { return uint8_t((unsigned(a) + b) >> 1); }

// How far a filtered byte is from zero when read as a signed number.
inline uint32_t magnitude(uint8_t v) { return uint32_t(std::abs(int(int8_t(v)))); }

}  // namespace

void filter_row_adaptive(std::span<const uint8_t> previous, std::span<const uint8_t> row,
                         size_t bytes_per_pixel, uint8_t* out) {
  const size_t n = row.size();
  const size_t head = bytes_per_pixel < n ? bytes_per_pixel : n;
  const uint8_t* r = row.data();
  const uint8_t* p = previous.data();
  // The first pixel has nothing on its left: Sub keeps it, Paeth predicts it from above.
  uint32_t sub = 0, up = 0, avg = 0, pae = 0;
  for (size_t i = 0; i < head; ++i) {
    sub += magnitude(r[i]);
    up += magnitude(uint8_t(r[i] - p[i]));
    avg += magnitude(uint8_t(r[i] - (p[i] >> 1)));
    pae += magnitude(uint8_t(r[i] - p[i]));
  }
  // One pass sums all four candidates; a second writes the winner, which is cheaper than
  // keeping four filtered copies of the row.
  const uint8_t* left = r;
  const uint8_t* corner = p;
  for (size_t i = head; i < n; ++i) {
    const size_t j = i - head;
    sub += magnitude(uint8_t(r[i] - left[j]));
    up += magnitude(uint8_t(r[i] - p[i]));
    avg += magnitude(uint8_t(r[i] - average(left[j], p[i])));
    pae += magnitude(uint8_t(r[i] - paeth(left[j], p[i], corner[j])));
  }
  Filter best = kSub;
  uint32_t best_sum = sub;
  for (auto [filter, sum] :
       std::array<std::pair<Filter, uint32_t>, 3>{{{kUp, up}, {kAverage, avg}, {kPaeth, pae}}}) {
    if (sum < best_sum) {
      best = filter;
      best_sum = sum;
    }
  }
  out[0] = best;
  uint8_t* o = out + 1;
  switch (best) {
    case kSub:
      for (size_t i = 0; i < head; ++i) o[i] = r[i];
      for (size_t i = head; i < n; ++i) o[i] = uint8_t(r[i] - left[i - head]);
      break;
    case kUp:
      for (size_t i = 0; i < n; ++i) o[i] = uint8_t(r[i] - p[i]);
      break;
    case kAverage:
      for (size_t i = 0; i < head; ++i) o[i] = uint8_t(r[i] - (p[i] >> 1));
      for (size_t i = head; i < n; ++i) o[i] = uint8_t(r[i] - average(left[i - head], p[i]));
      break;
    case kPaeth:
      for (size_t i = 0; i < head; ++i) o[i] = uint8_t(r[i] - p[i]);
      for (size_t i = head; i < n; ++i)
        o[i] = uint8_t(r[i] - paeth(left[i - head], p[i], corner[i - head]));
      break;
  }
}

}  // namespace zanbrel
