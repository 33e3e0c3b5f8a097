// Tools of a cancelled execution: ended at once with what they started; tools of work nobody
// cancels run to their end.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "kit/src/runtime/runtime.hpp"
#include "kit/src/runtime/tool_cancel.hpp"
#include "test_support/cpu/process_gone.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Works for 30 s through a child of its own, which keeps the error output open; the child's pid
// is the error output.
ProcessOptions works_through_a_child() {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 30 & echo $! >&2; wait; echo finished"};
  return options;
}

TEST(ToolCancel, ACancelledRunEndsAtOnceWithWhatItStarted) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> cancel_after;  // nullopt: before the start
  };
  for (const Case c :
       {Case{"cancelled before it starts", std::nullopt}, Case{"cancelled while it runs", 300ms}}) {
    SCOPED_TRACE(c.name);
    std::stop_source cancel;
    if (!c.cancel_after) cancel.request_stop();
    std::jthread canceller([&] {
      if (!c.cancel_after) return;
      std::this_thread::sleep_for(*c.cancel_after);
      cancel.request_stop();
    });
    RunLimits limits;
    limits.time_limit = std::nullopt;
    limits.stall_limit = 60s;
    const auto start = Clock::now();
    limits.cancel = cancel.get_token();
    auto output = block_on(run_process(works_through_a_child(), {}, limits));
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(output->status.success());
    EXPECT_EQ(std::string(output->out.bytes.begin(), output->out.bytes.end()), "");
    const std::string left(output->err.bytes.begin(), output->err.bytes.end());
    if (c.cancel_after) {
      EXPECT_FALSE(left.empty());
    }
    if (!left.empty()) {
      EXPECT_TRUE(gone_within(std::stoi(left), 5s)) << left;
    }
  }
}

TEST(ToolCancel, ARunNobodyCancelsGoesToItsEnd) {
  std::stop_source cancel;
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 0.3; echo finished"};
  // A token without a source, and one whose source is never requested.
  for (std::stop_token token : {std::stop_token(), cancel.get_token()}) {
    RunLimits limits;
    limits.cancel = token;
    auto output = block_on(run_process(options, {}, limits));
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_TRUE(output->status.success()) << output->status.describe();
    EXPECT_EQ(std::string(output->out.bytes.begin(), output->out.bytes.end()), "finished\n");
  }
}

}  // namespace
}  // namespace zanbrel
