// HTTP requests against a server on the loopback interface: what is sent, which redirects are
// followed, the failures and their texts, and the client's limits and each exchange's own.
#include "network/src/request.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/sleep.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/thread_pool.hpp"
#include "network/tests/loopback_http_server.hpp"
#include "test_support/cpu/scoped_env.hpp"

namespace zanbrel::network {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;

// Each char becomes one byte, so a text such as "\x01payload" reaches the upload with its leading
// byte 1 intact.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Folds both outcomes into one string so a single EXPECT_EQ can check either one: an error becomes
// "error: " plus its message, and a body becomes its bytes as chars. An empty body gives "", which
// is different from any error.
std::string text_of(const Result<std::vector<uint8_t>>& body) {
  if (!body) return "error: " + body.error().message();
  return {body->begin(), body->end()};
}

// Paths the server knows; the redirect targets point back at it.
class RequestTest : public ::testing::Test {
 protected:
  // The handler runs on the server's thread and reaches `server` through this. That works because
  // every request in these tests is made after the member is built and its port is known.
  LoopbackHttpServer server{[this](const ReceivedRequest& r) { return answer(r); }};

  // Matches on the target with its query cut off, so "/cat?" counts as "/cat". Any path not listed
  // gets 404 "not here". The redirect targets come from server.url and point back at this server.
  CannedResponse answer(const ReceivedRequest& r) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/cat") return {200, {}, "meow"};
    if (path == "/empty") return {204, {}, ""};
    if (path == "/moved") return {301, {{"Location", server.url("/cat")}}, "moved"};
    if (path == "/moved-twice") return {301, {{"Location", server.url("/moved")}}, ""};
    if (path == "/moved-relative") return {301, {{"Location", "/cat"}}, ""};
    if (path == "/moved-to-missing") return {301, {{"Location", server.url("/missing")}}, ""};
    if (path == "/moved-to-file") return {301, {{"Location", "file:///etc/passwd"}}, ""};
    if (path == "/moved-to-ftp") return {301, {{"Location", "ftp://127.0.0.1/cat"}}, ""};
    if (path == "/moved-no-location") return {301, {}, ""};
    if (path == "/found") return {302, {{"Location", server.url("/cat")}}, ""};
    if (path == "/upload") return {201, {}, "stored"};
    // The three stalls (3000, 300 and 30 ms) fall between the head and the body. The limit tests
    // use them to trip a low-speed or total timeout, or only to keep an exchange waiting.
    if (path == "/slow") return {200, {}, "late", std::chrono::milliseconds(3000)};
    if (path == "/pause") return {200, {}, "late", std::chrono::milliseconds(300)};
    if (path == "/brief") return {200, {}, "soon", std::chrono::milliseconds(30)};
    if (path == "/big") return {200, {}, std::string(5000, 'x')};
    // sized is false, so no Content-Length goes out and the 5000 bytes end only when the
    // connection closes. The client can then catch the size limit only while reading, not from a
    // header.
    if (path == "/big-unsized") return {200, {}, std::string(5000, 'x'), {}, false};
    return {404, {}, "not here"};
  }

  // Drives get_bytes to its end on the calling thread. Tests pass a client of their own when they
  // need limits other than the shared client's.
  Result<std::vector<uint8_t>> get(const std::string& url,
                                   HttpClient& client = HttpClient::shared()) {
    return block_on(get_bytes(Request{.url = url}, client));
  }
};

TEST_F(RequestTest, GetSendsTheUrlWithAnOpenQuery) {
  EXPECT_EQ(text_of(get(server.url("/cat"))), "meow");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  // The request line ends in '?' even though the URL had no query.
  EXPECT_EQ(server.requests()[0].target, "/cat?");
  EXPECT_EQ(text_of(get(server.url("/empty"))), "");
}

