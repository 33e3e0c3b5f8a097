// The state of one render: a copy of the context, the context-wide rendered-texture cache and
// painter buffer manager, the command encoder the render's passes are recorded on, and every
// output tiled texture made during the render, kept alive until the work that uses it is
// submitted.
//
// Life: created (encoder present) -> recording (`encoder_has_work`) -> submitted (encoder taken,
// device waited, caches maintained, permit released) -> dropped. A render context that recorded
// work but was not submitted has that work submitted and finished before it goes, so no texture
// returns to the pool while the GPU may still write it: `discard` awaits it, a plain drop waits
// for it on the dropping thread.
//
// A long render does not hold every intermediate to its end: results that no later pass reads
// are released, and every so often the recorded work is submitted early and recording goes on
// in a new encoder. Released textures return to the pool only after such a submission: the
// queue runs submissions in order, so whoever takes them next writes them after the submitted
// passes have read them. The encoder, and with it the GPU objects of every pass recorded on it,
// is let go at each early submission as well.
//
// Waiting for the device: `submit` and `discard` suspend their task until the queue's callback
// says the work is done, so a render started inside a node run leaves its pool worker free for
// other tasks meanwhile.
//
// Threading: one render context belongs to one render, used by one thread at a time (its task
// may resume on another worker after the device wait). Up to three exist per context at once;
// what they share (texture cache, painter buffer manager, pool, queue) locks itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gpu/src/encoder.hpp"
#include "gpu/src/error.hpp"
#include "image_recipe/src/painter/painter_buffer_manager.hpp"
#include "image_recipe/src/texture/texture_cache.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/runtime/semaphore.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/texture_kind.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

namespace render_context_keys {
// Where the two context-wide objects live in the context's result cache, held for its life.
u128 texture_cache();
u128 painter_buffer_manager();
}  // namespace render_context_keys

namespace detail {
// Serialises get-or-insert of the context-wide objects: without it two renders starting together
// could each miss, each insert, and go on with different caches, so that one render's results
// would never be found by the other.
std::mutex& shared_place_mutex();
}  // namespace detail

// The value of type T under `key` in `cache`, or, when there is none, the value `make()` gives,
// stored for the context's life as made on device generation `generation`. Look-up and insertion
// happen under one lock, so callers racing for the same key all receive the one stored value and
// `make` runs once. A value of a replaced generation is handed back without being stored.
template <class T, class Make>
Result<std::shared_ptr<T>> get_or_insert_shared(const Cache& cache, u128 key, uint64_t generation,
                                                Make make) {
  std::lock_guard lock(detail::shared_place_mutex());
  std::shared_ptr<T> found = ZB_TRY(cache.get<T>(key));
  if (found) return found;
  std::shared_ptr<T> made = make();
  ZB_TRY_VOID(cache.insert_made_on(generation, key, made, CacheLifetime::Forever));
  return made;
}

// The shared rendered-texture cache and painter buffer manager of `context`'s device, made and
// stored on first use through get_or_insert_shared. LockFailed when the result cache's lock is
// poisoned.
Result<TextureCache> shared_texture_cache(const Context& context);
Result<std::shared_ptr<PainterBufferManager>> shared_painter_buffer_manager(const Context& context);

// Turns the outcome of waiting for the device into the render's result: a failed wait is an
// error, since the GPU may still be using the render's textures.
Result<void> device_wait_outcome(const gpu::GpuResult<void>& waited);

// When an outermost execution submits its recorded work early: once this many steps were
// recorded since the last submission, or once released textures of at least this many bytes
// wait for one. Often enough that a long render holds few intermediates and the GPU objects of
// few passes, rarely enough that the cost of a submission stays out of sight next to the passes.
namespace early_submission {
inline constexpr size_t kSteps = 16;
inline constexpr uint64_t kReleasedBytes = uint64_t{64} << 20;
}  // namespace early_submission

class RenderContext {
 public:
  // Pins the context to its device (replacing a lost one first), fetches or makes the shared
  // objects and creates the encoder "Zanbrel Render Context Encoder". LockFailed from the result
  // cache.
  static Result<RenderContext> create(const Context& context, bool painter_option);

  RenderContext(RenderContext&&) noexcept;
  RenderContext& operator=(RenderContext&&) = delete;
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;
  // Ticks the painter buffer manager; submits recorded but unsubmitted work and blocks the
  // calling thread until it is done. Renders end through `submit` or `discard` instead.
  ~RenderContext();

