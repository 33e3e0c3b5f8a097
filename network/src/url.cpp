#include "network/src/url.hpp"

#include <algorithm>
#include <optional>

#include "kit/src/text_util.hpp"

namespace zanbrel::network {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The code points each part of a URL percent-encodes, on top of controls and non-ASCII bytes.
// Component: every byte but the unreserved ones, as a URL's most careful writers encode a part.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo, Opaque, Component };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  if (set == EncodeSet::Opaque) return false;
  if (set == EncodeSet::Component)
    return !is_alpha(static_cast<char>(c)) && !is_digit(static_cast<char>(c)) && c != '-' &&
           c != '.' && c != '_' && c != '~';
  auto in = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != chars.npos; };
  switch (set) {
    case EncodeSet::Fragment:
      return in(" \"<>`");
    case EncodeSet::Query:
      return in(" \"#<>");
    case EncodeSet::SpecialQuery:
      return in(" \"#<>'");
    case EncodeSet::Path:
      return in(" \"#<>?`{}^");
    case EncodeSet::Userinfo:
      return in(" \"#<>?`{}^/:;=@[\\]|");
    case EncodeSet::Opaque:
    case EncodeSet::Component:
      break;
  }
  return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// One IPv4 part: decimal, 0x hexadecimal or 0-led octal.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    const int digit = is_digit(c) ? c - '0' : is_hex(c) ? hex_value(c) : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == text.npos ? text.npos : at - start));
    if (at == text.npos) return parts;
    start = at + 1;
  }
}

// A host whose last label is a number is an IPv4 address, written back in dotted form.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> labels = split(host, '.');
  if (labels.back().empty() && labels.size() > 1) labels.pop_back();
  std::string_view last = labels.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), is_hex);
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    if (part.empty()) return std::nullopt;
    std::optional<uint64_t> n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const size_t shift = 8 * (5 - numbers.size());
  if (numbers.back() >= (uint64_t{1} << shift)) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// "[...]": only the characters an IPv6 address (with an embedded IPv4 tail) can hold.
std::optional<std::string> parse_ipv6(std::string_view host) {
  if (host.size() < 3 || host.back() != ']') return std::nullopt;
  std::string_view inner = host.substr(1, host.size() - 2);
  if (inner.find(':') == inner.npos) return std::nullopt;
  for (char c : inner)
    if (!is_hex(c) && c != ':' && c != '.') return std::nullopt;
  std::string out = "[";
  for (char c : inner) out += lower(c);
  return out + "]";
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') return parse_ipv6(input);
  if (!special) {
    // An opaque host: anything but the forbidden host code points, percent-encoded as given.
    for (char c : input)
      if (std::string_view("\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos ||
          c == '\0')
        return std::nullopt;
    return percent_encode(input, EncodeSet::Opaque);
  }
  const std::string domain = percent_decode(input);
  if (domain.empty() || !valid_utf8(domain)) return std::nullopt;
  std::string ascii;
  for (char c : domain) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f ||
        std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::nullopt;
    ascii += lower(c);
  }
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The segments of a hierarchical path, with "." and ".." applied, as "/a/b".
std::string parse_path(std::string_view input, bool special) {
  std::string normalised(input);
  if (special) std::replace(normalised.begin(), normalised.end(), '\\', '/');
  std::string_view path = normalised;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string> segments;
  const std::vector<std::string_view> parts = split(path, '/');
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (is_double_dot(parts[i])) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(parts[i])) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(parts[i], EncodeSet::Path));
    }
  }
  std::string out;
  for (const std::string& segment : segments) out += "/" + segment;
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

// A URL's text with the leading and trailing controls and spaces gone, and the tabs and newlines
// anywhere: what parse_url reads.
std::string_view trimmed(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  return raw;
}
bool is_dropped(char c) { return c == '\t' || c == '\n' || c == '\r'; }
std::string cleaned(std::string_view raw) {
  std::string out;
  for (char c : trimmed(raw))
    if (!is_dropped(c)) out += c;
  return out;
}

