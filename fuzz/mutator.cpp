/*
 * Mutates one fuzz input in place: each call applies one to four random edits and then, seven
 * times in eight, the hints' repair function. Each edit picks an offset at random or, half the
 * time when the hints supply hot_offsets, from the offsets they name, then applies one of eleven
 * edits: bit flips, boundary bytes, 16- or 32-bit fields in the hints' byte order, truncation,
 * tokens, duplicated or deleted runs, splices from other seeds, and random bytes. All randomness
 * comes from the caller's rng, so a fixed seed repeats the same sequence of inputs.
 */
#include "fuzz/mutator.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zanbrel::fuzz {
namespace {

// Boundary values; single-byte writes use only the first ten (0 to 0xFF), while 16- and 32-bit
// field writes draw from all of them and keep only the low bytes of the wider ones.
constexpr uint32_t kInteresting[] = {
    0,    1,     2,      3,       4,          8,          12,         16,         0x7F,
    0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFE, 0xFFFFFFFF};

// Reads `width` bytes (at most 4) starting at `at`, which the caller keeps in range; bytes 12 34
// give 0x1234 big-endian and 0x3412 little-endian.
uint32_t read_int(const Bytes& b, size_t at, int width, bool big_endian) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (big_endian ? width - 1 - i : i);
    v |= uint32_t{b[at + i]} << shift;
  }
  return v;
}

// Writes only the low `width` bytes of v, so 0x10000 written as 16 bits becomes 00 00.
void write_int(Bytes& b, size_t at, int width, bool big_endian, uint32_t v) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (big_endian ? width - 1 - i : i);
    b[at + i] = static_cast<uint8_t>(v >> shift);
  }
}

}  // namespace

void mutate(Bytes& b, const std::vector<Bytes>& seeds, const MutationHints& hints,
            std::mt19937_64& rng) {
  // Yields 0..n-1 from the shared rng; n must be nonzero.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    // Truncation and deletion can empty the buffer; one zero byte keeps pick(b.size()) defined and
    // b[at] valid.
    if (b.empty()) b.push_back(0);
    size_t at = pick(b.size());
    if (hints.hot_offsets && pick(2) == 0) {
      const std::vector<size_t> hot = hints.hot_offsets(b);
      if (!hot.empty()) at = hot[pick(hot.size())];
      // A hot offset past the current end falls back to a random in-range offset.
      if (at >= b.size()) at = pick(b.size());
    }
    switch (pick(11)) {
      case 0:
        b[at] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:
        b[at] = static_cast<uint8_t>(kInteresting[pick(10)]);
        break;
      case 2:
      case 3: {  // a boundary value, a nearby value or the input's size in a 16- or 32-bit field
        const int width = pick(2) == 0 ? 2 : 4;
        // A field that would run past the end leaves this step without an edit.
        if (at + width > b.size()) break;
        uint32_t v = kInteresting[pick(std::size(kInteresting))];
        if (pick(3) == 0) {
          // Nearby value: pick(33) - 16 ranges over -16..+16 around the current field, wrapping
          // modulo 2^32, so 0 can become 0xFFFFFFF0.
          v = read_int(b, at, width, hints.big_endian) + static_cast<uint32_t>(pick(33)) - 16;
        }
        // Overrides the value chosen above with the input's size minus 0..15, which suits length
        // fields.
        if (pick(4) == 0) v = static_cast<uint32_t>(b.size() - pick(16));
        write_int(b, at, width, hints.big_endian, v);
        break;
      }
      case 4:
        // Keeps a prefix of 0..size bytes, so the result may be empty.
        b.resize(pick(b.size() + 1));
        break;
      case 5: {  // write a token over bytes, or insert it
        if (hints.tokens.empty()) break;
        const std::string_view token = hints.tokens[pick(hints.tokens.size())];
        // Overwriting needs the whole token to fit; otherwise it is inserted at `at`.
        if (pick(2) == 0 && at + token.size() <= b.size()) {
          std::memcpy(&b[at], token.data(), token.size());
        } else {
          b.insert(b.begin() + static_cast<ptrdiff_t>(std::min(at, b.size())), token.begin(),
                   token.end());
        }
        break;
      }
      case 6: {  // duplicate a run
        const size_t from = pick(b.size());
        // The run is 1..64 bytes, cut short at the end of the input.
        const size_t len = std::min(b.size() - from, pick(64) + 1);
        const Bytes run(b.begin() + from, b.begin() + from + len);
        b.insert(b.begin() + pick(b.size() + 1), run.begin(), run.end());
        break;
      }
      case 7: {  // delete a run
        // Because at < size, at least one byte is deleted.
        const size_t len = std::min(b.size() - at, pick(32) + 1);
        b.erase(b.begin() + at, b.begin() + at + len);
        break;
      }
      case 8: {  // splice from another seed, over bytes or inserted
        const Bytes& other = seeds[pick(seeds.size())];
        if (other.empty()) break;
        const size_t from = pick(other.size());
        const size_t len = std::min(other.size() - from, pick(256) + 1);
        if (pick(2) == 0) {
          const size_t to = pick(b.size());
          // Overwriting may run past the end, so the buffer grows to hold the whole splice.
          if (to + len > b.size()) b.resize(to + len);
          std::memcpy(&b[to], &other[from], len);
        } else {
          b.insert(b.begin() + pick(b.size() + 1), other.begin() + from,
                   other.begin() + from + len);
        }
        break;
      }
      case 9:
        b.insert(b.begin() + pick(b.size() + 1), static_cast<uint8_t>(rng()));
        break;
      case 10:
        b[at] = static_cast<uint8_t>(rng());
        break;
    }
  }
  // One call in eight skips repair, so inputs with broken checksums still reach the parser's
  // rejection path.
  if (hints.repair && pick(8) != 0) hints.repair(b);
}

}  // namespace zanbrel::fuzz
