// How strings are read as URLs: which locators are paths, file URLs or network URLs, the text a
// request is sent to, file URL paths, and the password redaction of error texts.
#include "network/src/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "network/src/load_locator.hpp"
#include "network/src/request.hpp"

namespace zanbrel::network {
namespace {

struct LocatorCase {
  const char* locator;
  LocatorKind kind;
};

TEST(LocatorKinds, FollowTheUrlParser) {
  const LocatorCase cases[] = {
      {"images/cat.png", LocatorKind::RelativePath},
      {"./images/cat.png", LocatorKind::RelativePath},
      {"/tmp/cat.png", LocatorKind::RelativePath},
      {"../cat.png", LocatorKind::RelativePath},
      {"images/../cat.png", LocatorKind::RelativePath},
      {"", LocatorKind::RelativePath},
      {"1http://x/", LocatorKind::RelativePath},            // a scheme starts with a letter
      {"ht tp://x/", LocatorKind::RelativePath},            // and holds no space
      {"http://exa mple.com/", LocatorKind::RelativePath},  // invalid host
      {"http://", LocatorKind::RelativePath},               // special URL without a host
      {"http://host:99999/", LocatorKind::RelativePath},    // port out of range
      {"http://host:8a/", LocatorKind::RelativePath},
      {"http://[::1/", LocatorKind::RelativePath},
      {"http://300.1.1.1/", LocatorKind::RelativePath},  // an IPv4 part above 255
      {"http://a<b/", LocatorKind::RelativePath},
      {"file:///tmp/cat.png", LocatorKind::FileUrl},
      {"FILE:///tmp/cat.png", LocatorKind::FileUrl},
      {"file://localhost/tmp/cat.png", LocatorKind::FileUrl},
      {"file://elsewhere/tmp/cat.png", LocatorKind::FileUrl},
      {"file:/tmp/cat.png", LocatorKind::FileUrl},
      {"http://example.com/cat.png", LocatorKind::NetworkUrl},
      {"HTTPS://EXAMPLE.com", LocatorKind::NetworkUrl},
      {"http:example.com", LocatorKind::NetworkUrl},
      {"http://[::1]:8080/", LocatorKind::NetworkUrl},
      {"data:text/plain,hello", LocatorKind::NetworkUrl},
      {"notes:1.png", LocatorKind::NetworkUrl},
      {"c:/cat.png", LocatorKind::NetworkUrl},
      {"C:\\cat.png", LocatorKind::NetworkUrl},
      {"mailto:someone@example.com", LocatorKind::NetworkUrl},
      {"  http://example.com/  ", LocatorKind::NetworkUrl},
  };
  for (const LocatorCase& c : cases)
    EXPECT_EQ(classify_locator(c.locator), c.kind) << "locator: \"" << c.locator << "\"";
}

TEST(ValidatedUrl, IsTheNormalisedUrlWithItsQueryOpened) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.com", "http://example.com/?"},
      {"HTTP://EXAMPLE.com:80/a/./b/../c", "http://example.com/a/c?"},
      {"https://example.com:8443/x?k=v#top", "https://example.com:8443/x?k=v#top"},
      {"http://example.com/a b\"c", "http://example.com/a%20b%22c?"},
      {"http:\\\\example.com\\a", "http://example.com/a?"},
      {"http://0x7f.1/", "http://127.0.0.1/?"},
      {"http://user:pass@Example.com/", "http://user:pass@example.com/?"},
      {"http://[::1]:8080/", "http://[::1]:8080/?"},
      {"data:text/plain,hello", "data:text/plain,hello?"},
  };
  for (const auto& [given, sent] : cases) {
    Result<std::string> url = Request{.url = given}.validated_url();
    ASSERT_TRUE(url) << given;
    EXPECT_EQ(*url, sent) << given;
  }
  Request with_pairs{.url = "http://h/p?a=1#f", .query = {{"b c", "d&e"}, {"k", "ü"}}};
  EXPECT_EQ(*with_pairs.validated_url(), "http://h/p?a=1&b+c=d%26e&k=%C3%BC#f");
  Result<std::string> not_url = Request{.url = "images/cat.png"}.validated_url();
  ASSERT_FALSE(not_url);
  EXPECT_EQ(not_url.error().message(), "String is not a URL");
}