// The cuts parse_url makes in a cleaned text before it parses each part. The redaction makes the
// same cuts, so that it hides exactly the password a request would send.
struct UrlText {
  std::string scheme;  // lower case
  bool special = false;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
  std::string_view rest;  // between the scheme's ':' and the query or fragment
};

bool is_scheme_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

std::optional<UrlText> cut_url_text(std::string_view input) {
  if (input.empty() || !is_alpha(input.front())) return std::nullopt;
  const size_t colon = input.find(':');
  if (colon == input.npos) return std::nullopt;
  UrlText text;
  for (char c : input.substr(0, colon)) {
    if (!is_scheme_char(c)) return std::nullopt;
    text.scheme += lower(c);
  }
  text.special = is_special_scheme(text.scheme);
  text.rest = input.substr(colon + 1);
  // Fragment and query split off first; neither can hold the other's delimiter before it.
  if (const size_t hash = text.rest.find('#'); hash != text.rest.npos) {
    text.fragment = text.rest.substr(hash + 1);
    text.rest = text.rest.substr(0, hash);
  }
  if (const size_t q = text.rest.find('?'); q != text.rest.npos) {
    text.query = text.rest.substr(q + 1);
    text.rest = text.rest.substr(0, q);
  }
  return text;
}

bool is_slash(char c, bool special) { return c == '/' || (special && c == '\\'); }

bool starts_with_authority(std::string_view rest, bool special) {
  return rest.size() >= 2 && is_slash(rest[0], special) && is_slash(rest[1], special);
}

size_t authority_end(std::string_view s, bool special) {
  size_t end = 0;
  while (end < s.size() && !is_slash(s[end], special)) ++end;
  return end;
}

// The authority of a URL that is not a file URL: after the slashes before it (any run of them,
// or none, for a special scheme; exactly "//" otherwise) up to the path, which stays in `rest`.
// Nothing when the URL has none.
std::optional<std::string_view> take_authority(std::string_view& rest, bool special) {
  if (!special && !starts_with_authority(rest, special)) return std::nullopt;
  if (special) {
    while (!rest.empty() && is_slash(rest.front(), special)) rest.remove_prefix(1);
  } else {
    rest.remove_prefix(2);
  }
  const size_t end = authority_end(rest, special);
  const std::string_view authority = rest.substr(0, end);
  rest = rest.substr(end);
  return authority;
}

struct UserInfo {
  std::string_view username;
  std::optional<std::string_view> password;
};

// The user-info before the authority's last '@', cut off `authority`; its password follows its
// first ':'.
std::optional<UserInfo> take_userinfo(std::string_view& authority) {
  const size_t at = authority.rfind('@');
  if (at == authority.npos) return std::nullopt;
  const std::string_view userinfo = authority.substr(0, at);
  authority = authority.substr(at + 1);
  const size_t sep = userinfo.find(':');
  if (sep == userinfo.npos) return UserInfo{userinfo, std::nullopt};
  return UserInfo{userinfo.substr(0, sep), userinfo.substr(sep + 1)};
}

// An authority's host and port once its user-info is cut off, as a URL of a special scheme or not
// holds them: the port follows the last ':' outside an IPv6 literal and is digits up to 65535,
// leading zeros and all, or nothing, which names none. Nothing when the text is no host and port:
// a bad port, a host parse_host refuses, or no host where a special URL or a port needs one.
struct HostAndPort {
  std::string host;  // as parse_host writes it
  std::optional<uint16_t> port;
};

std::optional<HostAndPort> read_host_and_port(std::string_view authority, bool special) {
  std::string_view host = authority;
  std::optional<uint16_t> port;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != authority.npos && (bracket == authority.npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      uint32_t value = 0;
      for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
      }
      port = static_cast<uint16_t>(value);
    }
  }
  if (host.empty()) {
    if (special || port) return std::nullopt;
    return HostAndPort{};
  }
  std::optional<std::string> parsed = parse_host(host, special);
  if (!parsed) return std::nullopt;
  return HostAndPort{std::move(*parsed), port};
}

