// The most texture memory a render holds at once, worked out by hand for small plans: results held
// until their last reader, what went kept until a submission (at most fifteen steps back, results
// up to the released-bytes threshold), scratch textures, kept results and nested renders.
#include "image_recipe/src/image_recipe/texture_peak.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zanbrel {
namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// `length` steps of `output` (and `scratch`) bytes, each reading the one before.
std::vector<PlannedTextures> chain(size_t length, uint64_t output, uint64_t scratch = 0) {
  std::vector<PlannedTextures> steps(length);
  for (size_t step = 0; step < length; ++step) {
    steps[step].output_bytes = output;
    steps[step].scratch_bytes = scratch;
    if (step > 0) steps[step].reads = {step - 1};
  }
  return steps;
}

// A chain of 30 steps of 1 KiB whose first result, of 8 KiB, the last step reads as well.
std::vector<PlannedTextures> source_read_first_and_last() {
  std::vector<PlannedTextures> steps = chain(30, KiB);
  steps.front().output_bytes = 8 * KiB;
  steps.back().reads.push_back(0);
  return steps;
}

// `inputs` results of 1 KiB that one last step reads together.
std::vector<PlannedTextures> wide(size_t inputs) {
  std::vector<PlannedTextures> steps(inputs + 1);
  for (size_t step = 0; step <= inputs; ++step) steps[step].output_bytes = KiB;
  for (size_t step = 0; step < inputs; ++step) steps.back().reads.push_back(step);
  return steps;
}

TEST(PeakTextureBytes, FollowsTheReleaseSchedule) {
  struct Case {
    const char* name;
    std::vector<PlannedTextures> steps;
    uint64_t final_bytes;
    bool submits_early;
    uint64_t peak;
  };
  const Case cases[] = {
      // Nothing that went is submitted before the end: every result and the untiled copy.
      {"a short chain", chain(4, KiB), KiB, true, 5 * KiB},
      // From step 16 on: the input and output, and the fifteen results that went after the
      // fifteen steps before.
      {"a long chain", chain(40, KiB), KiB, true, 17 * KiB},
      // The source is held to step 29 beside the input, output and fifteen waiting results.
      {"a result read first and last", source_read_first_and_last(), KiB, true, 25 * KiB},
      // At the last step: the forty inputs and the output; at the end, the forty inputs wait.
      {"one step reading forty results", wide(40), KiB, true, 42 * KiB},
      // Waiting results stop at 64 MiB: two results held and 64 MiB waiting, at the third step and
      // at the end (the kept result, its untiled copy and 64 MiB of the four that went).
      {"large results", chain(5, 100 * MiB), 100 * MiB, true, 264 * MiB},
      // Scratch textures are not held to that threshold. The third step: two results held, its
      // own scratch, 64 MiB of the first result, both earlier scratch textures.
      {"large scratch textures", chain(3, 100 * MiB, 100 * MiB), 100 * MiB, true, 564 * MiB},
      // From step 16 on: input, output, own scratch (2 KiB), fifteen results and fifteen scratch.
      {"a long chain with scratch", chain(20, KiB, 2 * KiB), KiB, true, 49 * KiB},
      // Inside another's pass nothing is submitted before the outer pass: all of it to the end.
      {"a nested long chain", chain(40, KiB), KiB, false, 41 * KiB},
      {"a nested chain with scratch", chain(20, KiB, 2 * KiB), KiB, false, 61 * KiB},
      {"nothing planned", {}, 4 * KiB, true, 4 * KiB},
      {"past 64 bits", chain(2, UINT64_MAX - 1), 8, true, UINT64_MAX},
      {"nested past 64 bits", chain(2, UINT64_MAX - 1), 8, false, UINT64_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(peak_texture_bytes(c.steps, c.final_bytes, c.submits_early), c.peak) << c.name;
}

// What a recipe executed inside a step's pass is counted beside: the figure of that step.
TEST(HeldTextureBytes, GivesEveryStepsFigureAndTheEnd) {
  // Step 1 holds its input and output; step 2 also the first result, which waits for a
  // submission; at the end the last result, its copy and both that went.
  EXPECT_EQ(held_texture_bytes(chain(3, KiB), KiB, true),
            (std::vector<uint64_t>{KiB, 2 * KiB, 3 * KiB, 4 * KiB}));
  // Nested, scratch is held to the end as well.
  EXPECT_EQ(held_texture_bytes(chain(2, KiB, 2 * KiB), KiB, false),
            (std::vector<uint64_t>{3 * KiB, 6 * KiB, 7 * KiB}));
  EXPECT_EQ(held_texture_bytes({}, KiB, true), (std::vector<uint64_t>{KiB}));
}

}  // namespace
}  // namespace zanbrel
