/*
 * Reads the inference servers' settings from the environment and the filesystem. It keeps no state
 * of its own, so each call sees the variables as they are at that moment. Every variable passes
 * through env_text, which treats a value that is not valid UTF-8 as unset. The interpreter and
 * module-source look-ups share one pattern: a named variable wins outright, and only when it is
 * unset are the fixed candidates tried in order. Each candidate is kept only if trusted_location
 * accepts it, and for interpreters also regular_file.
 */
#include "inference/src/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "kit/src/text_util.hpp"

namespace zanbrel::inference {

namespace {

// Walks the bytes one sequence at a time: the lead byte gives the number of continuation bytes (0
// to 3) and its payload bits, each continuation byte must be 10xxxxxx and adds six bits, and the
// decoded value is then range-checked; for example C3 A9 gives extra 1, code 0x03 then 0xE9, which
// is at least 0x80 and passes.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last byte of the sequence sits at i + extra, so a sequence cut off by the end of the
    // text fails here before anything past the end is read.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // kMinimum is indexed by the continuation count; C0 AF decodes to 0x2F, below kMinimum[1] =
    // 0x80, so this overlong slash is refused.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

const char kPythonNotFound[] =
    "SAM3 Python not found. Set ZANBREL_SAM3_PYTHON env var or run `uv sync` in "
    "py/inference/src/inference/segment_image/";
const char kBackgroundPythonNotFound[] =
    "Background removal Python not found. Set ZANBREL_REMOVE_BACKGROUND_PYTHON or run `uv sync` "
    "in py/inference";

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // A value that is not valid UTF-8 reads as unset, so callers fall back exactly as they would
  // with no variable at all.
  if (!value || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<uint16_t> parse_port(std::string_view text) {
  // Only one plus is stripped: "+8080" gives 8080, "++1" fails at its second "+", and a lone "+"
  // leaves an empty text.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checking after each digit keeps value at most 655359 before this test, so the uint32_t never
    // overflows however many digits follow; leading zeros pass, and "00080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

uint16_t port_from_env(const char* variable, uint16_t fallback) {
  const std::optional<std::string> text = env_text(variable);
  if (!text) return fallback;
  // An unset, non-UTF-8 or unparsable value falls back silently, and no error reaches the caller.
  return parse_port(*text).value_or(fallback);
}

bool trusted_location(const std::string& path) {
  struct stat info {};
  // stat follows links, so the owner and mode checked are those of the target; a path that cannot
  // be stat'ed counts as untrusted.
  if (::stat(path.c_str(), &info) != 0) return false;
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ZANBREL_SOURCE_ROOT is a macro, fixed when this file is compiled.
std::string source_root() { return ZANBREL_SOURCE_ROOT; }

std::vector<std::string> sam3_python_candidates() {
  return {source_root() + "/py/inference/src/inference/segment_image/.venv/bin/python",
          "/app/sam3_venv/bin/python"};
}

std::string background_python_candidate() {
  return source_root() + "/py/inference/.venv/bin/python";
}

std::vector<std::string> inference_src_candidates() {
  return {source_root() + "/py/inference/src", "/app/py/inference/src"};
}

Result<std::string> resolve_python(const std::vector<std::string>& candidates) {
  if (std::optional<std::string> named = env_text("ZANBREL_SAM3_PYTHON")) {
    // A named interpreter only has to be a regular file; trusted_location is not applied, and a
    // missing one is an error rather than a reason to try the candidates.
    if (regular_file(*named)) return *named;
    return user_input_failure("ZANBREL_SAM3_PYTHON points to missing executable: " +
                              outside_text_shown(*named));
  }
  for (const std::string& candidate : candidates)
    if (regular_file(candidate) && trusted_location(candidate)) return candidate;
  return user_input_failure(kPythonNotFound);
}

Result<std::string> resolve_python() { return resolve_python(sam3_python_candidates()); }

Result<std::string> resolve_background_python(const std::vector<std::string>& sam3_candidates,
                                              const std::string& candidate) {
  if (std::optional<std::string> named = env_text("ZANBREL_REMOVE_BACKGROUND_PYTHON")) {
    if (regular_file(*named)) return *named;
    return user_input_failure("ZANBREL_REMOVE_BACKGROUND_PYTHON points to missing executable: " +
                              outside_text_shown(*named));
  }
  // Whatever the segmentation look-up says, a failure there only means trying our own.
  if (Result<std::string> shared = resolve_python(sam3_candidates)) return shared;
  // resolve_python also reads ZANBREL_SAM3_PYTHON, so a set segmentation interpreter is used here
  // as well; this background candidate is reached only when that whole look-up fails.
  if (regular_file(candidate) && trusted_location(candidate)) return candidate;
  return user_input_failure(kBackgroundPythonNotFound);
}

Result<std::string> resolve_background_python() {
  return resolve_background_python(sam3_python_candidates(), background_python_candidate());
}

std::optional<std::string> inference_src(const std::vector<std::string>& candidates) {
  // The named source is returned unchecked; only candidates go through trusted_location, which
  // accepts a directory as well as a file.
  if (std::optional<std::string> named = env_text("ZANBREL_SAM3_INFERENCE_SRC")) return named;
  for (const std::string& candidate : candidates)
    if (trusted_location(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::string> inference_src() { return inference_src(inference_src_candidates()); }

}  // namespace zanbrel::inference