// The password parse_url reads in a cleaned text, as a view into it; nothing when it has none.
std::optional<std::string_view> password_in(std::string_view input) {
  std::optional<UrlText> text = cut_url_text(input);
  // A file URL has no user-info: an '@' in its host makes it no URL.
  if (!text || text->scheme == "file") return std::nullopt;
  std::optional<std::string_view> authority = take_authority(text->rest, text->special);
  if (!authority) return std::nullopt;
  std::optional<UserInfo> userinfo = take_userinfo(*authority);
  if (!userinfo) return std::nullopt;
  return userinfo->password;
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

void Url::append_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (!query) query.emplace();
  for (const auto& [key, value] : pairs) {
    if (!query->empty()) *query += "&";
    *query += form_urlencode(key) + "=" + form_urlencode(value);
  }
}

std::optional<Url> parse_url(std::string_view raw) {
  const std::string input = cleaned(raw);
  std::optional<UrlText> text = cut_url_text(input);
  if (!text) return std::nullopt;
  Url url;
  url.scheme = std::move(text->scheme);
  const bool special = text->special;
  std::string_view rest = text->rest;
  if (text->fragment) url.fragment = percent_encode(*text->fragment, EncodeSet::Fragment);
  if (text->query)
    url.query = percent_encode(*text->query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);

  if (url.scheme == "file") {
    url.host = "";
    if (starts_with_authority(rest, true)) {
      rest.remove_prefix(2);
      const size_t end = authority_end(rest, true);
      const std::string_view host = rest.substr(0, end);
      if (is_windows_drive_letter(host)) {
        url.path = parse_path(rest, true);
        return url;
      }
      if (!host.empty()) {
        std::optional<std::string> parsed = parse_host(host, true);
        if (!parsed) return std::nullopt;
        url.host = *parsed == "localhost" ? "" : *parsed;
      }
      rest = rest.substr(end);
    }
    url.path = parse_path(rest, true);
    if (url.path.empty()) url.path = "/";
    return url;
  }

  if (std::optional<std::string_view> authority = take_authority(rest, special)) {
    if (std::optional<UserInfo> userinfo = take_userinfo(*authority)) {
      url.username = percent_encode(userinfo->username, EncodeSet::Userinfo);
      if (userinfo->password)
        url.password = percent_encode(*userinfo->password, EncodeSet::Userinfo);
    }
    std::optional<HostAndPort> place = read_host_and_port(*authority, special);
    if (!place) return std::nullopt;
    url.host = std::move(place->host);
    if (place->port && place->port != default_port(url.scheme)) url.port = place->port;
    url.path = parse_path(rest, special);
    if (special && url.path.empty()) url.path = "/";
    return url;
  }

  if (rest.starts_with("/")) {
    url.path = parse_path(rest, false);
  } else {
    url.path = percent_encode(rest, EncodeSet::Opaque);
  }
  return url;
}