TEST(FileUrls, NameLocalPathsOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///tmp/cat.png", "/tmp/cat.png"},
      {"file://localhost/tmp/cat.png", "/tmp/cat.png"},
      {"file://LOCALHOST/tmp/cat.png", "/tmp/cat.png"},
      {"file:///tmp/a%20cat.png", "/tmp/a cat.png"},
      {"file:/tmp/cat.png", "/tmp/cat.png"},
      {"file:///tmp/../etc/x", "/etc/x"},
      {"file://elsewhere/tmp/cat.png", std::nullopt},
  };
  for (const auto& [given, path] : cases) {
    std::optional<Url> url = parse_url(given);
    ASSERT_TRUE(url) << given;
    EXPECT_EQ(file_url_to_path(*url), path) << given;
  }
}

TEST(Redaction, HidesOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@host/p?q=1", "http://user:***@host/p?q=1"},
      {"https://user@host/", "https://user@host/"},
      {"http://host/a:b@c", "http://host/a:b@c"},  // an '@' in the path is no user-info
      {"http://u:p:q@h/", "http://u:***@h/"},
      {"failed at http://a:b@h/ and ftp://c:d@e/x",
       "failed at http://a:***@h/ and ftp://c:***@e/x"},
      {"no URL here", "no URL here"},
      // The parser drops tabs and line breaks, so they do not end a password.
      {"at http://u:se\tcr\net@h/ and", "at http://u:***@h/ and"},
      {"http://u:se\r\ncret@h/", "http://u:***@h/"},
      // A backslash ends a special URL's authority as a slash does; an '@' after it is no
      // user-info, and what lies between stays shown.
      {"HTTPS://u:p@h\\x@example.com/y", "HTTPS://u:***@h\\x@example.com/y"},
      {"foo://u:p\\q@h/", "foo://u:***@h/"},
      // Nor do they end the scheme, which is "http" here.
      {"ht\ttp://u:p@h\\x@y/", "ht\ttp://u:***@h\\x@y/"},
      // A "://" right where an authority ends begins a URL of its own.
      {"http://a:b@h://u:p@x/", "http://a:***@h://u:***@x/"},
      // A password written raw runs on past a '#' or '?' to the last '@' before the URL ends; a
      // port ends no password.
      {"at http://u:p#s?s@h/x, or http://h:8080/a@b and http://h:x/y a@b",
       "at http://u:***@h/x, or http://h:8080/a@b and http://h:x/y a@b"},
      // The port is the parser's: at most 65535, leading zeros and all; before a '#' an '@'
      // follows, it is a password's digits.
      {"at http://admin:65536/pw@host/x or http://h:0065535/a@b or http://admin:12#34@host/x",
       "at http://admin:***@host/x or http://h:0065535/a@b or http://admin:***@host/x"},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(redact_url_password(given), shown) << given;
}

// What a request of each URL would send as its password is hidden, wherever the parser finds it
// and whatever it holds; the rest shows as given, escaped.
TEST(UrlShown, HidesThePasswordARequestWouldSend) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:SECRET\tPW@h/x", "http://user:***@h/x"},
      {"http://user:SECRET\rPW@h/x", "http://user:***@h/x"},
      {"http://user:SECRET\nPW@h/x", "http://user:***@h/x"},
      {"http://user:SE\x1b[2JCRET@h/x", "http://user:***@h/x"},
      {"http://user:SE%41CRET@h/x", "http://user:***@h/x"},
      {"http://user:SE\xff\xfe-CRET@h/x", "http://user:***@h/x"},
      {"http://user:SE@CRET@h/x", "http://user:***@h/x"},
      {"http://user:SE:CRET@h/x", "http://user:***@h/x"},
      {"http://user:SE CRET@h/x", "http://user:***@h/x"},
      {"http://user:SECRET\t@h/x", "http://user:***@h/x"},
      {"http://us\ter:SECRET@h/x", "http://us\\ter:***@h/x"},
      // Special schemes take backslashes, or no slashes at all, before the authority.
      {"http:\\\\user:SECRET@h\\x", "http:\\\\user:***@h\\x"},
      {"HTTP:user:SECRET@h/x", "HTTP:user:***@h/x"},
      {"http:\t//user:SECRET@h/x", "http:\\t//user:***@h/x"},
      {" http://user:SECRET@h/x\n", " http://user:***@h/x\\n"},
      {"foo://user:SECRET@h/x", "foo://user:***@h/x"},
      {"http://user:SECRET@h/x?next=http://a:SECRET@c/",
       "http://user:***@h/x?next=http://a:***@c/"},
      {"http://user:@h/x", "http://user:***@h/x"},
      {"http://user@h/x", "http://user@h/x"},
      {"http://h/a:SECRET@c", "http://h/a:SECRET@c"},  // an '@' in the path is no user-info
      {"ht\ttp://u:SECRET@h\\x@y/", "ht\\ttp://u:***@h\\x@y/"},
  };
  for (const auto& [given, shown] : cases) {
    EXPECT_TRUE(parse_url(given)) << given;  // each would be requested
    EXPECT_EQ(url_shown(given), shown) << given;
  }
}

