// Fuzz driver for what an inference server answers: the answer's JSON, the file it names and
// the detections read from there. The input is the answer, a NUL byte, then the content of the
// one file of an exchange folder; in the answer "@DIR@" stands for the folder and "@FILE@" for
// that file's path, so the fuzzer can name it, its folder and paths around them.
//
// A named path must be read only when it is that file, and must then give exactly its content;
// every failure must carry a text for the user, of its own kind: a parse failure for the answer
// and the detections, a read failure for the file, never a fault of the user's input. That text,
// and the one an answer of a failing status gives, must be readable wherever it is shown (valid
// UTF-8 without control characters) and short whatever the answer's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "inference/src/exchange_dir.hpp"
#include "inference/src/sam3_image_result.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace {

using namespace zanbrel;
using namespace zanbrel::inference;

struct Folder {
  ExchangeDir dir;
  std::string file;
};

const Folder& folder() {
  static const Folder made = [] {
    Result<ExchangeDir> dir = ExchangeDir::create();
    if (!dir) __builtin_trap();
    Result<std::string> file = dir->new_file();
    if (!file) __builtin_trap();
    return Folder{std::move(*dir), std::move(*file)};
  }();
  return made;
}

std::string expanded(std::string_view answer, const Folder& f) {
  std::string out;
  for (size_t i = 0; i < answer.size();) {
    if (answer.substr(i).starts_with("@DIR@")) {
      out += f.dir.path();
      i += 5;
    } else if (answer.substr(i).starts_with("@FILE@")) {
      out += f.file;
      i += 6;
    } else {
      out += answer[i++];
    }
  }
  return out;
}

// The code point of the strict UTF-8 character at `at`, moving `at` past it; -1 for a byte that
// starts none. Written apart from the engine's own escaping, so as not to share its mistakes.
long next_code_point(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  const size_t length = first < 0x80       ? 1
                        : first >> 5 == 6  ? 2
                        : first >> 4 == 14 ? 3
                        : first >> 3 == 30 ? 4
                                           : 0;
  if (length == 0 || at + length > text.size()) return -1;
  long code = length == 1 ? first : first & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (byte(at + i) >> 6 != 2) return -1;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  at += length;
  return code;
}

// Shown whole, an error text of an answer holds a cut answer or path (1,000 characters), the
// client's words and the folder's path.
void check_readable(std::string_view text, const Folder& f) {
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++characters) {
    const long code = next_code_point(text, at);
    if (code < 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F)) __builtin_trap();
  }
  if (characters > 1200 + f.dir.path().size()) __builtin_trap();
}

template <ErrorVariant Kind, class T>
void check_failure(const Result<T>& result) {
  if (result) return;
  if (!result.error().template is<Kind>() || failure_text(result.error()).empty()) __builtin_trap();
  check_readable(result.error().message(), folder());
}

void read_named(const Result<std::string>& path, const Folder& f,
                const std::vector<uint8_t>& content) {
  check_failure<errors::JsonParsingFailed>(path);
  if (!path) return;
  Result<std::vector<uint8_t>> read = f.dir.read_own_file(*path);
  check_failure<errors::IoFailed>(read);
  if (read && *read != content) __builtin_trap();
  if (*path == f.file && !read) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view answer = input.substr(0, nul);
  const std::string_view file_text = nul == std::string_view::npos ? "" : input.substr(nul + 1);
  const std::vector<uint8_t> content(file_text.begin(), file_text.end());
  const Folder& f = folder();
  if (!write_file(f.file, content)) __builtin_trap();

  const std::string body = expanded(answer, f);
  check_readable(failure_text(answer_failure(500, "SAM3 image server error: ", body).error()), f);
  read_named(parse_image_response(body), f, content);
  read_named(parse_remove_background_response(body), f, content);

  Result<std::vector<SAM3ImageDetection>> detections = parse_detections(std::string(file_text));
  check_failure<errors::JsonParsingFailed>(detections);
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{.tokens = {"@DIR@",
                                              "@FILE@",
                                              "/",
                                              "/..",
                                              "/.",
                                              "//",
                                              "\"detections_json_path\"",
                                              "\"matte_path\"",
                                              "\"bbox\"",
                                              "\"score\"",
                                              "\"label\"",
                                              "{",
                                              "}",
                                              "[",
                                              "]",
                                              ":",
                                              ",",
                                              "\"",
                                              "\\u0000",
                                              "\\ud800",
                                              "\\u001b",
                                              "\\n",
                                              "\xff",
                                              "null",
                                              "true",
                                              "1e999",
                                              "-0",
                                              "1.5",
                                              "18446744073709551616"}};
  return hints;
}