std::optional<std::string> file_url_to_path(const Url& url) {
  if (url.scheme != "file" || !url.host || !url.host->empty()) return std::nullopt;
  return percent_decode(url.path);
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// Whether the scheme written just before `text[colon]` is one the parser treats as special, for
// which a backslash ends the authority as a slash does. The parser drops tabs and line breaks
// anywhere, so they do not end the scheme either.
bool special_scheme_before(std::string_view text, size_t colon) {
  std::string scheme;  // read backwards
  for (size_t i = colon; i > 0 && (is_scheme_char(text[i - 1]) || is_dropped(text[i - 1])); --i) {
    if (!is_dropped(text[i - 1])) scheme += lower(text[i - 1]);
    if (scheme.size() > 5) return false;  // longer than any special scheme
  }
  std::reverse(scheme.begin(), scheme.end());
  return is_special_scheme(scheme);
}

bool ends_scanned_url(char c, AuthorityEnd end) {
  return end != AuthorityEnd::ToolArgument && std::string_view(" \"'<>").contains(c);
}

bool ends_scanned_authority(char c, AuthorityEnd end, bool special) {
  if (c == '/' || c == '?' || c == '#') return true;
  if (c == '\\') return end == AuthorityEnd::RequestText && special;
  return ends_scanned_url(c, end);
}

// Whether an authority without an '@' reads as a host and a port where the parser reads one in a
// URL of that scheme, tabs and line breaks aside as it drops them. "http://host:8080/a@b" is a URL
// with an '@' in its path; "http://reader:p#ss@host/", "http://reader:123456/pw@host/" and
// "http://reader:1:2/pw@host/" are none, so their user-info runs on.
bool reads_as_host_and_port(std::string_view authority, bool special) {
  std::string kept;
  for (char c : authority)
    if (!is_dropped(c)) kept += c;
  return read_host_and_port(kept, special).has_value();
}

// An authority without the ':' it ends in where "//" follows: that ':' ends the scheme of the next
// URL ("http://h:8080://u:p@x/" holds "h:8080" and a URL).
std::string_view without_next_scheme_end(std::string_view authority, std::string_view after) {
  if (authority.ends_with(':') && after.starts_with("//")) authority.remove_suffix(1);
  return authority;
}

// The last '@' of a text from a place on up to where its URL ends, for places that mostly come in
// order: a walk remembers how far it went, so a scan of the whole text reads each character about
// once, however many "://" it holds.
class LastAtBeforeUrlEnd {
 public:
  LastAtBeforeUrlEnd(std::string_view text, AuthorityEnd end) : text_(text), end_(end) {}

  std::optional<size_t> from(size_t place) {
    if (!walked_ || place < walked_from_ || place > url_end_) {
      walked_ = true;
      walked_from_ = place;
      last_at_ = text_.npos;
      for (url_end_ = place; url_end_ < text_.size() && !ends_scanned_url(text_[url_end_], end_);
           ++url_end_)
        if (text_[url_end_] == '@') last_at_ = url_end_;
    }
    if (last_at_ == text_.npos || last_at_ < place) return std::nullopt;
    return last_at_;
  }

 private:
  std::string_view text_;
  AuthorityEnd end_;
  bool walked_ = false;
  size_t walked_from_ = 0;
  size_t url_end_ = 0;  // the first character from walked_from_ on that ends a URL
  size_t last_at_ = std::string_view::npos;
};

// Where the user-info of the authority text[authority, stop) ends, given the first ':' in it:
// the authority's last '@'. Without an '@' there and unless the authority reads as a host and a
// port of its scheme (special_scheme: one the parser treats as special), a password written raw
// ran on past a '/', '?' or '#' of its own, to the last '@' before the URL ends, the one before
// the host. That hides a path or query holding an '@' too, but such a text is no URL any reader
// takes. A host and a port followed by a '#' is taken for a user-info too when an '@' follows: a
// password of digits and a '#' ("http://admin:12#34@host/") reads, to the parser and to the
// tools, as a port and a fragment, but it is what its writer meant, whereas a fragment holding an
// '@' right after a port is no URL a tool is given; a fragment never leaves the machine. Nothing
// where the user-info has no password.
std::optional<size_t> scanned_userinfo_end(std::string_view text, size_t authority, size_t stop,
                                           size_t colon, bool special_scheme,
                                           LastAtBeforeUrlEnd& last_at) {
  const std::string_view span = text.substr(authority, stop - authority);
  if (const size_t at = span.rfind('@'); at != span.npos) {
    if (at < colon) return std::nullopt;
    return authority + at;
  }
  const bool fragment_follows = stop < text.size() && text[stop] == '#';
  if (!fragment_follows &&
      reads_as_host_and_port(without_next_scheme_end(span, text.substr(stop)), special_scheme))
    return std::nullopt;
  return last_at.from(stop);
}

}  // namespace

