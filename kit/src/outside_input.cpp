#include "kit/src/outside_input.hpp"

#include <string>

namespace zanbrel {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<void> refuse_nul(std::string_view text, std::string_view what) {
  // For example, what "the file path" gives "the file path holds a NUL byte"; text without a NUL
  // passes.
  if (has_nul(text)) return invalid_input(std::string(what) + " holds a NUL byte");
  return {};
}

}  // namespace zanbrel