  // Submits the encoder, awaits the device, hands the pool's reclaimed texture ids to the
  // cache's clean-up, and releases `permit` on every path. The device wait's failure, the pool's
  // and the cache's errors are returned.
  static Task<Result<void>> submit(RenderContext render_context, SemaphorePermit permit);
  // Ends a render that failed before `submit`: its recorded work, if any, is submitted and
  // awaited (a failure there is not reported), then the render context is dropped.
  static Task<void> discard(RenderContext render_context);

  // The three ways operations make output textures; each result is also retained until drop.
  Result<TiledTexture> new_tiled_texture_for_raster_image(
      TiledTexture::SharedTexture texture, const Transform2& screen_to_texture_transform);
  // One tile over the whole texture with its origin at `origin` (a crop's untiled region).
  Result<TiledTexture> new_tiled_texture_raster_at_origin(TiledTexture::SharedTexture texture,
                                                          const Transform2& screen_to_texture,
                                                          Point<int32_t, 2> origin);
  Result<TiledTexture> new_tiled_texture_to_render_in_screen_bounds(const Bounds2f& screen_bounds,
                                                                    TextureFormat format,
                                                                    TextureKind kind);
  Result<TiledTexture> copy_for_invariant_transformation(const TiledTexture& input,
                                                         TextureFormat format, TextureKind kind);

  // Lets go of a result that no later pass of this render reads: its retained copies and
  // `texture` itself are held until the next submission, early or final.
  void release(TiledTexture texture);
  // Brackets the execution of a recipe on this render context. A recipe executed inside a pass
  // of another (a shader's input) runs nested: its steps are part of that pass, whose locals may
  // still use textures only the render context holds, so only the outermost steps submit early.
  void enter_execution() { ++state_->executions_running; }
  void leave_execution() { --state_->executions_running; }
  // Whether a recipe is being executed on this render context, so that one executed now runs
  // nested and never submits early.
  bool executing() const { return state_->executions_running > 0; }
  // The estimated texture bytes the executions running on this render context hold during the
  // step being recorded (0 outside them): a recipe executed inside that step's pass is held to
  // the GPU memory budget beside it.
  uint64_t planned_bytes_held() const { return state_->planned_bytes_held; }
  void set_planned_bytes_held(uint64_t bytes) { state_->planned_bytes_held = bytes; }
  // Called after each planned step is recorded. Once enough steps were recorded, or enough
  // released texture bytes wait, since the last submission, submits the recorded work without
  // waiting for it, starts a new encoder, hands the released textures back to the pool and drops
  // the rendered-texture cache's entries whose textures were taken since. Errors of the
  // submission, the pool and the cache are returned.
  Result<void> finish_step();

  const Context& context() const { return state_->context; }
  const TextureCache& texture_cache() const { return state_->texture_cache; }
  const std::shared_ptr<PainterBufferManager>& painter_buffer_manager() const {
    return state_->painter_buffer_manager;
  }
  const std::vector<TiledTexture>& retained_textures() const { return state_->retained_textures; }
  // Keeps a painter buffer drawn by this render held until the render is submitted and done, so
  // the buffer manager sees it in use and never rewrites it under a recorded draw.
  void retain_buffer(SharedTrackedBuffer buffer) {
    state_->retained_buffers.push_back(std::move(buffer));
  }

  // The encoder; using it after submit is a programming error and stops the process.
  const gpu::CommandEncoder& encoder() const;
  bool has_encoder() const { return state_->encoder.has_value(); }
  bool encoder_has_work() const { return state_->encoder_has_work; }
  void set_encoder_has_work() { state_->encoder_has_work = true; }

  // Always false: every pass takes the render path.
  bool use_compute() const { return false; }
  bool painter_option() const { return state_->painter_option; }
  bool painter_reported() const { return state_->painter_reported; }
  void set_painter_reported() { state_->painter_reported = true; }

 private:
  struct State {
    Context context;
    std::vector<TiledTexture> retained_textures;
    std::vector<SharedTrackedBuffer> retained_buffers;
    TextureCache texture_cache;
    std::shared_ptr<PainterBufferManager> painter_buffer_manager;
    std::optional<gpu::CommandEncoder> encoder;
    std::vector<TiledTexture> released;  // until the next submission
    uint64_t released_bytes = 0;
    size_t steps_since_submission = 0;
    size_t executions_running = 0;
    bool encoder_has_work = false;
    bool painter_reported = false;
    bool painter_option = false;
    uint64_t planned_bytes_held = 0;
  };
  explicit RenderContext(std::unique_ptr<State> state) : state_(std::move(state)) {}

  TiledTexture retain(TiledTexture texture);
  Result<void> submit_early();

  std::unique_ptr<State> state_;  // null once moved from
};

}  // namespace zanbrel