std::vector<PasswordPlace> scanned_url_passwords(std::string_view text, AuthorityEnd end) {
  std::vector<PasswordPlace> places;
  LastAtBeforeUrlEnd last_at(text, end);
  // Every "://" is looked at, also one whose ':' closes the authority before it
  // ("http://a:b@h://u:p@x/"), but none inside a password already found.
  size_t next = 0;
  for (size_t start = text.find("://"); start != text.npos; start = text.find("://", next)) {
    next = start + 1;
    const size_t authority = start + 3;
    // The scheme's hosts are read as the parser reads them; a backslash ends the authority only
    // where the parser reads the text.
    const bool special_scheme = special_scheme_before(text, start);
    const bool special = end == AuthorityEnd::RequestText && special_scheme;
    size_t stop = authority;
    // Tabs and line breaks do not end it: the parser drops them, so they can be inside a password.
    while (stop < text.size() && !ends_scanned_authority(text[stop], end, special)) ++stop;
    const size_t colon = text.substr(authority, stop - authority).find(':');
    if (colon == text.npos) continue;
    const std::optional<size_t> at =
        scanned_userinfo_end(text, authority, stop, colon, special_scheme, last_at);
    if (!at) continue;
    places.push_back({authority + colon + 1, *at});
    next = std::max(next, *at);
  }
  return places;
}

std::string redact_url_password(std::string_view text) {
  std::string out;
  size_t done = 0;
  for (const PasswordPlace& place : scanned_url_passwords(text, AuthorityEnd::RequestText)) {
    out += text.substr(done, place.begin - done);
    out += "***";
    done = place.end;
  }
  out += text.substr(done);
  return out;
}

std::optional<ReadPassword> read_url_password(std::string_view url) {
  const std::string input = cleaned(url);
  const std::optional<std::string_view> password = password_in(input);
  if (!password) return std::nullopt;
  const size_t first = static_cast<size_t>(password->data() - input.data());
  const size_t at = first + password->size();
  size_t begin = 0;
  size_t kept = 0;
  for (size_t i = static_cast<size_t>(trimmed(url).data() - url.data()); i < url.size(); ++i) {
    if (is_dropped(url[i])) continue;
    if (kept == first) begin = i;
    if (kept == at) return ReadPassword{{begin, i}, std::string(*password)};
    ++kept;
  }
  return std::nullopt;  // not reached: the '@' is in the text
}

namespace {

// `text` with every occurrence of any of `forms` replaced by "***", in one pass (the longest
// form first where several start at one place), so no replacement is looked at again.
std::string replaced(std::string_view text, std::vector<std::string> forms) {
  std::erase_if(forms, [](const std::string& form) { return form.empty(); });
  std::sort(forms.begin(), forms.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const auto form = std::find_if(forms.begin(), forms.end(), [&](const std::string& f) {
      return text.substr(at).starts_with(f);
    });
    if (form == forms.end()) {
      out += text[at++];
    } else {
      out += "***";
      at += form->size();
    }
  }
  return out;
}

// `text` with the forms of a password (as given and decoded) that are long enough replaced by
// "***". A form shorter would also hide ordinary words, numbers and addresses of the text ("port
// 1", "127.0.0.1") and would say little of the password anyway, so only a scan hides it, inside a
// URL.
std::string replaced_password_forms(std::string_view text, std::string_view password) {
  constexpr size_t kShortestHiddenForm = 6;
  std::vector<std::string> forms{std::string(password), percent_decode(password)};
  std::erase_if(forms, [](const std::string& form) { return form.size() < kShortestHiddenForm; });
  return replaced(text, std::move(forms));
}

// Where the user-info of a proxy as the environment names it begins: past "scheme://", or at its
// start when it names no scheme.
size_t proxy_userinfo_start(std::string_view proxy) {
  const size_t separator = proxy.find("://");
  if (separator == proxy.npos || separator == 0 || !is_alpha(proxy.front())) return 0;
  const std::string_view scheme = proxy.substr(0, separator);
  return std::all_of(scheme.begin(), scheme.end(), is_scheme_char) ? separator + 3 : 0;
}

}  // namespace

