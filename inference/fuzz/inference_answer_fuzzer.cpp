// Fuzz driver for what an inference server answers: the answer's JSON, the file it names and
// the detections read from there. The input is the answer, a NUL byte, then the content of the
// one file of an exchange folder; in the answer "@DIR@" stands for the folder and "@FILE@" for
// that file's path, so the fuzzer can name it, its folder and paths around them.
//
// A named path must be read only when it is that file, and must then give exactly its content;
// every failure must carry a text for the user, of its own kind: a parse failure for the answer
// and the detections, a read failure for the file, never a fault of the user's input.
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

template <ErrorVariant Kind, class T>
void check_failure(const Result<T>& result) {
  if (!result && (!result.error().template is<Kind>() || failure_text(result.error()).empty()))
    __builtin_trap();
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
                                              "null",
                                              "true",
                                              "1e999",
                                              "-0",
                                              "1.5",
                                              "18446744073709551616"}};
  return hints;
}