// At most one 301 is followed. A second 301, a 302, a 301 without Location and a relative Location
// all fail. Each failure names the URL first asked for: "/moved-to-missing" reports 404 at its own
// URL, not at "/missing".
TEST_F(RequestTest, OnlyOneMovedPermanentlyIsFollowed) {
  struct Case {
    const char* path;
    const char* outcome;
  };
  const Case cases[] = {
      {"/moved", "meow"},
      {"/moved-twice", "error: Network request failed: 301 at {url}"},
      {"/found", "error: Network request failed: 302 at {url}"},
      {"/moved-no-location", "error: Network request failed: 301 at {url}"},
      {"/moved-relative", "error: Invalid URL"},
      {"/moved-to-missing", "error: Network request failed: 404 at {url}"},
      {"/nowhere", "error: Network request failed: 404 at {url}"},
  };
  for (const Case& c : cases) {
    const std::string url = server.url(c.path);
    std::string expected = c.outcome;
    // The port is known only at run time, so the 5-character "{url}" mark is swapped for the real
    // URL.
    if (const size_t at = expected.find("{url}"); at != expected.npos) expected.replace(at, 5, url);
    EXPECT_EQ(text_of(get(url)), expected) << c.path;
  }
}

TEST_F(RequestTest, SchemesOtherThanHttpAreNeverRequested) {
  for (const char* path : {"/moved-to-file", "/moved-to-ftp"}) {
    const std::string outcome = text_of(get(server.url(path)));
    EXPECT_TRUE(outcome.starts_with("error: Internal error: unsupported URL scheme")) << outcome;
  }
  // Only the two redirecting requests arrived: neither file: nor ftp: target was ever fetched.
  EXPECT_EQ(server.requests().size(), 2u);  // the two first requests, no redirect target
  EXPECT_EQ(text_of(get("data:text/plain,hello")),
            "error: Internal error: unsupported URL scheme \"data\": only http and https URLs "
            "are requested");
}

// Checks the method, the content type and the body with its control byte, and that no Expect
// header is sent. This server never answers with 100 Continue.
TEST_F(RequestTest, PutSendsTheBytesWithTheContentType) {
  Result<void> sent =
      block_on(upload_byte_list(bytes_of("\x01payload"), server.url("/upload"), "image/png"));
  ASSERT_TRUE(sent) << sent.error().message();
  const ReceivedRequest request = server.requests().at(0);
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.headers.at("content-type"), "image/png");
  EXPECT_EQ(request.body, "\x01payload");
  EXPECT_FALSE(request.headers.contains("expect"));

  // An empty upload still states its length as "0".
  ASSERT_TRUE(block_on(upload_byte_list({}, server.url("/upload"), "text/plain")));
  EXPECT_EQ(server.requests().at(1).headers.at("content-length"), "0");

  // No redirect is followed for a PUT.
  Result<void> moved =
      block_on(upload_byte_list(bytes_of("x"), server.url("/moved"), "text/plain"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Network request failed: 301 at " + server.url("/moved"));
  // The PUT to "/moved" was the third request, and nothing went on to "/cat".
  EXPECT_EQ(server.requests().size(), 3u);
}

// A PUT handed to get_bytes and a text that is no URL are both turned down before any connection
// is made.
TEST_F(RequestTest, RefusalsSendNothing) {
  Result<std::vector<uint8_t>> put =
      block_on(get_bytes(Request{.url = server.url("/cat"), .method = RequestMethod::Put}));
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().message(), "Internal error: get_bytes only supports GET requests");
  Result<void> not_url = block_on(upload_byte_list(bytes_of("x"), "not a url", "text/plain"));
  ASSERT_FALSE(not_url);
  EXPECT_EQ(not_url.error().message(), "String is not a URL");
  EXPECT_TRUE(server.requests().empty());
}