std::string redact_url_password(std::string_view text, std::string_view url) {
  const std::string out = redact_url_password(text);
  const std::optional<ReadPassword> password = read_url_password(url);
  if (!password) return out;
  // The password as the URL holds it and as the request sends it, decoded.
  return replaced_password_forms(out, password->read);
}

namespace {

// The widest span any reader could take for a proxy's password: from the first ':' of its
// user-info to its last '@'. Readers split a proxy differently (a '/' or '@' in the password ends
// it early for some), so only this span is sure to hold all of it. Nothing without a password.
struct ProxyPassword {
  size_t colon = 0;  // the ':' before it
  size_t at = 0;     // the '@' after it
  std::string_view in(std::string_view proxy) const {
    return proxy.substr(colon + 1, at - colon - 1);
  }
};
std::optional<ProxyPassword> proxy_password(std::string_view proxy) {
  const size_t userinfo = proxy_userinfo_start(proxy);
  const size_t at = proxy.rfind('@');
  if (at == proxy.npos || at < userinfo) return std::nullopt;
  const size_t colon = proxy.find(':', userinfo);
  if (colon == proxy.npos || colon > at) return std::nullopt;
  return ProxyPassword{colon, at};
}

// `text` with each repetition of `proxy` shown with its password as "***", and the rest of a text
// that ends inside such a repetition, from the password on (a library's text cut at the size of
// its buffer).
std::string hidden_proxy_repetitions(std::string_view text, std::string_view proxy,
                                     ProxyPassword password) {
  const std::string shown = std::string(proxy.substr(0, password.colon + 1)) + "***" +
                            std::string(proxy.substr(password.at));
  const std::string_view head = proxy.substr(0, password.colon + 1);
  std::string out;
  size_t done = 0;
  for (size_t found = text.find(head); found != text.npos; found = text.find(head, done)) {
    const std::string_view rest = text.substr(found);
    out += text.substr(done, found - done);
    if (rest.starts_with(proxy)) {
      out += shown;
      done = found + proxy.size();
    } else if (rest.size() > head.size() && proxy.starts_with(rest)) {
      out += head;
      out += "***";
      done = text.size();
    } else {
      out += head;
      done = found + head.size();
    }
  }
  out += text.substr(done);
  return out;
}

// The shortest piece of a password that is hidden wherever a text holds it. Any piece this long
// says too much of a password, and a text may hold one without the rest: a reader that split the
// URL elsewhere repeats only a part, a library's buffer cuts its text anywhere, and a tool may
// repeat its URL decoded in its own way.
constexpr size_t kShortestHiddenPiece = 4;

// The forms a password may take in a text: as given, as a URL parser reads it (without tabs and
// line breaks), and each of those decoded and percent-encoded as URLs write it.
std::vector<std::string> password_forms(std::string_view password) {
  std::vector<std::string> forms;
  for (const std::string& given : {std::string(password), cleaned(password)}) {
    forms.push_back(given);
    forms.push_back(percent_decode(given));
    forms.push_back(percent_encode(percent_decode(given), EncodeSet::Userinfo));
    forms.push_back(percent_encode(percent_decode(given), EncodeSet::Component));
  }
  std::erase_if(forms, [](const std::string& form) { return form.empty(); });
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

// The kShortestHiddenPiece characters of `text` from `at` on, as one number.
uint32_t piece_at(std::string_view text, size_t at) {
  static_assert(kShortestHiddenPiece <= sizeof(uint32_t));
  uint32_t piece = 0;
  for (size_t i = 0; i < kShortestHiddenPiece; ++i)
    piece = piece << 8 | static_cast<unsigned char>(text[at + i]);
  return piece;
}

// `text` with every run that a form of `password` also holds, 4 characters or more, replaced by
// "***" (runs that touch or overlap become one), as mark_password_pieces finds them.
std::string hidden_password_pieces(std::string_view text, std::string_view password) {
  const std::string passwords[] = {std::string(password)};
  std::vector<bool> hidden(text.size(), false);
  mark_password_pieces(text, passwords, hidden);
  return with_hidden(text, hidden);
}

}  // namespace

void mark_password_pieces(std::string_view text, std::span<const std::string> passwords,
                          std::vector<bool>& hidden) {
  // Every run a form holds is made of pieces of kShortestHiddenPiece characters that the form
  // holds, so one look at each place of the text, among the sorted pieces of all forms, finds
  // them all (and hides a run whose pieces come from different places of the forms too).
  std::vector<uint32_t> pieces;
  std::vector<std::string> short_forms;
  for (const std::string& password : passwords) {
    for (const std::string& form : password_forms(password)) {
      if (form.size() < kShortestHiddenPiece) short_forms.push_back(":" + form + "@");
      for (size_t at = 0; at + kShortestHiddenPiece <= form.size(); ++at)
        pieces.push_back(piece_at(form, at));
    }
  }
  std::sort(pieces.begin(), pieces.end());
  if (!pieces.empty()) {
    for (size_t at = 0; at + kShortestHiddenPiece <= text.size(); ++at)
      if (std::binary_search(pieces.begin(), pieces.end(), piece_at(text, at)))
        std::fill_n(hidden.begin() + static_cast<ptrdiff_t>(at), kShortestHiddenPiece, true);
  }
  for (const std::string& form : short_forms)
    for (size_t at = text.find(form); at != text.npos; at = text.find(form, at + 1))
      std::fill_n(hidden.begin() + static_cast<ptrdiff_t>(at + 1), form.size() - 2, true);
}

std::string with_hidden(std::string_view text, const std::vector<bool>& hidden) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) {
      out += text[i];
    } else if (i == 0 || !hidden[i - 1]) {
      out += "***";
    }
  }
  return out;
}

