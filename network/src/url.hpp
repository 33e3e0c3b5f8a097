// URLs as the network layer and the loading rule read them: the part of the web's URL parsing
// rules (absolute URLs, no base) that decides whether a string is a URL at all, what its scheme,
// host and path are, and the text to send. It covers the special schemes (http, https, ws, wss,
// ftp, file) and the generic form of every other scheme (opaque paths such as data: and
// one-letter schemes such as c:/x). International domain names are kept as given (lower-cased in
// their ASCII letters); the HTTP client converts them when it resolves the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zanbrel::network {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;  // absent: no authority; empty: file URL of this machine
  std::optional<uint16_t> port;     // absent also when it was the scheme's default
  std::string path;                 // percent-encoded; opaque for schemes without "//" and "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The URL's text in its normalised form.
  std::string serialize() const;
  // Appends the pairs to the query with the form-urlencoded serializer; a URL without a query
  // gets an empty one first, so its text ends in "?" even when no pair follows.
  void append_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);
};

// Parses `input` as an absolute URL; nothing when the rules reject it (no scheme, an invalid
// host or port, a special URL without a host).
std::optional<Url> parse_url(std::string_view input);

// The local path a file URL names: its percent-decoded path. Nothing when the URL is not a file
// URL or names a host other than this machine (empty or localhost).
std::optional<std::string> file_url_to_path(const Url& url);

// application/x-www-form-urlencoded form of one key or value.
std::string form_urlencode(std::string_view text);

// `text` with the password of any URL user-info in it replaced by "***", as a scan of the text
// finds them ("scheme://user:password@"), so that a secret given in a URL does not end up in
// logs.
std::string redact_url_password(std::string_view text);
// `text`, a text about a request of `url` (a library's error, say), with what the scan finds
// replaced and also the password a request of `url` sends, as `url` holds it and decoded, where
// it is long enough not to be mistaken for other words of the text (6 characters or more).
std::string redact_url_password(std::string_view text, std::string_view url);

// `text`, a text about a transfer through `proxy` (a proxy as the environment names it, its
// scheme optional), with the proxy's password hidden: wherever `text` repeats `proxy`, all of it
// from the first ':' of its user-info to its last '@' becomes "***", however a reader would split
// the user-info, the host and the path, and so does the rest of a text that ends inside that
// span (cut short); elsewhere what redact_url_password(text, proxy) hides, and every run of 4
// characters or more that the span also holds, as given, decoded or percent-encoded. Such a run
// says too much of a password wherever it stands, though it may hide a few ordinary characters
// with it.
std::string redact_proxy_password(std::string_view text, std::string_view proxy);

// A text of the HTTP library's about a transfer of `url`, made while `proxies` (as the
// environment names them) were set, as an error shows it: the URL's password hidden as
// redact_url_password(text, url) hides it and each proxy's as redact_proxy_password does, then
// escaped and cut as outside_text_shown shows text from outside, with no run of 4 characters or
// more of a proxy's password left in what it shows.
std::string library_text_shown(std::string_view text, std::string_view url,
                               std::span<const std::string> proxies);

// A URL given to the engine as an error repeats it: the password a request of it would send
// (whatever it holds: the parser's reading decides, not a scan) replaced by "***", the rest as
// given, then escaped and cut as outside_text_shown shows text from outside.
std::string url_shown(std::string_view url);

// The parts the hiding above is made of, for other texts that may repeat a password given in a
// URL (the failure lines of outside tools): where a scan or the parser finds a password in a text,
// and where a text holds one in some form or piece. The places are marked in one flag per
// character of the text, so that what each finds is hidden together, overlaps and all.

// What ends a URL's authority where a scan finds "://" in a text.
enum class AuthorityEnd {
  // In a text about a request (a library's error): a slash, or a backslash after a special
  // scheme, as the URL parser reads them; '?' or '#'; a space, a quote or an angle bracket, since
  // the URL stands among words. Tabs and line breaks do not: the parser drops them.
  RequestText,
  // In a tool's text: as in a request's, but a backslash does not, since a tool's own URL reader
  // need not take it for a slash.
  ToolText,
  // In a tool's argument, which is a URL and nothing more: only '/', '?' or '#'.
  ToolArgument,
};

// Where a password lies in a text: from the character after its ':' to its '@'.
struct PasswordPlace {
  size_t begin = 0;
  size_t end = 0;
};

// The passwords a scan of `text` finds: after each "://" (whatever precedes it, outside a password
// found before), the authority up to what `end` ends it at, and in it the user-info's part from its
// first ':' to its last '@'. An authority with a ':' that holds no '@' and does not read as a host
// and a port as the parser reads them ("reader:p" of "http://reader:p#ss@host/"; "admin:123456"),
// or that a '#' ends ("admin:12" of "http://admin:12#34@host/"), begins a password written raw
// with a '/', '?' or '#': it runs on to the last '@' before the URL ends (the end of a tool's
// argument; in a text, a space, a quote or an angle bracket). In order, none overlapping.
std::vector<PasswordPlace> scanned_url_passwords(std::string_view text, AuthorityEnd end);

// The password parse_url reads in `url` (nothing when it reads none): where it lies in `url` as
// given, with any tab or line break the parser dropped inside it, and what it reads, before
// percent-encoding.
struct ReadPassword {
  PasswordPlace place;
  std::string read;
};
std::optional<ReadPassword> read_url_password(std::string_view url);

// Marks in `hidden` (a flag for each character of `text`) every run of 4 characters or more that
// a form of one of `passwords` also holds: as given, without the tabs and line breaks a URL parser
// drops, percent-decoded, and percent-encoded as a URL's user-info writes it and as every byte but
// the unreserved ones. A run that long says too much of a password wherever it stands, though it
// may hide a few ordinary characters with it. A shorter form is hidden only between ':' and '@',
// where it stands as a password: elsewhere it would be found in ordinary words and numbers.
void mark_password_pieces(std::string_view text, std::span<const std::string> passwords,
                          std::vector<bool>& hidden);

// `text` with each run of characters marked in `hidden` shown as "***".
std::string with_hidden(std::string_view text, const std::vector<bool>& hidden);

}  // namespace zanbrel::network
