// Fuzz driver for the URL parser: any text is parsed; a URL it accepts must write back to a text
// that parses again to the same text, and a file URL's path must be absolute. The password
// redaction runs on the text too: the URL as an error shows it is short and holds no control
// character, and a request of what it shows would send "***" as the password, to the same host.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "network/src/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zanbrel::network;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)redact_url_password(text);
  (void)redact_url_password(text, text);
  const std::string shown = url_shown(text);
  if (shown.size() > 4 * 1000 + 64) __builtin_trap();
  for (char c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  const std::optional<Url> url = parse_url(text);
  if (!url) return 0;
  if (!url->password.empty() && text.size() <= 900) {
    // Short enough to show whole, and without controls, the shown text is the URL with "***".
    const std::optional<Url> redacted = parse_url(shown);
    const bool plain = shown.find('\\') == shown.npos;
    if (plain && (!redacted || redacted->password != "***" || redacted->host != url->host))
      __builtin_trap();
  }
  const std::string written = url->serialize();
  const std::optional<Url> again = parse_url(written);
  if (!again || again->serialize() != written) __builtin_trap();
  if (const std::optional<std::string> path = file_url_to_path(*url);
      path && !path->starts_with('/'))
    __builtin_trap();
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{
      .tokens = {"http:",   "https:", "file:", "data:", "ftp:", "ws:", "//",        "\\\\",
                 "@",       ":",      "[",     "]",     "::1",  "%2e", "%2E%2e",    "..",
                 ".",       "/",      "?",     "#",     "%",    "%00", "localhost", "0x7f",
                 "1.2.3.4", "999",    "65535", "65536", " ",    "\t",  "\n",        "\xc3\xbc",
                 "C:",      "|",      "\r",    "\x1b",  "\xff", "%41", "user:",     "***"}};
  return hints;
}
