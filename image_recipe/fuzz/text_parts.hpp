// The text drivers' input layout: parts separated by lines holding only "%%%".
#pragma once

#include <string_view>
#include <vector>

namespace zanbrel::fuzz {

inline std::vector<std::string_view> split_parts(std::string_view text) {
  constexpr std::string_view kSeparator = "\n%%%\n";
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(text);
  return parts;
}

}  // namespace zanbrel::fuzz
