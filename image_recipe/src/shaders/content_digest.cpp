// SipHash-1-3: one compression round per 8-byte word, three finalisation rounds.
#include "image_recipe/src/shaders/content_digest.hpp"

#include <bit>

namespace zanbrel {
namespace {

// The four SipHash state words, starting from the algorithm's fixed initial constants. round
// performs one SipRound of additions, rotations and XORs.
struct SipState {
  uint64_t v0 = 0x736f6d6570736575ULL;
  uint64_t v1 = 0x646f72616e646f6dULL;
  uint64_t v2 = 0x6c7967656e657261ULL;
  uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // The message word enters v3 before the round and v0 after it, as SipHash compression requires.
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Builds the word from p[7] down to p[0], so p[0] becomes the low byte whatever the host's
// endianness.
uint64_t load_le64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

uint64_t siphash13_zero_key(std::span<const uint8_t> bytes) {
  // With a zero key the key words leave the initial constants unchanged.
  SipState s;
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.compress(load_le64(bytes.data() + i));
  // The final word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes below
  // it. For 11 bytes, one whole word is compressed, then last = 11 << 56 | b8 | b9 << 8 | b10 <<
  // 16.
  uint64_t last = static_cast<uint64_t>(bytes.size() & 0xFF) << 56;
  for (size_t i = whole; i < bytes.size(); ++i)
    last |= static_cast<uint64_t>(bytes[i]) << (8 * (i - whole));
  s.compress(last);
  // The finalisation marker, then the three rounds that give SipHash-1-3 its 3.
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void ContentDigest::write_str(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  // The terminator keeps neighbouring texts apart: "ab", "c" streams as ab FF c FF, while "a",
  // "bc" streams as a FF bc FF.
  bytes_.push_back(0xFF);
}

void ContentDigest::write_u64(uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void ContentDigest::write_str_list(std::span<const std::string> texts) {
  // The count prefix keeps a list apart from the text that follows it: the list ["a"] then the
  // text "b" begins with 1, while the list ["a", "b"] begins with 2.
  write_u64(texts.size());
  for (const std::string& text : texts) write_str(text);
}

}  // namespace zanbrel