TEST(UrlShown, IsEscapedAndCut) {
  const std::string url = "http://user:SECRET@h/" + std::string(10'000'000, 'a') + "\x1b\n";
  const std::string shown = url_shown(url);
  EXPECT_EQ(shown, "http://user:***@h/" + std::string(1000 - 18, 'a') +
                       "... (9999020 more characters cut)");
  EXPECT_EQ(url_shown("http://h/\x1b[2J\n"), "http://h/\\u{1b}[2J\\n");
}

// A library's text about a request may repeat the password as the request's URL holds it or as
// it is sent; a password too short to tell from the text's other words is hidden only in URLs.
TEST(Redaction, HidesEveryFormOfTheRequestsPassword) {
  const std::string url = "http://user:p%41ss%09w%1Bord@h/";
  const std::string text = "a p%41ss%09w%1Bord b pAss\tw\x1bord c http://x:y@z/";
  EXPECT_EQ(redact_url_password(text, url), "a *** b *** c http://x:***@z/");
  EXPECT_EQ(redact_url_password("no password", "http://user@h/"), "no password");
  for (const char* short_url : {"http://u:1@h/", "http://u:0@h/", "http://u:p@h/"})
    EXPECT_EQ(
        redact_url_password("Failed to connect to 127.0.0.1 port 1 for http://u:1@h/", short_url),
        "Failed to connect to 127.0.0.1 port 1 for http://u:***@h/")
        << short_url;
}

// A proxy as the environment names it may hold what no URL parser reads as a password (a space, a
// '/', an '@'), and its reader may split it anywhere: where a text repeats it, everything from the
// user-info's ':' to the last '@' is hidden, however short.
TEST(Redaction, HidesTheProxysPasswordWhereverItsReaderEndsIt) {
  const auto syntax = [](std::string_view proxy) {
    return "Unsupported proxy syntax in '" + std::string(proxy) + "'";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"http://puser:PX CRET@127.0.0.1:1", "http://puser:***@127.0.0.1:1"},
      {"http://puser:PX/CRET@127.0.0.1:1", "http://puser:***@127.0.0.1:1"},
      {"http://puser:PX@CRET@127.0.0.1:1", "http://puser:***@127.0.0.1:1"},
      {"http://puser:P'X\x1b\nC@127.0.0.1:1", "http://puser:***@127.0.0.1:1"},
      {"socks5h://puser:p w@h:1/x@y", "socks5h://puser:***@y"},
      {"puser:p w@h:1", "puser:***@h:1"},        // no scheme
      {"puser:a://b c@h:1", "puser:***@h:1"},    // no scheme, though "://" comes
      {"http://puser@h:1", "http://puser@h:1"},  // no password
      // A reader that goes on past the '/' takes "1/a" for a password.
      {"http://h:1/a@b", "http://h:***@b"},
  };
  for (const auto& [proxy, shown] : cases)
    EXPECT_EQ(redact_proxy_password(syntax(proxy), proxy), syntax(shown)) << proxy;
  // A text cut short inside the proxy hides the rest of it from the password on.
  const std::string proxy = "http://puser:PX" + std::string(300, 'S') + "@h:1";
  for (const size_t kept : {size_t{14}, size_t{200}, proxy.size() - 2})
    EXPECT_EQ(redact_proxy_password("in '" + proxy.substr(0, kept), proxy), "in 'http://puser:***")
        << kept;
  EXPECT_EQ(redact_proxy_password("in 'http://puser:", proxy), "in 'http://puser:");
  // Elsewhere in the text the password is hidden as given and decoded, when it is long enough
  // not to be taken for the text's other words.
  EXPECT_EQ(redact_proxy_password("a PX CRET b PX%20CRET c", "http://u:PX%20CRET@h:1"),
            "a *** b *** c");
  EXPECT_EQ(redact_proxy_password("proxy h port 1 for u", "http://u:1@h:1"),
            "proxy h port 1 for u");
}

