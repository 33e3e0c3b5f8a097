// Fuzz driver for the URL parser: any text is parsed; a URL it accepts must write back to a text
// that parses again to the same text, and a file URL's path must be absolute. The password
// redaction runs on the text too: the URL as an error shows it is short and holds no control
// character, and a request of what it shows would send "***" as the password, to the same host.
// As a proxy that a message of the HTTP library's repeats, whole or cut at the library's buffer, a
// URL with a password never shows whole, and no proxy shows 4 characters of its password in a row.
// As an outside tool's argument, repeated in its error output, the failure line shows no 4
// characters in a row of the password its URL holds. Written raw as the password of a URL given
// to a tool, '/', '?', '#' and all, the text is hidden whole in the command line, which shows the
// tool's other arguments as given, and no piece of it shows in the error output, unless it begins
// with a port and a '/' or '?': then the URL is an ordinary one and shows as given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "kit/src/text_util.hpp"
#include "network/src/tool_text_shown.hpp"
#include "network/src/url.hpp"

namespace {

bool is_dropped(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Printable ASCII, tabs and line breaks, and no backslash written before a 't', 'n' or 'r': a
// text whose shown form escapes only its tabs and line breaks, and unambiguously.
bool shown_unambiguously(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c < 0x20 || c >= 0x7F) && !is_dropped(c)) return false;
    if (c == '\\' && i + 1 < text.size() && std::string_view("tnr").contains(text[i + 1]))
      return false;
  }
  return true;
}

// `shown` with its escaped tabs and line breaks dropped, as the parser drops them.
std::string without_escaped_breaks(std::string_view shown) {
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && i + 1 < shown.size() && std::string_view("tnr").contains(shown[i + 1]))
      ++i;
    else
      out += shown[i];
  }
  return out;
}

// The widest span a reader could take for the password of `proxy`: past the first "://" (or from
// the start), from the first ':' to the last '@'. Empty when there is none.
std::string_view proxy_password(std::string_view proxy) {
  const size_t separator = proxy.find("://");
  const size_t userinfo = separator == proxy.npos ? 0 : separator + 3;
  const size_t at = proxy.rfind('@');
  if (at == proxy.npos || at < userinfo) return {};
  const size_t colon = proxy.find(':', userinfo);
  if (colon == proxy.npos || colon > at) return {};
  return proxy.substr(colon + 1, at - colon - 1);
}

// Whether `shown` holds 4 characters of `password` in a row that no text of `elsewhere` holds (the
// parts of a URL other than its password may hold them too). The stars the redaction writes may
// stand next to what they replaced, so pieces with a star are left out.
bool shows_a_piece(std::string_view shown, std::string_view password,
                   std::initializer_list<std::string_view> elsewhere = {}) {
  for (size_t i = 0; i + 4 <= password.size(); ++i) {
    const std::string_view piece = password.substr(i, 4);
    if (piece.find('*') == piece.npos && shown.find(piece) != shown.npos &&
        std::none_of(elsewhere.begin(), elsewhere.end(),
                     [piece](std::string_view text) { return text.contains(piece); }))
      return true;
  }
  return false;
}

