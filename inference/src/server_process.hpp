// A started inference server process: run without a shell in a session of its own, never
// stopped by us, and reaped when it exits so that it leaves no zombie behind.
#pragma once

#include <memory>

#include "inference/src/inference_server.hpp"

namespace zanbrel::inference {

class ServerProcess {
 public:
  virtual ~ServerProcess() = default;
  // True once the process has exited (and been reaped).
  virtual bool exited() const = 0;
};

// Starts the plan's interpreter with its arguments, the host's environment with PYTHONPATH set
// to the plan's module source, the host's working directory and standard streams. A failure is
// the child-process layer's, of its kind (IoFailed with the operating system's text when the
// program cannot be started).
Result<std::shared_ptr<ServerProcess>> start_server_process(const LaunchPlan& plan);

}  // namespace zanbrel::inference