// A CR or LF in a header value would end its line: what follows would reach the server as headers
// of its own, or as the start of the body.
TEST_F(RequestTest, HeadersHoldingControlCharactersAreNeverSent) {
  // Each pair holds a refused value and how the error text shows it escaped. The NUL case needs
  // the explicit length 11 (9 for "image/png", then NUL and 'x'), since building from a char
  // pointer would stop at the NUL.
  const std::pair<std::string, std::string> refused[] = {
      {"image/png\r\nX-Injected: yes", R"("image/png\r\nX-Injected: yes")"},
      {"image/png\nX-Injected: yes", R"("image/png\nX-Injected: yes")"},
      {"image/png\r", R"("image/png\r")"},
      {std::string("image/png\0x", 11), R"("image/png\0x")"},
      {"image/\x01png", R"("image/\u{1}png")"},
      {"image/\x1b[2Jpng", R"("image/\u{1b}[2Jpng")"},
      {"image/png\x7f", R"("image/png\u{7f}")"},
  };
  for (const auto& [type, shown] : refused) {
    Result<void> sent = block_on(upload_byte_list(bytes_of("x"), server.url("/upload"), type));
    ASSERT_FALSE(sent) << shown;
    EXPECT_EQ(sent.error().message(),
              "Invalid input: the Content-Type header " + shown + " holds a control character");
  }
  // A CR LF in a header name fails the token check, which is a separate rule from the
  // control-character check on values.
  Result<std::vector<uint8_t>> named =
      block_on(get_bytes(Request{.url = server.url("/cat"), .headers = {{"X-A\r\nB", "v"}}}));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message(),
            R"(Invalid input: the header name "X-A\r\nB" is not an HTTP token)");
  // The client refuses them too, for callers that hand it exchanges of their own.
  HttpExchange raw{HttpMethod::Post,
                   server.url("/upload"),
                   {{"Content-Type", "a\r\nB: c"}},
                   std::nullopt,
                   std::nullopt};
  // At the client's own layer the same refusal is reported as an internal error, not as invalid
  // input.
  Result<HttpResponse> answer = block_on(HttpClient::shared().send(std::move(raw)));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            R"(Internal error: the Content-Type header "a\r\nB: c" holds a control character)");
  // None of the refused requests reached the server.
  EXPECT_TRUE(server.requests().empty());

  // A tab may stand inside a value, and bytes past ASCII go as they are.
  ASSERT_TRUE(block_on(
      upload_byte_list(bytes_of("x"), server.url("/upload"), "text/plain;\tcharset=\xc3\xa9")));
  // Both the tab and the two bytes 0xC3 0xA9 arrive unchanged.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("content-type"), "text/plain;\tcharset=\xc3\xa9");
}

// The pieces of 4 characters of `password` that `shown` holds.
std::vector<std::string> password_pieces_in(std::string_view shown, std::string_view password) {
  // Slides a 4-character window along the password and keeps each window found in `shown`. "PX
  // CRET" gives the windows "PX C", "X CR", " CRE" and "CRET". A password under 4 characters gives
  // none, so the result is empty.
  std::vector<std::string> found;
  for (size_t i = 0; i + 4 <= password.size(); ++i)
    if (shown.find(password.substr(i, 4)) != shown.npos) found.emplace_back(password.substr(i, 4));
  return found;
}