// Whether `text` is a port as a URL writes one: nothing, or digits up to 65535, leading zeros and
// all, tabs and line breaks aside as a URL reader drops them.
bool is_port(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    if (is_dropped(c)) continue;
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

// The failure line of a tool given "http://reader:PASSWORD@host.example/clip.ts", with `password`
// written raw, and another argument that repeats it. Unless it ends the user-info early (an '@'
// before its first '/', '?' or '#', where an ordinary URL's authority ends), the password is
// hidden whole: the URL shows with "***" for all of it, the other argument as it is, and the
// error output, which repeats the URL, shows no piece of it. The one other reading is a URL's:
// where what comes before its first '/' or '?' is a port, "reader:PORT" is a host and a port and
// the command line shows the URL as given. Before a '#' it is not: a password of digits and a '#'
// is hidden too.
void check_raw_password(std::string_view password) {
  using namespace zanbrel::network;
  const size_t authority_end = password.find_first_of("/?#");
  const std::string_view head = password.substr(0, authority_end);
  if (password.empty() || head.contains('@')) return;
  const std::string url = "http://reader:" + std::string(password) + "@host.example/clip.ts";
  // Another "://" (in the password, or made by one that begins with "//") starts a URL that may
  // hold a password of its own.
  if (url.find("://", 5) != std::string::npos) return;
  const std::string note = "--note=" + std::string(password);
  const std::vector<std::string> arguments{note, "-i", url};
  std::string expected = "ffprobe ";
  zanbrel::append_controls_escaped(expected, note);
  expected += " -i ";
  if (authority_end != password.npos && password[authority_end] != '#' && is_port(head)) {
    zanbrel::append_controls_escaped(expected, url);
    if (tool_command_shown("ffprobe", arguments) != expected) __builtin_trap();
    return;
  }
  expected += "http://reader:***@host.example/clip.ts";
  if (tool_command_shown("ffprobe", arguments) != expected) __builtin_trap();
  if (shows_a_piece(tool_output_shown("Error opening input " + url + ": 404", arguments), password))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zanbrel::network;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)redact_url_password(text);
  (void)redact_url_password(text, text);
  const std::string shown = url_shown(text);
  if (shown.size() > 4 * zanbrel::kShownOutsideCharacters + 64) __builtin_trap();
  for (char c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  // The text as a proxy, and as a message of the HTTP library's that repeats it, whole or cut
  // short: a proxy holding a password never shows whole, nor any piece of its password as the
  // error shows the library's text, whole or cut at the library's 256-byte buffer.
  const std::string message = "Unsupported proxy syntax in '" + std::string(text) + "'";
  const std::string redacted_message = redact_proxy_password(message, text);
  (void)redact_proxy_password(message.substr(0, message.size() / 2), text);
  const std::vector<std::string> proxies{std::string(text)};
  const std::string_view password = proxy_password(text);
  for (const size_t kept : {message.size(), size_t{255}, message.size() / 2}) {
    const std::string shown =
        library_text_shown(message.substr(0, kept), "http://127.0.0.1:9/cat", proxies);
    if (shows_a_piece(shown, password)) __builtin_trap();
  }
  // The text as a tool's argument, and the tool's error output repeating it: a failure line shows
  // no piece of the password that the argument's URL holds.
  const std::vector<std::string> arguments{"-i", std::string(text)};
  const std::string command = tool_command_shown("ffprobe", arguments);
  const std::string output =
      tool_output_shown("Error opening input " + std::string(text) + ": 404", arguments);
  check_raw_password(text);
  const std::optional<Url> url = parse_url(text);
  if (!url) return 0;
  if (shows_a_piece(output, url->password)) __builtin_trap();
  // The command line hides only the argument's own password, so it shows a piece of it where the
  // rest of the argument holds that piece too, and nowhere else.
  if (const std::optional<ReadPassword> read = read_url_password(text)) {
    std::string head = "ffprobe -i ";
    std::string tail;
    zanbrel::append_controls_escaped(head, text.substr(0, read->place.begin));
    zanbrel::append_controls_escaped(tail, text.substr(read->place.end));
    if (shows_a_piece(command, read->read, {head, tail}) ||
        shows_a_piece(command, url->password, {head, tail}))
      __builtin_trap();
  }
  // A password that is "***" already shows as itself.
  if (!url->password.empty() && url->password != "***" &&
      redacted_message.find(text) != std::string::npos)
    __builtin_trap();
  if (!url->password.empty() && text.size() <= 900 && shown_unambiguously(text)) {
    // Short enough to show whole, the shown text is the URL with "***": with its escaped tabs and
    // line breaks dropped, a request of it sends "***" as the password, to the same host.
    const std::optional<Url> redacted = parse_url(without_escaped_breaks(shown));
    if (!redacted || redacted->password != "***" || redacted->host != url->host) __builtin_trap();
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
