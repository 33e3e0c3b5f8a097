// Fuzz driver for the check that names the decoder of bytes handed to a conversion. Beyond not
// reading out of bounds, its answers must hold what the conversions rely on: only the first
// kFormatHeadBytes decide (the conversions read no more), and every answer is one of the
// decoders the conversions know.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "file_convert/src/input_format.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

using zanbrel::file_convert::kFormatHeadBytes;
using Check = std::optional<std::string_view> (*)(std::span<const uint8_t>);

// These are the names the conversions know. An answer outside its list aborts the run.
constexpr std::string_view kImageCoders[] = {"png",  "jpeg", "gif",  "bmp",
                                             "tiff", "webp", "heic", "avif"};
// gif is accepted from both checks.
constexpr std::string_view kVideoDemuxers[] = {"mov", "matroska", "avi", "gif"};

// Aborting makes the fuzzer record the input as a crash, with the broken rule printed on stderr.
[[noreturn]] void disagree(const char* check, const char* what) {
  std::fprintf(stderr, "%s: %s\n", check, what);
  std::abort();
}

void check_answers(const char* name, Check check, std::span<const uint8_t> bytes,
                   std::span<const std::string_view> known) {
  // The head is the first kFormatHeadBytes bytes, or the whole input when it is shorter.
  const std::span<const uint8_t> head = bytes.first(std::min(bytes.size(), kFormatHeadBytes));
  // The check runs on the full input and again on the head, and the two results must match, both
  // when there is no answer and when a name is given. Any byte past the head that changes the
  // result aborts.
  const std::optional<std::string_view> answer = check(bytes);
  if (answer != check(head)) disagree(name, "bytes past the head changed the answer");
  // A present answer must appear in the list; no answer is always allowed.
  if (answer && std::find(known.begin(), known.end(), *answer) == known.end()) {
    disagree(name, "named a decoder the conversions do not know");
  }
}

}  // namespace

// libFuzzer entry point: every input goes through both checks, and returning 0 is the standard
// result for a completed run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zanbrel::file_convert;
  const std::span<const uint8_t> bytes(data, size);
  check_answers("image_coder", image_coder, bytes, kImageCoders);
  check_answers("video_demuxer", video_demuxer, bytes, kVideoDemuxers);
  return 0;
}

// A static table built on the first call and returned by reference on later calls; its tokens are
// byte strings for mutation.
const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  using namespace std::string_view_literals;
  // The four tokens with the sv suffix contain a zero byte. As string_view literals they keep it
  // and their full length, whereas a length found by strlen would end at the zero.
  static const MutationHints hints{.tokens = {"\x89PNG\r\n\x1a\n",
                                              "\xff\xd8\xff",
                                              "GIF87a",
                                              "GIF89a",
                                              "BM",
                                              "II*\0"sv,
                                              "MM\0*"sv,
                                              "MM\0+"sv,
                                              "II+\0"sv,
                                              "RIFF",
                                              "WEBP",
                                              "AVI ",
                                              "WAVE",
                                              "ftyp",
                                              "moov",
                                              "mdat",
                                              "wide",
                                              "free",
                                              "skip",
                                              "heic",
                                              "heix",
                                              "hevc",
                                              "mif1",
                                              "msf1",
                                              "avif",
                                              "avis",
                                              "isom",
                                              "qt  ",
                                              "\x1a\x45\xdf\xa3",
                                              "<svg",
                                              "<?xml",
                                              "#EXTM3U",
                                              "ffconcat"}};
  return hints;
}
