/*
 * Manages a local inference server process and talks to it over HTTP on 127.0.0.1. The port comes
 * from the environment on each call. ensure_running checks /health, then rechecks under the gate_
 * semaphore before start_locked runs. start_locked spawns a child from plan() unless one of ours
 * is alive on that port, and polls /health until the server answers or ready_within runs out.
 * running_ records the child and its port, and starts_ counts spawns. post_json sends JSON under
 * request_timeout and maps a request that got no answer to Timeout, IoFailed or
 * InternalUnexpected.
 */
#include "inference/src/inference_server.hpp"

#include <cstdio>

#include "inference/src/server_process.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/sleep.hpp"
#include "kit/src/text_util.hpp"
#include "network/src/http_client.hpp"

namespace zanbrel::inference {

namespace {

network::HttpLimits limits_with_timeout(std::chrono::milliseconds total) {
  network::HttpLimits limits;
  // A single figure bounds both the connection attempt and the whole exchange.
  limits.connect_timeout = total;
  // A server may think for the whole time-out before it sends a byte.
  limits.low_speed_bytes_per_second = 0;
  limits.total_timeout = total;
  // Every health check and request opens its own connection: none is kept between calls.
  limits.own_connection = true;
  return limits;
}

std::string url(uint16_t port, const std::string& target) {
  // Only the loopback address is ever contacted.
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

// A request that got no answer: a time-out with the figure of the limit that fired (connect,
// stall or whole request), the connection's failure, or the client's own.
Error exchange_failure(network::HttpFailure failure) {
  switch (failure.kind) {
    case network::HttpFailureKind::ConnectTimedOut:
    case network::HttpFailureKind::Stalled:
    case network::HttpFailureKind::TimedOut:
      // The limit is given in seconds as a fraction, so a 2500 ms limit becomes 2.5.
      return errors::Timeout{std::chrono::duration<double>(failure.time_limit).count()};
    case network::HttpFailureKind::Transport:
      return errors::IoFailed{std::move(failure.text)};
    // A failure inside the HTTP client itself falls through to InternalUnexpected below.
    case network::HttpFailureKind::Client:
      break;
  }
  return errors::InternalUnexpected{std::move(failure.text)};
}

std::string seconds_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  // For example, 180000 ms gives "180s" and 2500 ms gives "2500ms".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

}  // namespace

struct InferenceServer::Running {
  std::shared_ptr<ServerProcess> process;
  uint16_t port = 0;
};

InferenceServer::InferenceServer(ServerKind kind) : kind_(std::move(kind)) {}

InferenceServer::~InferenceServer() = default;

uint16_t InferenceServer::port() const {
  // This is read on every call, so a changed variable points the next health check, spawn and
  // request at the new port.
  return port_from_env(kind_.port_variable, kind_.default_port);
}

Result<LaunchPlan> InferenceServer::plan() const {
  Result<std::string> interpreter = kind_.interpreter();
  if (!interpreter) return std::unexpected(std::move(interpreter).error());
  LaunchPlan plan;
  plan.interpreter = std::move(*interpreter);
  plan.port = port();
  // The device defaults to "cuda:0" when the variable is unset.
  plan.device = env_text(kind_.device_variable).value_or("cuda:0");
  std::optional<std::string> source = inference_src();
  // A missing module source is reported as a settings problem, not as a failure of the server.
  if (!source)
    return user_input_failure(std::string(
        "SAM3 inference source not found. Set ZANBREL_SAM3_INFERENCE_SRC env var or check out "
        "py/inference/src"));
  plan.python_path = std::move(*source);
  // For the background-removal kind this gives, for example: -m inference.background_server --port
  // 18492 --device cuda:0, then --max-side N when that is set.
  plan.arguments = {"-m",       kind_.module, "--port", std::to_string(plan.port),
                    "--device", plan.device};
  if (kind_.extra_arguments)
    for (std::string& extra : kind_.extra_arguments()) plan.arguments.push_back(std::move(extra));
  return plan;
}

Task<bool> InferenceServer::health_check_ok() {
  network::HttpExchange exchange;
  exchange.method = network::HttpMethod::Get;
  exchange.url = url(port(), "/health");
  exchange.limits = limits_with_timeout(kind_.health_timeout);
  Result<network::HttpOutcome> answer =
      co_await network::HttpClient::shared().attempt(std::move(exchange));
  // The server counts as healthy only when a response arrived with a 2xx status; a client error, a
  // transport failure or any other status all count as unhealthy.
  co_return answer&&* answer && (*answer)->status >= 200 && (*answer)->status <= 299;
}

bool InferenceServer::child_running(uint16_t port) const {
  // A child started for an older port, or one that has exited, does not count, and a new one is
  // spawned.
  return running_ && running_->port == port && !running_->process->exited();
}

int InferenceServer::starts() const { return starts_.load(); }

Task<Result<void>> InferenceServer::ensure_running() {
  // A healthy server skips the gate entirely.
  if ((co_await health_check_ok()).value_or(false)) co_return Result<void>{};
  // The permit is held until this coroutine returns, so only one caller at a time can spawn.
  SemaphorePermit permit = co_await gate_.acquire();
  // Someone may have started it while this caller queued.
  if ((co_await health_check_ok()).value_or(false)) co_return Result<void>{};
  Result<void> started = co_await start_locked();
  co_return std::move(started);
}

Task<Result<void>> InferenceServer::start_locked() {
  // A child of ours that is alive is not respawned; the loop below only waits for it.
  if (!child_running(port())) {
    Result<LaunchPlan> launch = plan();
    if (!launch) co_return std::unexpected(std::move(launch).error());
    // The device comes from the environment: shown inert, like any text from outside.
    std::fprintf(stderr, "%s server not running; starting on port %u with device=%s...\n",
                 kind_.title.c_str(), static_cast<unsigned>(launch->port),
                 outside_text_shown(launch->device).c_str());
    Result<std::shared_ptr<ServerProcess>> process = start_server_process(*launch);
    if (!process)
      co_return with_context("Failed to spawn " + kind_.spawn_name + " server: ",
                             std::move(process).error());
    // The previous Running record, if any, is replaced.
    running_ = std::make_shared<Running>(Running{std::move(*process), launch->port});
    ++starts_;
  }
  // A server of ours that is still starting (or busy) is waited for, never doubled.
  const auto deadline = std::chrono::steady_clock::now() + kind_.ready_within;
  for (;;) {
    // The server's failure rather than a bare time-out: the text says which server and what for.
    if (std::chrono::steady_clock::now() >= deadline)
      co_return fail(errors::RemoteExecutionFailure{kind_.title +
                                                    " server failed to become ready within " +
                                                    seconds_text(kind_.ready_within)});
    Result<void> slept = co_await sleep_for(kind_.poll_every);
    // A failed sleep ends the wait with its own error.
    if (!slept) co_return std::unexpected(std::move(slept).error());
    if ((co_await health_check_ok()).value_or(false)) break;
  }
  std::fprintf(stderr, "%s server ready.\n", kind_.title.c_str());
  co_return Result<void>{};
}

Task<Result<ServerReply>> InferenceServer::post_json(std::string target, std::string body) {
  network::HttpExchange exchange;
  exchange.method = network::HttpMethod::Post;
  exchange.url = url(port(), target);
  exchange.headers = {{"Content-Type", "application/json"}};
  exchange.body = std::vector<uint8_t>(body.begin(), body.end());
  exchange.limits = limits_with_timeout(kind_.request_timeout);
  Result<network::HttpOutcome> answer =
      co_await network::HttpClient::shared().attempt(std::move(exchange));
  // The outer failure is the HTTP client's own; the inner one is an exchange that got no answer,
  // mapped below.
  if (!answer) co_return std::unexpected(std::move(answer).error());
  if (!*answer) co_return std::unexpected(exchange_failure(std::move(answer->error())));
  const network::HttpResponse& response = **answer;
  // Every status is returned as it came, including failures; the callers classify it.
  co_return ServerReply{response.status, std::string(response.body.begin(), response.body.end())};
}

}  // namespace zanbrel::inference
