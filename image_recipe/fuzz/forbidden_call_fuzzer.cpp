// Fuzz driver for the check that refuses caller-written colour steps reading other texels: the
// input is a function body and, after a "%%%" line, helper functions. Beyond not crashing, the
// answers must agree: the reported call is one calls_function sees, a text calls a name only if
// it contains it, and no answer means neither text calls a forbidden function.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "image_recipe/fuzz/text_parts.hpp"
#include "image_recipe/src/builders/forbidden_functions.hpp"

namespace {

constexpr std::string_view kForbidden[] = {"textureLoad", "textureDimensions"};

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "forbidden-call check disagrees with itself: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zanbrel::builders::calls_function;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = zanbrel::fuzz::split_parts(text);
  const std::string_view body = parts[0];
  const std::string_view helpers = parts.size() > 1 ? parts[1] : std::string_view();

  const std::optional<std::string> found =
      zanbrel::builders::find_forbidden_function(body, helpers);
  bool any = false;
  for (std::string_view name : kForbidden) {
    for (std::string_view wgsl : {body, helpers}) {
      const bool calls = calls_function(wgsl, name);
      if (calls && wgsl.find(name) == std::string_view::npos) disagree("call without the name");
      any = any || calls;
    }
  }
  if (found.has_value() != any) disagree("found a call that calls_function does not, or not");
  if (found) {
    const std::string_view name = std::string_view(*found).substr(0, found->size() - 1);
    if (!found->ends_with("(") || !(calls_function(body, name) || calls_function(helpers, name))) {
      disagree("reported a call that is not one");
    }
  }
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  using namespace std::literals;
  static const MutationHints hints{.tokens = {"textureLoad", "textureDimensions", "(", "//", "/*",
                                              "*/", "\n", "\r", "\t", " ", "\xC2\x85"sv,
                                              "\xE2\x80\x8E"sv, "\xE2\x80\x8F"sv, "\xE2\x80\xA8"sv,
                                              "\xE2\x80\xA9"sv, "\xC3\xA4"sv, "_", "1", "\n%%%\n"}};
  return hints;
}
