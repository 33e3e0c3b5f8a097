#include "network/src/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "network/src/url.hpp"

namespace zanbrel::network {

struct HttpClient::Transfer {
  HttpExchange exchange;
  Done done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  size_t upload_offset = 0;
  size_t max_body = 0;
  bool too_large = false;
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};

  Transfer(HttpExchange e, Done d) : exchange(std::move(e)), done(std::move(d)) {}
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpClient::Transfer*>(user);
  const size_t n = size * count;
  if (t->response.body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->response.body.insert(t->response.body.end(), data, data + n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpClient::Transfer*>(user);
  const size_t n = size * count;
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

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpClient::Transfer*>(user);
  const std::vector<uint8_t>& body = *t->exchange.body;
  const size_t n = std::min(size * count, body.size() - t->upload_offset);
  std::memcpy(buffer, body.data() + t->upload_offset, n);
  t->upload_offset += n;
  return n;
}

void ensure_curl_initialised() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;  // a failed initialisation shows again as the failure of every transfer
}

std::string body_limit_text(size_t limit) {
  return "the response body is larger than the limit of " + std::to_string(limit) + " bytes";
}

}  // namespace

HttpClient::HttpClient(HttpLimits limits) : limits_(limits) {
  ensure_curl_initialised();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { loop(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

Task<Result<HttpResponse>> HttpClient::send(HttpExchange exchange) {
  Result<Result<HttpResponse>> outcome = co_await await_callback<Result<HttpResponse>>(
      [this, &exchange](Done done) { submit(std::move(exchange), std::move(done)); });
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  co_return std::move(*outcome);
}

void HttpClient::submit(HttpExchange exchange, Done done) {
  auto transfer = std::make_unique<Transfer>(std::move(exchange), std::move(done));
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && multi_) {
      incoming_.push_back(std::move(transfer));
      curl_multi_wakeup(static_cast<CURLM*>(multi_));
      return;
    }
  }
  transfer->done(internal_error("the HTTP client is shut down"));
}

namespace {

// Sets the easy handle up for the transfer; false when libcurl refuses an option.
bool configure(HttpClient::Transfer& t, const HttpLimits& limits) {
  CURL* e = t.easy;
  t.max_body = limits.max_body_bytes;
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
  for (const auto& [name, value] : t.exchange.headers) {
    // "Name;" is how libcurl sends a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    t.headers = curl_slist_append(t.headers, line.c_str());
  }
  // No "Expect: 100-continue" round trip before a body.
  t.headers = curl_slist_append(t.headers, "Expect:");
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
  return ok;
}

Result<HttpResponse> outcome_of(HttpClient::Transfer& t, CURLcode code) {
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return internal_error(body_limit_text(t.max_body));
  if (code != CURLE_OK) {
    const std::string text = t.error[0] ? t.error : curl_easy_strerror(code);
    return internal_error(redact_url_password(text));
  }
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
  return std::move(t.response);
}

}  // namespace

void HttpClient::loop() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
  while (true) {
    std::vector<std::unique_ptr<Transfer>> started;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      started.swap(incoming_);
    }
    for (std::unique_ptr<Transfer>& t : started) {
      t->easy = curl_easy_init();
      if (!t->easy || !configure(*t, t->exchange.limits.value_or(limits_)) ||
          curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        t->done(internal_error("the HTTP client could not start a transfer"));
        continue;
      }
      running.emplace(t->easy, std::move(t));
    }
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = running.find(message->easy_handle);
      if (found == running.end()) continue;
      std::unique_ptr<Transfer> t = std::move(found->second);
      running.erase(found);
      curl_multi_remove_handle(multi, t->easy);
      t->done(outcome_of(*t, message->data.result));
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (auto& [easy, t] : running) {
    curl_multi_remove_handle(multi, easy);
    t->done(internal_error("the HTTP client is shut down"));
  }
  std::vector<std::unique_ptr<Transfer>> unstarted;
  {
    std::lock_guard lock(mutex_);
    unstarted.swap(incoming_);
  }
  for (std::unique_ptr<Transfer>& t : unstarted)
    t->done(internal_error("the HTTP client is shut down"));
}

}  // namespace zanbrel::network