// libcurl takes a proxy from the environment and, when it cannot use it, repeats it as given in
// its error. That text shows the proxy's password as "***", whatever it holds (whatever follows an
// '@' in it too), and escaped: no piece of 4 of its characters shows, in a download or an upload.
TEST_F(RequestTest, ProxiesFromTheEnvironmentShowNoPassword) {
  // The last one is longer than the library's error buffer, which cuts the proxy short.
  const std::string passwords[] = {"PX CRET",
                                   "PX/CRET",
                                   "PX@CRET",
                                   "P\x1b[2J\nX",
                                   "P'X\tS",
                                   "PX@ CRETPART",
                                   "PX@\"CRETPART",
                                   "PX@\\CRETPART",
                                   "PX@{CRETPART",
                                   "PX@%zzCRETPART",
                                   "PX " + std::string(300, 'S')};
  const std::pair<const char*, std::string> routes[] = {
      {"http_proxy", server.url("/cat")},
      {"https_proxy", "https://127.0.0.1:9/cat"},
      {"all_proxy", server.url("/cat")},
  };
  const auto download = [this](const std::string& url) { return text_of(get(url)); };
  const auto upload = [](const std::string& url) {
    const Result<void> sent = block_on(upload_byte_list(bytes_of("x"), url, "text/plain"));
    return sent ? std::string("sent") : "error: " + sent.error().message();
  };
  for (const auto& [variable, url] : routes) {
    for (const std::string& password : passwords) {
      ScopedEnv env;
      // Every proxy variable is cleared in both spellings listed, so only the one under test is
      // set, and no_proxy cannot exempt the loopback host.
      for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                               "no_proxy", "NO_PROXY"})
        env.unset(name);
      env.set(variable, "http://puser:" + password + "@127.0.0.1:1");
      // The same proxy is tried by a download and by an upload, and both texts go through every
      // check below.
      for (const std::string& outcome : {download(url), upload(url)}) {
        // Only the first 14 characters of the password label a failure, which keeps the
        // 300-character case readable.
        const std::string about = std::string(variable) + " " + password.substr(0, 14);
        EXPECT_TRUE(outcome.starts_with("error: Internal error: ")) << about << ": " << outcome;
        EXPECT_NE(outcome.find("puser:***"), outcome.npos) << about << ": " << outcome;
        // These pieces come from the passwords: "PX" and "CRET" recur, the ESC and newline come
        // from the control-character case, and "'X" and "S'" come from the quoting cases.
        for (const char* part : {"PX", "CRET", "\x1b", "\n", "'X", "S'"})
          EXPECT_EQ(outcome.find(part), outcome.npos) << about << ": " << outcome;
        EXPECT_EQ(password_pieces_in(outcome, password), std::vector<std::string>{})
            << about << ": " << outcome;
      }
    }
  }
  // With a proxy in every case, no request ever reached the server directly.
  EXPECT_TRUE(server.requests().empty());
}

