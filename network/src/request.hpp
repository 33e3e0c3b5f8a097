// One HTTP request as the URL nodes make it: GET of a URL (one 301 followed) or PUT of bytes,
// through the HTTP client, with the failures the nodes report.
//
// Only http and https URLs are requested, also as the target of the one redirect; any other
// scheme fails with InternalUnexpected before anything is sent. URLs shown in error texts carry
// "***" in place of a user-info password.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"
#include "network/src/http_client.hpp"

namespace zanbrel::network {

enum class RequestMethod : uint8_t { Get = 0, Put = 1, Post = 2 };

struct Request {
  std::string url;  // as the caller gave it
  RequestMethod method = RequestMethod::Get;
  std::map<std::string, std::string> headers{};
  std::map<std::string, std::string> query{};  // appended to the URL's query
  std::optional<std::vector<uint8_t>> body{};

  // The URL to request: the caller's URL parsed, with the query pairs appended to its query (an
  // empty one when it had none, so the text ends in "?"). StringIsNotURL when it does not parse,
  // InvalidInput "the URL holds a NUL byte" when it holds one.
  Result<std::string> validated_url() const;
};

// Sends the request and returns the body, nothing when it is empty. A header the client cannot
// send as given (header_refusal) is InvalidInput, and nothing is sent. Only a 301 answer to a GET
// with an absolute Location is followed, once; a final status outside 200..299 is
// NetworkRequestFailed with the caller's URL; a Location that is not an absolute URL is
// InvalidURL; transport failures and the client's limits are InternalUnexpected.
Task<Result<std::optional<std::vector<uint8_t>>>> perform(
    Request request, HttpClient& client = HttpClient::shared());

// perform for GET requests, an empty vector for an empty body. Any other method fails at once
// with InternalUnexpected "get_bytes only supports GET requests".
Task<Result<std::vector<uint8_t>>> get_bytes(Request request,
                                             HttpClient& client = HttpClient::shared());

// PUT of the bytes with one Content-Type header; the answer's body is discarded.
Task<Result<void>> upload_byte_list(std::vector<uint8_t> bytes, std::string url,
                                    std::string content_type,
                                    HttpClient& client = HttpClient::shared());

}  // namespace zanbrel::network
