// Outside tools of work that was given up. When the execution that started a tool is cancelled
// (Ctrl-C in Python), the tool is ended at once, with everything it started, as its deadline
// would end it. A tool may catch SIGINT to finish its own work first, but nobody would read what
// it finishes, so it is not waited for.
//
//   ChildProcess encoder = ...;
//   StopWhenCancelled stop_encoder(encoder, context.cancellation());  // after the child: it
//                                                                      // goes first
//
// run_process() does the same for a run given RunLimits::cancel.
//
// A cancelled tool's status says timed_out; the caller tells it apart by asking the token.
#pragma once

#include <stop_token>

#include "kit/src/runtime/child_process.hpp"

namespace zanbrel {

class StopWhenCancelled {
 public:
  // Stops `child` once `cancel` is requested (at once when it already is); a token without a
  // source never is. `child` must outlive this and stay where it is. Set no later deadline on
  // the child afterwards: it would put off the stop.
  StopWhenCancelled(ChildProcess& child, std::stop_token cancel);
  StopWhenCancelled(const StopWhenCancelled&) = delete;
  StopWhenCancelled& operator=(const StopWhenCancelled&) = delete;

 private:
  struct Stop {
    ChildProcess* child;
    void operator()() const;
  };
  // Its destructor waits for a stop running on another thread, so the child is never stopped
  // after it is gone.
  std::stop_callback<Stop> callback_;
};

}  // namespace zanbrel
