// The most GPU memory a render's textures take at once, worked out from its plan before anything
// is recorded, so that a render larger than the GPU memory budget is refused up front.
//
// A render does not hold every texture it makes to its end: a result goes once the last step
// reading it has run, and what goes waits with the render context until its next submission
// (see RenderContext::finish_step). So the figure follows that schedule step by step, and takes
// the largest sum it meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zanbrel {

// What one planned step allocates, and which results it reads; steps are listed in the order
// they run.
struct PlannedTextures {
  uint64_t output_bytes = 0;   // the step's result
  uint64_t scratch_bytes = 0;  // its passes' other textures (intermediate, multisampled target)
  std::vector<size_t> reads;   // the earlier steps whose results this step reads
};

// The bytes held during each of `steps` and then at the end, when `final_bytes` more are made
// beside the results still held (the result's untiled copy): `steps.size() + 1` figures, each
// saturating at UINT64_MAX. A result is held from its step until the last step reading it, or to
// the end when nobody reads it (as the render's own result, the last step, is never read); the
// scratch textures for the step alone. `submits_early` says whether the render submits as it
// goes (an outermost execution): if it does, what went waits for the next submission, which
// comes at most a fixed number of steps later, and sooner once enough released bytes wait; if it
// does not, everything is held to the end.
std::vector<uint64_t> held_texture_bytes(std::span<const PlannedTextures> steps,
                                         uint64_t final_bytes, bool submits_early);

// The largest of those figures: the most held at once.
uint64_t peak_texture_bytes(std::span<const PlannedTextures> steps, uint64_t final_bytes,
                            bool submits_early);

}  // namespace zanbrel