// The pieces of 4 characters of `password` that `shown` still holds.
std::vector<std::string> password_pieces_in(std::string_view shown, std::string_view password) {
  std::vector<std::string> found;
  for (size_t i = 0; i + 4 <= password.size(); ++i)
    if (shown.find(password.substr(i, 4)) != shown.npos) found.emplace_back(password.substr(i, 4));
  return found;
}

// The library repeats a proxy it refuses, in a buffer of 256 bytes that may cut the repetition
// anywhere, and a reader that splits the proxy at another '@' may repeat only a part of it.
// Whatever follows an '@' in the password, no piece of 4 of its characters shows, whole or cut.
TEST(Redaction, NoPieceOfAProxysPasswordShowsWhateverFollowsAnAt) {
  // Characters that end a user-info for one reader or another, that are escaped when shown, and
  // percent signs that are no escape or one.
  const std::string after_at[] = {" ", "\"", "\\", "{",  "%zz",  "'",   "<", "/", "?",
                                  "#", "@",  ":",  "\t", "\x1b", "%40", "%", "}", ""};
  const std::string url = "http://127.0.0.1:9/cat";
  constexpr size_t kLibraryBuffer = 256;  // with the text's final NUL
  std::string long_rest;
  while (long_rest.size() < kLibraryBuffer) long_rest += "SECRETPART";
  for (const std::string& after : after_at) {
    for (const std::string& rest : {std::string("SECRETPART"), long_rest}) {
      const std::string password = "Xw@" + after + rest;
      const std::string proxy = "http://puser:" + password + "@127.0.0.1:1";
      const std::vector<std::string> proxies{proxy};
      const std::string syntax = "Unsupported proxy syntax in '" + proxy + "'";
      const std::string about = "after '@': \"" + after + "\", " + std::to_string(rest.size());
      EXPECT_EQ(library_text_shown(syntax, url, proxies),
                "Unsupported proxy syntax in 'http://puser:***@127.0.0.1:1'")
          << about;
      const std::string cut =
          library_text_shown(syntax.substr(0, kLibraryBuffer - 1), url, proxies);
      EXPECT_EQ(password_pieces_in(cut, password), std::vector<std::string>{}) << about << cut;
      // A reader that took the first '@' for the password's end repeats what follows it.
      const std::string part = proxy.substr(proxy.find('@') + 1);
      const std::string resolving =
          library_text_shown("Could not resolve proxy: " + part, url, proxies);
      EXPECT_EQ(password_pieces_in(resolving, password), std::vector<std::string>{})
          << about << resolving;
    }
    // A shorter proxy cut at each length from its start on, as a longer one would be.
    const std::string password = "Xw@" + after + "SECRETPART";
    const std::string syntax = "Unsupported proxy syntax in 'http://puser:" + password + "@h:1'";
    const std::vector<std::string> proxies{"http://puser:" + password + "@h:1"};
    for (size_t kept = syntax.find("http"); kept <= syntax.size(); ++kept) {
      const std::string shown = library_text_shown(syntax.substr(0, kept), url, proxies);
      EXPECT_EQ(password_pieces_in(shown, password), std::vector<std::string>{})
          << "after '@': \"" << after << "\", cut to " << kept << ": " << shown;
    }
  }
}

}  // namespace
}  // namespace zanbrel::network
