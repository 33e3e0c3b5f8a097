#include "network/src/curl_transfer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/text_util.hpp"
#include "network/src/url.hpp"

namespace zanbrel::network::detail {

Transfer::~Transfer() {
  if (easy) curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
}

namespace {

// libcurl's callbacks run inside its C frames, which an exception must never cross: a failed
// allocation fails the transfer instead (returning less than was given aborts it).
template <class Body>
size_t guarded(Transfer& t, const char* doing, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    t.out_of_memory_while = doing;
    return 0;
  }
}

// The body's room, taken once from its Content-Length so that it never grows by copies; a
// length above the cap never gets here (CURLOPT_MAXFILESIZE_LARGE refuses it first).
void reserve_body(Transfer& t) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
  if (length <= 0) return;
  t.response.body.reserve(std::min(static_cast<size_t>(length), t.limits.max_body_bytes));
}

size_t append_body(Transfer& t, const char* data, size_t n) {
  std::vector<uint8_t>& body = t.response.body;
  if (body.size() + n > t.limits.max_body_bytes) {
    t.too_large = true;
    return 0;  // aborts the transfer
  }
  if (body.capacity() == 0) reserve_body(t);
  body.insert(body.end(), data, data + n);
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(*t, "receiving the body", [&] { return append_body(*t, data, size * count); });
}

size_t read_header(Transfer* t, char* data, size_t n) {
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer (after an interim 1xx): only the final one's headers count.
    t->response.location.reset();
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == line.npos || t->response.location) return n;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (name != "location") return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
    value.remove_suffix(1);
  t->response.location = std::string(value);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(*t, "reading the answer's headers",
                 [&] { return read_header(t, data, size * count); });
}

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::vector<uint8_t>& body = *t->exchange.body;
  const size_t n = std::min(size * count, body.size() - t->upload_offset);
  std::memcpy(buffer, body.data() + t->upload_offset, n);
  t->upload_offset += n;
  return n;
}

// Which of `limits`' time limits ended a transfer that libcurl reports as timed out (it says
// the same for all three), from whether it got connected and how long it ran (`elapsed`, taken
// when it ended): the connect one while the connection was still being made, unless the
// whole-exchange one is shorter; the whole-exchange one once `elapsed` reached it, or when a
// stall could not have fired yet; else the stall limit. The failure's kind, and the limit's
// figure in its time_limit.
HttpFailure timed_out_failure(const HttpLimits& limits, bool connected,
                              std::chrono::milliseconds elapsed, std::string text) {
  const std::chrono::milliseconds whole = limits.total_timeout;
  const bool has_whole = whole.count() > 0;
  if (!connected && !(has_whole && whole < limits.connect_timeout))
    return HttpFailure{HttpFailureKind::ConnectTimedOut, std::move(text), limits.connect_timeout};
  // A stall takes the stall time of slowness after connecting.
  const bool could_stall = connected && limits.low_speed_bytes_per_second > 0 &&
                           limits.low_speed_time.count() > 0 && elapsed >= limits.low_speed_time;
  if (has_whole && (elapsed >= whole || !could_stall))
    return HttpFailure{HttpFailureKind::TimedOut, std::move(text), whole};
  return HttpFailure{HttpFailureKind::Stalled, std::move(text), limits.low_speed_time};
}

// The proxies libcurl may take from the environment. Some of its errors repeat one as given,
// password and all.
constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// libcurl's text on a failed transfer as the failure shows it: the passwords of the URL and of
// the proxies hidden, then escaped and cut like any text from outside (it repeats the URL's host
// and the proxies as given).
std::string client_text_shown(const Transfer& t, const char* text) {
  std::vector<std::string> proxies;
  for (const char* name : kProxyVariables)
    if (const char* proxy = std::getenv(name); proxy && *proxy) proxies.emplace_back(proxy);
  return library_text_shown(text, t.exchange.url, proxies);
}