// A small decoder for checking the Authorization header. Each digit adds 6 bits, a byte is taken
// each time 8 are held, and decoding stops at the first char outside the alphabet. For "YQ==":
// 'Y'=24 and 'Q'=16 give 12 bits, 011000010000. Shifting right by 4 gives 97, 'a', and the '='
// ends the loop.
std::string base64_decoded(std::string_view text) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t digit = kDigits.find(c);
    if (digit == kDigits.npos) break;  // '=' padding
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Each password is the one the request sends (the server gets it), and no error shows it.
TEST_F(RequestTest, ErrorTextsHideThePasswordWhateverItHolds) {
  struct Case {
    const char* userinfo;  // put before the host
    const char* sent;      // the password as the server receives it
  };
  // The server receives the password with the tab and CR LF dropped and the %41 and %0A escapes
  // decoded. The other bytes, including '@', ':' and a space, arrive as typed.
  const Case cases[] = {
      {"reader:s3cret", "s3cret"},           {"reader:SECRET\tPW", "SECRETPW"},
      {"reader:SECRET\r\nPW", "SECRETPW"},   {"reader:SE\x1b[2JCRET", "SE\x1b[2JCRET"},
      {"reader:SE%41CRET", "SEACRET"},       {"reader:SE%0ACRET", "SE\nCRET"},
      {"reader:SE\xff-CRET", "SE\xff-CRET"}, {"reader:SE@CRET", "SE@CRET"},
      {"reader:SE:CRET", "SE:CRET"},         {"reader:SE CRET", "SE CRET"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string url = server.url("/nowhere");
    url.insert(url.find("//") + 2, std::string(c.userinfo) + "@");
    const std::string outcome = text_of(get(url));
    std::string shown = server.url("/nowhere");
    // The expected text keeps the user name and shows the password as "***".
    shown.insert(shown.find("//") + 2, "reader:***@");
    EXPECT_EQ(outcome, "error: Network request failed: 404 at " + shown) << c.userinfo;
    // The credentials themselves still go to the server.
    ASSERT_EQ(server.requests().size(), i + 1);
    const std::map<std::string, std::string> headers = server.requests()[i].headers;
    ASSERT_TRUE(headers.contains("authorization")) << c.userinfo;
    // substr(6) skips "Basic " before the base64 text.
    EXPECT_EQ(base64_decoded(headers.at("authorization").substr(6)),
              std::string("reader:") + c.sent)
        << c.userinfo;
  }
  // An upload repeats its URL the same way.
  std::string url = server.url("/moved");
  // The 301 makes the upload fail, and its error repeats the URL with the userinfo in it.
  url.insert(url.find("//") + 2, "reader:SECRET\tPW@");
  Result<void> moved = block_on(upload_byte_list(bytes_of("x"), url, "text/plain"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message().find("SECRET"), std::string::npos) << moved.error().message();
}

// Texts the caller gave come back escaped and cut at 1,000 characters as shown, with how many
// characters of the original were left out.
TEST_F(RequestTest, RepeatedTextsAreEscapedAndCut) {
  const std::string host = server.url("/");
  const size_t path_shown = 1000 - host.size() - 8;  // after the 8 characters of "\u{1b}\n"
  const std::pair<std::string, std::string> cases[] = {
      {host + "\x1b\n" + std::string(1'000'000, 'p'),
       "error: Network request failed: 404 at " + host + "\\u{1b}\\n" +
           std::string(path_shown, 'p') +
           fmt::format("... ({} more characters cut)", 1'000'000 - path_shown)},
      {std::string(10'000'000, 's') + ":x",
       "error: Internal error: unsupported URL scheme \"" + std::string(1000, 's') +
           "... (9999000 more characters cut)\": only http and https URLs are requested"},
  };
  // The second case cuts a 10,000,000-character scheme to its first 1000, so 9,999,000 are
  // reported cut.
  for (const auto& [url, shown] : cases) EXPECT_EQ(text_of(get(url)), shown);
}

TEST_F(RequestTest, StalledTransfersAndLargeBodiesAreCut) {
  // Each limit is caught by its own request below: 1 second of low speed for "/slow", and 1000
  // bytes for both big bodies.
  HttpClient strict(HttpLimits{.low_speed_time = std::chrono::seconds(1), .max_body_bytes = 1000});
  const auto start = std::chrono::steady_clock::now();
  const std::string slow = text_of(get(server.url("/slow"), strict));
  EXPECT_TRUE(slow.starts_with("error: Internal error: ")) << slow;
  // "/slow" stalls for 3000 ms, so giving up in under 2900 ms shows the low-speed limit ended the
  // transfer, not the server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  for (const char* path : {"/big", "/big-unsized"})
    EXPECT_EQ(text_of(get(server.url(path), strict)),
              "error: Internal error: the response body is larger than the limit of 1000 bytes")
        << path;
  // The limits still let a short, prompt answer through.
  EXPECT_EQ(text_of(get(server.url("/cat"), strict)), "meow");
}

// url is taken by value because a coroutine keeps its by-value parameters in its frame, and the
// task runs after spawn returns. A nullopt `limits` leaves the exchange under the client's own
// limits.
Task<Result<std::string>> exchange_text(HttpClient* client, std::string url,
                                        std::optional<HttpLimits> limits) {
  HttpExchange exchange{HttpMethod::Get, std::move(url), {}, std::nullopt, limits};
  Result<HttpResponse> answer = co_await client->send(std::move(exchange));
  if (!answer) co_return "error: " + answer.error().message();
  co_return std::string(answer->body.begin(), answer->body.end());
}

// The unlimited "/big" gets all 5000 bytes, and the unlimited "/pause" outlasts nothing. Either
// would fail if another exchange's cap or timeout leaked onto it.
TEST_F(RequestTest, ExchangesOfTheSharedClientKeepTheirOwnLimits) {
  // Strict exchanges and exchanges under the client's limits run at once on the one client:
  // each is held to its own limits and to nobody else's.
  const HttpLimits capped{.max_body_bytes = 1000};
  const HttpLimits hurried{.total_timeout = std::chrono::milliseconds(500)};
  struct Case {
    const char* path;
    std::optional<HttpLimits> limits;
    std::string outcome;  // a prefix of it
  };
  const Case cases[] = {
      {"/big", capped,
       "error: Internal error: the response body is larger than the limit of 1000 "},
      {"/slow", hurried, "error: Internal error: Operation timed out after "},
      {"/big", std::nullopt, std::string(5000, 'x')},
      {"/pause", std::nullopt, "late"},
      {"/cat", capped, "meow"},
  };
  // With two workers for five exchanges, some of them must overlap or queue on the one shared
  // client.
  Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  std::vector<JoinHandle<Result<std::string>>> handles;
  for (const Case& c : cases) {
    auto handle = spawn(**pool, exchange_text(&HttpClient::shared(), server.url(c.path), c.limits));
    ASSERT_TRUE(handle);
    handles.push_back(std::move(*handle));
  }
  // Wraps the wait on a handle in a Task so block_on can drive it. The handle moves into the
  // coroutine frame.
  auto join = [](JoinHandle<Result<std::string>> h) -> Task<Result<std::string>> {
    co_return co_await std::move(h);
  };
  // Results are checked in case order, each as a prefix of the expected text.
  for (size_t i = 0; i < handles.size(); ++i) {
    Result<std::string> outcome = block_on(join(std::move(handles[i])));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->starts_with(cases[i].outcome))
        << cases[i].path << ": " << outcome->substr(0, 200);
  }
}

TEST_F(RequestTest, AnExchangeMayKeepItsConnectionToItself) {
  // A server that keeps connections open: two exchanges in a row share one connection, unless
  // they ask for connections of their own.
  struct Case {
    bool own_connection;
    int connections;
  };
  // Each case builds a fresh keep-alive server, so its connection count starts at zero.
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    LoopbackHttpServer keeping(
        [](const ReceivedRequest&) {
          return CannedResponse{200, {}, "ok"};
        },
        /*keep_alive=*/true);
    for (int i = 0; i < 2; ++i) {
      // With own_connection false, the second exchange reuses the first one's connection and the
      // count stays at 1. With it true, each exchange opens its own, giving 2.
      const std::optional<HttpLimits> limits = HttpLimits{.own_connection = c.own_connection};
      EXPECT_EQ(block_on(exchange_text(&HttpClient::shared(), keeping.url("/"), limits)), "ok");
    }
    EXPECT_EQ(keeping.connections(), c.connections) << "own connection: " << c.own_connection;
  }
}

