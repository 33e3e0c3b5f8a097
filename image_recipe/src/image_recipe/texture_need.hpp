// What one planned step of a render takes from the texture pool. Every operation states its own
// need beside its passes (ImageRecipeOp::texture_need), in the requests those passes make and at
// the sizes the pool gives them, so that a render's GPU memory estimate (texture_peak) counts
// what will actually be allocated and no operation can be left out of it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "gpu/src/device.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "kit/src/gpu_texture_device.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

struct TextureNeed {
  // The texture the step's readers receive, under the key the pool files it by; absent when the
  // step draws elsewhere.
  std::optional<TextureKey> result;
  // Whether the step takes its result from the pool, rather than passing on one that exists
  // already (a root's image, an input seen through another transform).
  bool result_taken = false;
  // The other textures its passes take, given back when the step ends (a multisampled target,
  // an intermediate).
  std::vector<TextureKey> scratch;

  static TextureNeed taken(TextureKey result, std::vector<TextureKey> scratch = {}) {
    return {result, true, std::move(scratch)};
  }
  static TextureNeed existing(TextureKey result) { return {result, false, {}}; }
  static TextureNeed nothing() { return {}; }
};

// What an operation is told of the step it states its need for, and the pool's sizing to state
// it in.
class StepTextures {
 public:
  StepTextures(const gpu::Device& device, const Bounds2f& bounds, const Transform2& transform,
               std::span<const TextureKey> inputs)
      : device_{device}, bounds_(bounds), transform_(transform), inputs_(inputs) {}

  // The screen region the step covers and the transform into its working space, as its
  // perform_render_passes receives them.
  const Bounds2f& bounds() const { return bounds_; }
  const Transform2& transform() const { return transform_; }
  // The textures of its inputs, one per dependency in order, as the planner expects them to be
  // (an input that draws elsewhere, whose reader never runs, as the 1 x 1 transparent texture).
  std::span<const TextureKey> inputs() const { return inputs_; }

  // The texture the pool creates for a request met exactly or rounded up.
  TextureKey pooled(const TextureKey& requested, TextureFit fit) const;
  // What RenderContext::new_tiled_texture_to_render_in_screen_bounds takes.
  TextureKey rendered_in(const Bounds2f& screen_bounds,
                         TextureFormat format = TextureFormat::RGBA16Float,
                         TextureKind kind = TextureKind::render(1)) const;
  // What RenderContext::copy_for_invariant_transformation takes for a copy of `source`.
  TextureKey copy_of(const TextureKey& source, TextureFormat format, TextureKind kind) const;

 private:
  GpuTextureDevice device_;
  Bounds2f bounds_;
  Transform2 transform_;
  std::span<const TextureKey> inputs_;
};

// The bytes the device counts for a texture the pool filed under `key`.
uint64_t pooled_bytes(const gpu::Device& device, const TextureKey& key);

}  // namespace zanbrel
