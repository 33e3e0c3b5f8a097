// A main() for fuzz entry points where libFuzzer is not available. With files as arguments it
// runs LLVMFuzzerTestOneInput on each: built with AFL++'s afl-g++ that is a coverage-guided AFL
// target (afl-fuzz ... -- icc_profile_fuzzer @@), and on its own it replays crash inputs.
// With "-mutate SECONDS FILE..." it mutates the files at random in-process for that long, much
// faster than forking; each input is written to ./mutate-input first, so after a sanitizer stop
// that file holds the input that caused it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

bool read_file(const char* path, Bytes& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), {});
  return true;
}

uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Places worth aiming at: header fields, tag table entries and the first bytes of each tag's
// data, where the counts, offsets and sizes the parsers trust live.
std::vector<size_t> hot_offsets(const Bytes& b) {
  std::vector<size_t> hot = {16, 20, 36, 68, 128};
  if (b.size() < 132) return hot;
  const uint32_t count = be32(b, 128);
  for (uint32_t i = 0; i < count && 132 + 12 * size_t{i} + 12 <= b.size(); ++i) {
    const size_t entry = 132 + 12 * size_t{i};
    hot.push_back(entry + 4);
    hot.push_back(entry + 8);
    const uint32_t offset = be32(b, entry + 4);
    for (size_t d = 0; d < 48; d += 4) {
      if (size_t{offset} + d + 4 <= b.size()) hot.push_back(offset + d);
    }
  }
  return hot;
}

void mutate(Bytes& b, const std::vector<Bytes>& seeds, std::mt19937_64& rng) {
  static const uint32_t interesting[] = {
      0,    1,     2,      3,       4,          8,          12,         16,         0x7F,
      0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFE, 0xFFFFFFFF};
  static const char* signatures[] = {"desc", "mluc", "text", "XYZ ", "curv", "para", "sf32",
                                     "sig ", "cicp", "mft1", "mft2", "mAB ", "enUS", "acsp"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    if (b.empty()) b.push_back(0);
    const std::vector<size_t> hot = hot_offsets(b);
    const size_t at = pick(3) == 0 ? pick(b.size()) : hot[pick(hot.size())];
    switch (pick(8)) {
      case 0:
        if (at < b.size()) b[at] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:
        if (at < b.size()) b[at] = static_cast<uint8_t>(interesting[pick(10)]);
        break;
      case 2:
      case 3: {
        if (at + 4 > b.size()) break;
        uint32_t v = interesting[pick(std::size(interesting))];
        if (pick(3) == 0) v = be32(b, at) + static_cast<uint32_t>(pick(33)) - 16;
        if (pick(4) == 0) v = static_cast<uint32_t>(b.size() - pick(16));
        put32(b, at, v);
        break;
      }
      case 4:
        b.resize(pick(b.size() + 1));
        break;
      case 5:
        if (at + 4 <= b.size()) std::memcpy(&b[at], signatures[pick(std::size(signatures))], 4);
        break;
      case 6: {  // duplicate a chunk
        const size_t from = pick(b.size());
        const size_t len = std::min(b.size() - from, pick(64) + 1);
        const Bytes chunk(b.begin() + from, b.begin() + from + len);
        b.insert(b.begin() + pick(b.size() + 1), chunk.begin(), chunk.end());
        break;
      }
      case 7: {  // splice from another seed
        const Bytes& other = seeds[pick(seeds.size())];
        if (other.empty()) break;
        const size_t from = pick(other.size());
        const size_t len = std::min(other.size() - from, pick(256) + 1);
        const size_t to = pick(b.size());
        if (to + len > b.size()) b.resize(to + len);
        std::memcpy(&b[to], &other[from], len);
        break;
      }
    }
  }
}

int run_mutation(double seconds, int argc, char** argv, int first) {
  std::vector<Bytes> seeds;
  for (int i = first; i < argc; ++i) {
    Bytes b;
    if (read_file(argv[i], b)) seeds.push_back(std::move(b));
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files\n");
    return 1;
  }
  std::mt19937_64 rng(std::random_device{}());
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int k = 0; k < 256; ++k, ++runs) {
      Bytes input = seeds[rng() % seeds.size()];
      mutate(input, seeds, rng);
      if (std::FILE* f = std::fopen("mutate-input", "wb")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
      }
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
  std::printf("%llu inputs, no failure\n", static_cast<unsigned long long>(runs));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "-mutate") == 0) {
    return run_mutation(std::atof(argv[2]), argc, argv, 3);
  }
  for (int i = 1; i < argc; ++i) {
    Bytes bytes;
    if (!read_file(argv[i], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