TEST_F(RequestTest, ConnectionFailuresCarryTheClientText) {
  // A port nothing listens on: the server's own port after it is gone.
  std::string url;
  {
    // Once the block ends, the listener is closed, so the URL names a port with no listener from
    // this test.
    LoopbackHttpServer gone([](const ReceivedRequest&) { return CannedResponse{}; });
    url = gone.url("/");
  }
  // 37 characters cover "error: " (7), "Internal error: " (16) and "Failed to conn" (14).
  EXPECT_EQ(text_of(get(url)).substr(0, 37), "error: Internal error: Failed to conn");
}

// The pool has a single worker, so the quick task can run only if the slow task's waiting request
// has given that worker up.
TEST_F(RequestTest, AWaitingRequestHoldsNoWorker) {
  // One worker: while the first task waits for the slow answer, the second runs and finishes.
  Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  std::atomic<bool> slow_done{false};
  auto slow_task = [&]() -> Task<Result<std::vector<uint8_t>>> {
    Request request{.url = server.url("/pause")};
    Result<std::vector<uint8_t>> body = co_await get_bytes(std::move(request));
    slow_done = true;
    co_return body;
  };
  auto quick_task = [&]() -> Task<Result<bool>> { co_return slow_done.load(); };
  auto slow = spawn(**pool, slow_task());
  ASSERT_TRUE(slow);
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto quick = spawn(**pool, quick_task());
  ASSERT_TRUE(quick);
  auto join_quick = [](JoinHandle<Result<bool>> h) -> Task<Result<bool>> {
    co_return co_await std::move(h);
  };
  auto join_slow =
      [](JoinHandle<Result<std::vector<uint8_t>>> h) -> Task<Result<std::vector<uint8_t>>> {
    co_return co_await std::move(h);
  };
  // The slow task has not finished by now: the server records a request before its 300 ms stall,
  // and the quick task was spawned only once that request showed up.
  Result<bool> slow_was_done = block_on(join_quick(std::move(*quick)));
  ASSERT_TRUE(slow_was_done);
  EXPECT_FALSE(*slow_was_done);
  // The waiting request still finishes with its body afterwards.
  EXPECT_EQ(text_of(block_on(join_slow(std::move(*slow)))), "late");
}