std::string redact_proxy_password(std::string_view text, std::string_view proxy) {
  const std::optional<ProxyPassword> password = proxy_password(proxy);
  if (!password) return redact_url_password(text, proxy);
  // Its repetitions first: the scan for URL passwords may end the user-info elsewhere (at a space
  // or a quote), and a text it changed would no longer repeat the proxy.
  const std::string repeated = hidden_proxy_repetitions(text, proxy, *password);
  return hidden_password_pieces(redact_url_password(repeated, proxy), password->in(proxy));
}

std::string library_text_shown(std::string_view text, std::string_view url,
                               std::span<const std::string> proxies) {
  // Every proxy's repetitions before anything else reads the text, for the reason
  // redact_proxy_password gives.
  std::string out(text);
  for (const std::string& proxy : proxies)
    if (std::optional<ProxyPassword> password = proxy_password(proxy))
      out = hidden_proxy_repetitions(out, proxy, *password);
  out = redact_url_password(out, url);
  for (const std::string& proxy : proxies) out = redact_proxy_password(out, proxy);
  std::string shown = outside_text_shown(out);
  // An escape may spell what the text did not hold ("\t" for a tab), so the shown text is
  // looked at once more.
  for (const std::string& proxy : proxies)
    if (std::optional<ProxyPassword> password = proxy_password(proxy))
      shown = hidden_password_pieces(shown, password->in(proxy));
  return shown;
}

std::string url_shown(std::string_view url) {
  const std::optional<ReadPassword> password = read_url_password(url);
  if (!password) return outside_text_shown(redact_url_password(url));
  // The password is hidden where the parser reads it; only the text past it is scanned, for
  // another URL's, so that no second reading of this URL's authority can differ from the parser's.
  return outside_text_shown(std::string(url.substr(0, password->place.begin)) + "***" +
                            redact_url_password(url.substr(password->place.end)));
}

}  // namespace zanbrel::network
