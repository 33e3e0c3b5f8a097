#include "network/src/http_client.hpp"

#include <algorithm>
#include <memory>

#include "kit/src/runtime/process_owner.hpp"
#include "kit/src/text_util.hpp"
#include "network/src/curl_transfer.hpp"
#include "network/src/transfer_service.hpp"

namespace zanbrel::network {

namespace {

// The process that loaded the client: its I/O thread runs the transfers.
const ProcessOwner loader;

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_refused_in_value(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

}  // namespace

std::optional<std::string> header_refusal(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
    return "the header name " + outside_text_quoted(name) + " is not an HTTP token";
  if (std::any_of(value.begin(), value.end(), is_refused_in_value))
    return "the " + outside_text_shown(name) + " header " + outside_text_quoted(value) +
           " holds a control character";
  return std::nullopt;
}

HttpClient::HttpClient(HttpLimits limits) : limits_(limits) { detail::ensure_curl_initialised(); }

// The shared client goes with the process, in a forked child too, which has no I/O thread to
// cancel on and may find its lock held for good: there it leaves the parent's transfers alone.
HttpClient::~HttpClient() {
  if (loader.is_current()) detail::cancel_transfers(this, "the HTTP client is shut down");
}

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

Task<HttpOutcome> HttpClient::attempt(HttpExchange exchange) {
  Result<HttpOutcome> outcome = co_await await_callback<HttpOutcome>(
      [this, &exchange](Done done) { start(std::move(exchange), std::move(done)); });
  if (!outcome) co_return detail::client_failure(outcome.error().message());
  co_return std::move(*outcome);
}

Task<Result<HttpResponse>> HttpClient::send(HttpExchange exchange) {
  Result<HttpOutcome> outcome = co_await attempt(std::move(exchange));
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  if (!*outcome) co_return internal_error(std::move(outcome->error().text));
  co_return std::move(**outcome);
}

void HttpClient::start(HttpExchange exchange, Done done) {
  const HttpLimits limits = exchange.limits.value_or(limits_);
  auto transfer =
      std::make_unique<detail::Transfer>(std::move(exchange), limits, std::move(done), this);
  if (auto ready = detail::set_up(*transfer); !ready) {
    transfer->done(detail::client_failure(std::move(ready).error()));
    return;
  }
  detail::start_transfer(std::move(transfer));
}

}  // namespace zanbrel::network
