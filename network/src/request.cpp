/*
 * Turns a Request into at most two exchanges on an HttpClient. The URL is checked for NUL bytes,
 * parsed, given the query pairs and limited to http and https, and every header is checked before
 * anything is sent. A GET answered by 301 with a Location is sent once more to that address, with
 * the same headers and no body. Any status outside 200–299 becomes NetworkRequestFailed. get_bytes
 * and upload_byte_list only wrap perform.
 */
#include "network/src/request.hpp"

#include <utility>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/text_util.hpp"
#include "network/src/url.hpp"

namespace zanbrel::network {

namespace {

// Get breaks out to the shared return, which also catches any value outside the three cases.
HttpMethod client_method(RequestMethod method) {
  switch (method) {
    case RequestMethod::Put:
      return HttpMethod::Put;
    case RequestMethod::Post:
      return HttpMethod::Post;
    case RequestMethod::Get:
      break;
  }
  return HttpMethod::Get;
}

// Other schemes are refused rather than handed to the client: the caller asked for an HTTP
// request, and a redirect must not turn it into a read of some other kind.
Result<void> check_scheme(const Url& url) {
  if (url.scheme == "http" || url.scheme == "https") return {};
  return internal_error("unsupported URL scheme \"" + outside_text_shown(url.scheme) +
                        "\": only http and https URLs are requested");
}

}  // namespace

Result<std::string> Request::validated_url() const {
  // Checked before parsing, because parsing drops leading and trailing controls and
  // percent-encodes the rest, so a NUL would no longer show.
  ZB_TRY_VOID(refuse_nul(url, "the URL"));
  std::optional<Url> parsed = parse_url(url);
  if (!parsed) return fail(errors::StringIsNotURL{});
  // The pairs are added in the Request's order after any query the URL already holds.
  parsed->append_query_pairs({query.begin(), query.end()});
  return parsed->serialize();
}

Task<Result<std::optional<std::vector<uint8_t>>>> perform(Request request, HttpClient& client) {
  Result<std::string> target = request.validated_url();
  if (!target) co_return std::unexpected(std::move(target).error());
  // Checked on the URL as serialized, query included, which is the text the client is given.
  if (Result<void> scheme = check_scheme(*parse_url(*target)); !scheme)
    co_return std::unexpected(std::move(scheme).error());
  for (const auto& [name, value] : request.headers)
    if (std::optional<std::string> refusal = header_refusal(name, value))
      co_return invalid_input(std::move(*refusal));
  const std::vector<std::pair<std::string, std::string>> headers(request.headers.begin(),
                                                                 request.headers.end());
  // The exchanges are named before they are awaited: GCC 12 can destroy a temporary of a
  // co_await operand twice.
  HttpExchange first{client_method(request.method), std::move(*target), headers,
                     std::move(request.body), std::nullopt};
  Result<HttpResponse> response = co_await client.send(std::move(first));
  if (!response) co_return std::unexpected(std::move(response).error());

  // Only one redirect is followed, and only a 301 after a GET. A 302, or a 301 with no Location,
  // falls through to the status check, so a 302 fails with status 302.
  if (request.method == RequestMethod::Get && response->status == 301 && response->location) {
    std::optional<Url> next = parse_url(*response->location);
    if (!next) co_return fail(errors::InvalidURL{});
    if (Result<void> scheme = check_scheme(*next); !scheme)
      co_return std::unexpected(std::move(scheme).error());
    HttpExchange second{HttpMethod::Get, next->serialize(), headers, std::nullopt, std::nullopt};
    response = co_await client.send(std::move(second));
    if (!response) co_return std::unexpected(std::move(response).error());
  }

  if (response->status < 200 || response->status > 299)
    co_return fail(errors::NetworkRequestFailed{url_shown(request.url),
                                                static_cast<uint16_t>(response->status)});
  // An empty body yields nullopt; get_bytes turns it back into an empty vector.
  if (response->body.empty()) co_return std::nullopt;
  co_return std::move(response->body);
}

Task<Result<std::vector<uint8_t>>> get_bytes(Request request, HttpClient& client) {
  if (request.method != RequestMethod::Get)
    co_return internal_error("get_bytes only supports GET requests");
  Result<std::optional<std::vector<uint8_t>>> body = co_await perform(std::move(request), client);
  if (!body) co_return std::unexpected(std::move(body).error());
  co_return body->value_or(std::vector<uint8_t>{});
}

Task<Result<void>> upload_byte_list(std::vector<uint8_t> bytes, std::string url,
                                    std::string content_type, HttpClient& client) {
  // An empty content type is still sent, as "Content-Type;", the way append_headers writes an
  // empty value.
  Request request{std::move(url),
                  RequestMethod::Put,
                  {{"Content-Type", std::move(content_type)}},
                  {},
                  std::move(bytes)};
  Result<std::optional<std::vector<uint8_t>>> body = co_await perform(std::move(request), client);
  if (!body) co_return std::unexpected(std::move(body).error());
  // Any response body is dropped; only the status decides success.
  co_return Result<void>{};
}

}  // namespace zanbrel::network