std::string body_limit_text(size_t limit) {
  return "the response body is larger than the limit of " + std::to_string(limit) + " bytes";
}

}  // namespace

void ensure_curl_initialised() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;  // a failed initialisation shows again as the failure of every transfer
}

// The exchange's headers as libcurl takes them; false when an append fails (it then leaves the
// list as it was, which the transfer frees).
bool append_headers(Transfer& t) {
  auto append = [&t](const char* line) {
    curl_slist* longer = curl_slist_append(t.headers, line);
    if (longer) t.headers = longer;
    return longer != nullptr;
  };
  for (const auto& [name, value] : t.exchange.headers) {
    // "Name;" is how libcurl sends a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append(line.c_str())) return false;
  }
  // No "Expect: 100-continue" round trip before a body.
  return append("Expect:");
}

std::expected<void, std::string> set_up(Transfer& t) {
  const std::string refused = "the HTTP client could not start a transfer";
  t.easy = curl_easy_init();
  if (!t.easy) return std::unexpected(refused);
  CURL* e = t.easy;
  const HttpLimits& limits = t.limits;
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, t.exchange.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, &t));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(limits.connect_timeout.count())));
  set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second));
  set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(limits.low_speed_time.count())));
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count())));
  const long own = limits.own_connection ? 1L : 0L;
  set(curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, own));
  set(curl_easy_setopt(e, CURLOPT_FORBID_REUSE, own));
  set(curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(limits.max_body_bytes)));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
  // A line break in a header would let it add headers, or a body, of its own.
  for (const auto& [name, value] : t.exchange.headers)
    if (std::optional<std::string> refusal = header_refusal(name, value))
      return std::unexpected(std::move(*refusal));
  if (!append_headers(t))
    return std::unexpected("the HTTP client ran out of memory while adding the headers of " +
                           url_shown(t.exchange.url));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers));
  const std::vector<uint8_t>* body = t.exchange.body ? &*t.exchange.body : nullptr;
  switch (t.exchange.method) {
    case HttpMethod::Get:
      set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
      break;
    case HttpMethod::Put:
      // A PUT always sends a body, an empty one when none was given.
      if (!body) body = &t.exchange.body.emplace();
      set(curl_easy_setopt(e, CURLOPT_UPLOAD, 1L));
      set(curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_upload));
      set(curl_easy_setopt(e, CURLOPT_READDATA, &t));
      set(curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body->size())));
      break;
    case HttpMethod::Post:
      set(curl_easy_setopt(e, CURLOPT_POST, 1L));
      set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(body ? body->size() : 0)));
      set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, body ? body->data() : nullptr));
      break;
  }
  if (!ok) return std::unexpected(refused);
  return {};
}

HttpOutcome outcome_of(Transfer& t, CURLcode code) {
  if (t.out_of_memory_while)
    return std::unexpected(HttpFailure{
        HttpFailureKind::Client, std::string("the HTTP client ran out of memory while ") +
                                     t.out_of_memory_while + " of " + url_shown(t.exchange.url)});
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(
        HttpFailure{HttpFailureKind::Transport, body_limit_text(t.limits.max_body_bytes)});
  if (code != CURLE_OK) {
    std::string text = client_text_shown(t, t.error[0] ? t.error : curl_easy_strerror(code));
    if (code != CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(HttpFailure{HttpFailureKind::Transport, std::move(text)});
    // Past the connection steps (TCP, TLS) once the transfer itself began.
    curl_off_t pretransfer_us = 0, total_us = 0;
    curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
    curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total_us);
    return std::unexpected(timed_out_failure(
        t.limits, pretransfer_us > 0, std::chrono::milliseconds(total_us / 1000), std::move(text)));
  }
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
  return std::move(t.response);
}

HttpOutcome client_failure(std::string text) {
  return std::unexpected(HttpFailure{HttpFailureKind::Client, std::move(text)});
}

}  // namespace zanbrel::network::detail
