// One kind of local inference server: its settings, its health check, starting it when nobody
// answers, and posting a request to it. The segmentation and background-removal clients are
// two kinds of it.
//
// Start-up: a health check first; when it fails, the caller queues on the kind's start gate
// (an asynchronous one-permit semaphore, so waiting callers hold no worker), checks again, and
// the first to get through starts the server, then polls its health until it answers or the
// readiness deadline passes. The others find it healthy. At most one server of a kind started
// by this process runs at a time: while one is still running (slow to answer, say), a caller
// waits for it instead of starting a second. The server runs in its own session, so a signal
// sent to the host's process group does not reach it, and it is reaped when it exits; it is
// never stopped by the client, and a later process may use it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inference/src/settings.hpp"
#include "kit/src/runtime/semaphore.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel::inference {

struct ServerKind {
  // How messages name the server ("SAM3", "Background removal").
  std::string title;
  // Start-up failure: "Failed to spawn {spawn_name} server: {}".
  std::string spawn_name;
  const char* port_variable = nullptr;
  uint16_t default_port = 0;
  const char* device_variable = nullptr;
  // The Python module the interpreter runs ("inference.sam3_server").
  std::string module;
  Result<std::string> (*interpreter)() = nullptr;
  // Arguments after "--port P --device D".
  std::vector<std::string> (*extra_arguments)() = nullptr;
  std::chrono::milliseconds ready_within{std::chrono::seconds(60)};
  std::chrono::milliseconds poll_every{500};
  std::chrono::milliseconds health_timeout{std::chrono::seconds(2)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
};

// The settings of one start, as the kind reads them from the environment.
struct LaunchPlan {
  std::string interpreter;
  std::vector<std::string> arguments;  // after the interpreter
  std::string python_path;
  uint16_t port = 0;
  std::string device;
};

struct ServerReply {
  long status = 0;
  std::string body;
};

class InferenceServer {
 public:
  explicit InferenceServer(ServerKind kind);
  ~InferenceServer();
  InferenceServer(const InferenceServer&) = delete;
  InferenceServer& operator=(const InferenceServer&) = delete;

  const ServerKind& kind() const { return kind_; }
  uint16_t port() const;
  // Interpreter, arguments, module source, port and device, or the look-up's message.
  Result<LaunchPlan> plan() const;

  // True exactly when GET /health answers 200..299 within the health time-out.
  Task<bool> health_check_ok();
  // Succeeds when a server answers, starting one if needed.
  Task<Result<void>> ensure_running();
  // POST of a JSON body to `target` on the server's port, under the request time-out. When no
  // answer came: Timeout with the figure of the limit that fired, IoFailed with the HTTP
  // client's description for the connection's failure, InternalUnexpected for the client's own.
  Task<Result<ServerReply>> post_json(std::string target, std::string body);

  // How many servers this object has started (for tests of the one-start rule).
  int starts() const;

 private:
  struct Running;

  Task<Result<void>> start_locked();
  // True while the server this object started for `port` has not exited.
  bool child_running(uint16_t port) const;

  ServerKind kind_;
  AsyncSemaphore gate_{1};
  std::shared_ptr<Running> running_;  // touched only by the holder of the gate
  std::atomic<int> starts_{0};
};

}  // namespace zanbrel::inference
