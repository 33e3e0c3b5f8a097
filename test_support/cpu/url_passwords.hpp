// Test helper: passwords a URL given to an outside tool may hold, for the tests that a failure
// line shows none of them, and a stand-in tool that repeats what it was given, as ffmpeg does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zanbrel::test {

struct UrlPassword {
  std::string given;    // as the URL holds it
  std::string decoded;  // as the request sends it
  // Parts of it that a line may hold without the rest, between the characters a tool might
  // write otherwise.
  std::vector<std::string> pieces;

  // "http://alice:PASSWORD@host" and the rest.
  std::string url(std::string_view rest) const {
    return "http://alice:" + given + "@" + std::string(rest);
  }
  // What of the password `printed` shows: the forms and pieces it holds, joined; empty if none.
  std::string shown_in(std::string_view printed) const {
    std::string found;
    std::vector<std::string> forms = pieces;
    forms.push_back(given);
    forms.push_back(decoded);
    for (const std::string& form : forms)
      if (printed.find(form) != printed.npos) found += " [" + form + "]";
    return found;
  }
};

// Reserved characters percent-encoded and as they are, a '@' the authority's last one ends, a
// password outside ASCII, and one without anything special.
inline std::vector<UrlPassword> url_passwords() {
  return {
      {"PASSWORD-1234", "PASSWORD-1234", {"PASS", "WORD", "1234"}},
      {"p%40ss%3Aw0rd", "p@ss:w0rd", {"p%40ss", "w0rd"}},
      {"s%2Fcr%3Ft%23x", "s/cr?t#x", {"s%2Fcr", "cr%3Ft", "cr?t"}},
      {"we!rd$(pass)", "we!rd$(pass)", {"we!rd", "(pass)"}},
      {"%E2%82%ACuro-pass", "\xe2\x82\xacuro-pass", {"%E2%82%AC", "uro-pass"}},
      {"open@sesame", "open@sesame", {"open@", "sesame"}},
  };
}

// A stand-in tool's shell script: it writes its arguments to its error output as it got them
// and percent-decoded, then fails.
inline constexpr std::string_view kRepeatingStandIn =
    "printf '%s\\n' \"$@\" >&2\n"
    "exec python3 -c 'import sys, urllib.parse\n"
    "[print(urllib.parse.unquote(a), file=sys.stderr) for a in sys.argv[1:]]\n"
    "sys.exit(1)' \"$@\"";

}  // namespace zanbrel::test
