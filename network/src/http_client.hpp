// The HTTP client of the URL nodes and the inference clients: libcurl's multi interface carried
// by the runtime's I/O thread (network/src/transfer_service.hpp), with no thread of its own, and
// one client (shared()) for the whole process. A task that sends a request suspends until its
// transfer ends and is then resumed on the scheduler it ran on (a pool worker for node runs), so
// a slow server never holds a worker.
//
// Every transfer runs under limits (HttpLimits): a connect time-out, an abort when the transfer
// stalls below a minimum speed, a cap on the response body and an optional time-out for the
// whole exchange. They are the client's unless the exchange brings its own, so callers with
// different needs share one client. Only http and https are spoken; redirects are never followed
// here (the request layer decides which to follow).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel::network {

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer slower than this many bytes per second for low_speed_time is aborted; this also
  // ends a request whose server accepted the connection and never answers.
  long low_speed_bytes_per_second = 1;
  std::chrono::seconds low_speed_time{kTransferStallLimit};
  size_t max_body_bytes = kMaxLoadedBytes;
  // The whole exchange, connection to last byte; zero for none.
  std::chrono::milliseconds total_timeout{0};
  // A connection of its own, closed after the exchange, for callers that must not share one.
  bool own_connection = false;
};

enum class HttpMethod { Get, Put, Post };

struct HttpExchange {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::vector<uint8_t>> body;
  // This exchange's limits in place of the client's.
  std::optional<HttpLimits> limits;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::string> location;  // the first Location header of the final answer
  std::vector<uint8_t> body;
};

// Why an exchange ended without an answer.
enum class HttpFailureKind : uint8_t {
  // No connection, TLS, a broken connection, an answer that is not HTTP, a body over the limit.
  Transport,
  // No connection (TLS included) within the connect time-out.
  ConnectTimedOut,
  // Connected, but slower than the minimum speed for the stall time.
  Stalled,
  // The whole-exchange time-out.
  TimedOut,
  // The client's own fault: a transfer it could not start, or the client went first.
  Client,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Transport;
  std::string text;  // the client's description, a URL's password hidden
  // For the three time-outs, the figure of the limit that fired; zero otherwise.
  std::chrono::milliseconds time_limit{0};
};

using HttpOutcome = std::expected<HttpResponse, HttpFailure>;

// Why a header cannot be sent as given, nothing when it can: a name that is not an HTTP token,
// or a value holding a control character other than a tab (a CR or LF would end the header's
// line, so the rest of the value would become headers, or a body, of its own). The value is
// shown escaped.
std::optional<std::string> header_refusal(std::string_view name, std::string_view value);

class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  // Fails the transfers of this client still queued or running.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process's client, started on first use, with the default limits; every caller in the
  // engine uses it.
  static HttpClient& shared();

  // The limits of exchanges that bring none.
  const HttpLimits& limits() const { return limits_; }

  // One exchange, its failure told by kind, for callers that report the kinds apart; any
  // status is a response. Awaiting it yields Result<HttpOutcome>, whose own error side only an
  // exception escaping the task would fill.
  Task<HttpOutcome> attempt(HttpExchange exchange);
  // One exchange. A failure (connection, TLS, protocol, a limit) is InternalUnexpected with the
  // client's text; any status is a response.
  Task<Result<HttpResponse>> send(HttpExchange exchange);

  using Done = Completion<HttpOutcome>;

 private:
  void start(HttpExchange exchange, Done done);

  HttpLimits limits_;
};

}  // namespace zanbrel::network