// A general form of the join lambdas: it awaits a handle inside a Task so block_on can wait for
// it.
template <class T>
Task<Awaited<T>> joined(JoinHandle<T> handle) {
  co_return co_await std::move(handle);
}

// On Linux, /proc/self/task has one entry per thread of the process.
size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// The sleep starts the runtime's I/O thread first, so the baseline already counts it along with
// the server's thread.
TEST_F(RequestTest, ClientsRunOnTheRuntimeWithNoThreadOfTheirOwn) {
  // The runtime's I/O thread runs already (a sleep starts it), and so does the server's.
  ASSERT_TRUE(block_on(sleep_for(std::chrono::milliseconds(1))));
  const size_t before = thread_count();
  {
    HttpClient client;
    EXPECT_EQ(text_of(get(server.url("/cat"), client)), "meow");
    EXPECT_EQ(text_of(get(server.url("/brief"))), "soon");
    // Neither a fresh client nor the shared one has added a thread while it works.
    EXPECT_EQ(thread_count(), before);
  }
  // Destroying the client leaves the thread count where it was.
  EXPECT_EQ(thread_count(), before);
}

TEST_F(RequestTest, MoreWaitingRequestsThanWorkersAllComplete) {
  Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  HttpClient own;
  std::vector<JoinHandle<Result<std::string>>> handles;
  // Twelve exchanges on two workers, with odd i using the local client and even i the shared one.
  // Each waits about 30 ms for "/brief", so they can finish only if waiting frees the workers.
  for (int i = 0; i < 12; ++i) {
    HttpClient* client = i % 2 ? &own : &HttpClient::shared();
    auto handle = spawn(**pool, exchange_text(client, server.url("/brief"), std::nullopt));
    ASSERT_TRUE(handle);
    handles.push_back(std::move(*handle));
  }
  for (auto& handle : handles) EXPECT_EQ(block_on(joined(std::move(handle))), "soon");
  EXPECT_EQ(server.requests().size(), 12u);
}

TEST_F(RequestTest, AClientThatGoesFailsItsRunningExchanges) {
  // A single worker runs the exchange whose client is destroyed below.
  Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  auto client = std::make_unique<HttpClient>();
  auto slow = spawn(**pool, exchange_text(client.get(), server.url("/slow"), std::nullopt));
  ASSERT_TRUE(slow);
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  // Destroying the client while "/slow" is still inside its 3000 ms stall must fail the exchange
  // at once, not when the body arrives.
  client.reset();
  EXPECT_EQ(block_on(joined(std::move(*slow))),
            "error: Internal error: the HTTP client is shut down");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  // The shared client goes on serving.
  EXPECT_EQ(text_of(get(server.url("/cat"))), "meow");
}

}  // namespace
}  // namespace zanbrel::network
