// The one text of a tool's end, as the failure lines of every tool print it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/tool_status.hpp"

namespace zanbrel {
namespace {

using std::chrono::milliseconds;

ExitStatus exited(int code) {
  ExitStatus status;
  status.code = code;
  return status;
}

ExitStatus killed(int signal) {
  ExitStatus status;
  status.signal = signal;
  return status;
}

TEST(ToolStatusText, SaysHowTheToolEndedAndWhyItWasStopped) {
  ExitStatus dumped = killed(SIGSEGV);
  dumped.core_dumped = true;
  ExitStatus stalled = killed(SIGKILL);
  stalled.stalled = true;
  // The tool exited by itself, but a process it left held its output until the limit.
  ExitStatus left_holding = exited(0);
  left_holding.stalled = true;
  ExitStatus timed_out = killed(SIGKILL);
  timed_out.timed_out = true;
  struct Case {
    ExitStatus status;
    std::optional<milliseconds> stall_limit;
    std::string text;
  };
  const Case cases[] = {
      {exited(1), milliseconds(1000), "exit status: 1"},
      {killed(SIGTERM), milliseconds(1000), "signal: 15 (SIGTERM)"},
      {killed(99), std::nullopt, "signal: 99 (SIGUNKNOWN)"},
      {dumped, milliseconds(1000), "signal: 11 (SIGSEGV) (core dumped)"},
      {stalled, milliseconds(1500),
       "signal: 9 (SIGKILL), stopped after making no progress for 1.5 s"},
      {stalled, std::nullopt,
       "signal: 9 (SIGKILL), stopped after making no progress for its stall limit"},
      {left_holding, milliseconds(60000),
       "exit status: 0, but what it left running held its output and was stopped after making "
       "no progress for 60 s"},
      {timed_out, milliseconds(1000), "signal: 9 (SIGKILL), stopped after its time limit"},
      {ExitStatus{}, std::nullopt, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_status_text(c.status, c.stall_limit), c.text);
  // Whatever its exit code, a run that had to be stopped failed.
  EXPECT_FALSE(left_holding.success());
}

}  // namespace
}  // namespace zanbrel
