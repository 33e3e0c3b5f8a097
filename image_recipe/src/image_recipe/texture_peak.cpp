// Following a render's release schedule step by step.
//
// During step i (counting from 0) of a render that submits early, the render holds:
// - every result from its own step up to and including the step of its last reader (to the end
//   when it is unread, as the render's result is), and step i's scratch textures;
// - what went since the last submission, which the render context keeps until that work is
//   submitted. It submits at the latest once early_submission::kSteps steps were recorded since
//   the last submission, so during step i that is at most what went after the kSteps - 1 steps
//   before it; and it submits as soon as the released results reach
//   early_submission::kReleasedBytes, so the results among them take less than that. Scratch
//   textures do not count towards that threshold and are bounded by the step window alone.
// Nothing is added for work in flight. A submission is not waited for: what it let go returns to
// the texture pool at once, and the next passes take their textures from there again, which is
// safe because the queue runs submissions in order. So the GPU still running earlier work holds
// no texture beside those counted here, and what the pool keeps free is bounded by its own
// budget, not by this render.
#include "image_recipe/src/image_recipe/texture_peak.hpp"

#include <algorithm>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "kit/src/int128.hpp"

namespace zanbrel {

namespace {

// Steps before the current one whose releases may still wait for a submission.
constexpr size_t kWaitingSteps = early_submission::kSteps - 1;

uint64_t saturated(u128 bytes) { return bytes > UINT64_MAX ? UINT64_MAX : uint64_t(bytes); }

// Per step, the step after which its result goes: its last reader, or `steps.size()` (held to
// the end) when it is unread.
std::vector<size_t> release_steps(std::span<const PlannedTextures> steps) {
  std::vector<size_t> last(steps.size(), steps.size());
  // Steps run in order, so the last step met reading a result is its last reader.
  for (size_t step = 0; step < steps.size(); ++step)
    for (size_t input : steps[step].reads)
      if (input < step) last[input] = step;
  return last;
}

std::vector<uint64_t> everything_to_the_end(std::span<const PlannedTextures> steps,
                                            uint64_t final_bytes) {
  std::vector<uint64_t> held;
  u128 total = 0;
  for (const PlannedTextures& step : steps) {
    total += u128(step.output_bytes) + step.scratch_bytes;
    held.push_back(saturated(total));
  }
  held.push_back(saturated(total + final_bytes));
  return held;
}

}  // namespace

std::vector<uint64_t> held_texture_bytes(std::span<const PlannedTextures> steps,
                                         uint64_t final_bytes, bool submits_early) {
  if (!submits_early) return everything_to_the_end(steps, final_bytes);
  const size_t count = steps.size();
  // released[j]: the results that go after step j.
  std::vector<u128> released(count, 0);
  const std::vector<size_t> release_step = release_steps(steps);
  for (size_t step = 0; step < count; ++step)
    if (release_step[step] < count) released[release_step[step]] += steps[step].output_bytes;

  std::vector<uint64_t> figures;
  u128 held = 0;                                  // results held during the current step
  u128 waiting_results = 0, waiting_scratch = 0;  // what went after the steps of the window
  for (size_t step = 0; step <= count; ++step) {
    if (step >= 1) {
      waiting_results += released[step - 1];
      waiting_scratch += steps[step - 1].scratch_bytes;
    }
    if (step > kWaitingSteps) {
      waiting_results -= released[step - 1 - kWaitingSteps];
      waiting_scratch -= steps[step - 1 - kWaitingSteps].scratch_bytes;
    }
    const u128 waiting =
        std::min<u128>(waiting_results, early_submission::kReleasedBytes) + waiting_scratch;
    if (step == count) {
      figures.push_back(saturated(held + final_bytes + waiting));
      break;
    }
    held += steps[step].output_bytes;
    figures.push_back(saturated(held + steps[step].scratch_bytes + waiting));
    held -= released[step];
  }
  return figures;
}

uint64_t peak_texture_bytes(std::span<const PlannedTextures> steps, uint64_t final_bytes,
                            bool submits_early) {
  const std::vector<uint64_t> held = held_texture_bytes(steps, final_bytes, submits_early);
  return *std::max_element(held.begin(), held.end());
}

}  // namespace zanbrel
