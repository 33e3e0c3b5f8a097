// Creating, submitting and dropping render contexts, and the context-wide objects they share.
#include "image_recipe/src/image_recipe/render_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "gpu/src/events.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/runtime/callback.hpp"

namespace zanbrel {

namespace render_context_keys {
// Fixed numbers, the same in every process; no other value is stored under them.
u128 texture_cache() { return make_u128(0x7a62'7265'6e64'6572ull, 0x7465'7874'7572'6531ull); }
u128 painter_buffer_manager() {
  return make_u128(0x7a62'7265'6e64'6572ull, 0x7061'696e'7465'7231ull);
}
}  // namespace render_context_keys

namespace {

// The key of a context-wide object for the context's device: a render that started on a lost
// device and stores its objects after the result cache was emptied keeps them apart from those
// of the device that replaced it. The first device uses the key as it is.
u128 of_device(u128 key, uint64_t generation) { return key ^ u128(generation); }

// Submits `encoder` and waits for the device on this thread; the outcome is the wait's. Only for
// a render context dropped without `submit` or `discard`, which has no task to suspend.
Result<void> submit_and_wait_blocking(const Context& context, const gpu::CommandEncoder& encoder) {
  ZB_TRY_VOID(context.submit_profiled_render(encoder));
  return device_wait_outcome(context.queue().wait_for_submitted_work());
}

// Submits `encoder` and suspends until the queue reports the work done: the thread is free for
// other tasks while the GPU runs, and the queue's callback queues the task again.
Task<Result<void>> submit_and_await(Context context, gpu::CommandEncoder encoder) {
  ZB_CO_TRY_VOID(context.submit_profiled_render(encoder));
  // The callback comes on the GPU event thread, so a task blocked on that very thread (inside a
  // GPU completion) would never be woken: refused, as the blocking wait refuses it.
  if (context.instance().core()->on_event_thread())
    co_return device_wait_outcome(std::unexpected(gpu::detail::blocking_on_event_thread()));
  const gpu::Queue queue = context.queue();
  Result<gpu::GpuResult<void>> waited = co_await await_callback<gpu::GpuResult<void>>(
      [&queue](Completion<gpu::GpuResult<void>> done) {
        queue.on_submitted_work_done(std::move(done));
      });
  if (!waited) co_return std::unexpected(std::move(waited).error());
  co_return device_wait_outcome(*waited);
}

}  // namespace

std::mutex& detail::shared_place_mutex() {
  static std::mutex mutex;
  return mutex;
}

Result<TextureCache> shared_texture_cache(const Context& context) {
  const uint64_t generation = context.gpu()->number;
  std::shared_ptr<TextureCache> cache = ZB_TRY(get_or_insert_shared<TextureCache>(
      context.result_cache(), of_device(render_context_keys::texture_cache(), generation),
      generation, [] { return std::make_shared<TextureCache>(TextureCache::create()); }));
  return *cache;
}

Result<std::shared_ptr<PainterBufferManager>> shared_painter_buffer_manager(
    const Context& context) {
  const uint64_t generation = context.gpu()->number;
  return get_or_insert_shared<PainterBufferManager>(
      context.result_cache(), of_device(render_context_keys::painter_buffer_manager(), generation),
      generation, [] { return std::make_shared<PainterBufferManager>(); });
}

Result<void> device_wait_outcome(const gpu::GpuResult<void>& waited) {
  if (waited) return {};
  return fail(waited.error(), "waiting for the device to finish the render failed");
}

Result<RenderContext> RenderContext::create(const Context& unpinned, bool painter_option) {
  // Pinned first: replacing a lost device empties the result cache the shared objects live in.
  Context context = unpinned.pinned_to_device();
  TextureCache texture_cache = ZB_TRY(shared_texture_cache(context));
  std::shared_ptr<PainterBufferManager> painter = ZB_TRY(shared_painter_buffer_manager(context));
  auto state = std::make_unique<State>(
      State{context,
            {},
            {},
            std::move(texture_cache),
            std::move(painter),
            context.device().create_command_encoder("Zanbrel Render Context Encoder"),
            {},
            0,
            0,
            0,
            false,
            false,
            painter_option});
  return RenderContext(std::move(state));
}

RenderContext::RenderContext(RenderContext&& other) noexcept : state_(std::move(other.state_)) {}

RenderContext::~RenderContext() {
  if (!state_) return;
  // The tick fails only on a poisoned lock, which later users are told about; nobody is left to
  // tell here.
  (void)state_->painter_buffer_manager->tick();
  std::optional<gpu::CommandEncoder> encoder = std::exchange(state_->encoder, std::nullopt);
  const bool had_work = std::exchange(state_->encoder_has_work, false);
  // Work recorded before an error still runs, and finishes before the retained textures go back
  // to the pool; there is no one left to tell about a failure here.
  if (encoder && had_work) (void)submit_and_wait_blocking(state_->context, *encoder);
}

Task<Result<void>> RenderContext::submit(RenderContext render_context, SemaphorePermit permit) {
  State& state = *render_context.state_;
  if (!state.encoder) {
    std::fprintf(stderr, "render command encoder has not been submitted\n");
    std::abort();
  }
  gpu::CommandEncoder encoder = std::move(*state.encoder);
  state.encoder.reset();
  state.encoder_has_work = false;
  // The permit goes with this scope on every path, before the render context (declared
  // earlier, as the parameter) returns its textures to the pool.
  SemaphorePermit held = std::move(permit);
  Result<void> waited = co_await submit_and_await(state.context, std::move(encoder));
  ZB_CO_TRY_VOID(std::move(waited));
  ReclaimedTextureIds reclaimed =
      ZB_CO_TRY(state.context.consume_texture_pool_reclaimed_textures());
  ZB_CO_TRY_VOID(state.texture_cache.cleanup(reclaimed));
  co_return Result<void>{};
}

Task<void> RenderContext::discard(RenderContext render_context) {
  State& state = *render_context.state_;
  std::optional<gpu::CommandEncoder> encoder = std::exchange(state.encoder, std::nullopt);
  const bool had_work = std::exchange(state.encoder_has_work, false);
  // As in the drop: the work runs and finishes before the textures go back to the pool, and
  // nobody is told about a failure.
  if (encoder && had_work) (void)co_await submit_and_await(state.context, std::move(*encoder));
}

void RenderContext::release(TiledTexture texture) {
  if (texture.texture()) state_->released_bytes += texture.texture()->bytes();
  state_->released.push_back(std::move(texture));
}

Result<void> RenderContext::finish_step() {
  State& state = *state_;
  if (state.executions_running > 1) return {};
  ++state.steps_since_submission;
  if (state.steps_since_submission < early_submission::kSteps &&
      state.released_bytes < early_submission::kReleasedBytes)
    return {};
  return submit_early();
}

Result<void> RenderContext::submit_early() {
  State& state = *state_;
  state.steps_since_submission = 0;
  if (!state.encoder_has_work) return {};
  ZB_TRY_VOID(state.context.submit_profiled_render(encoder()));
  state.encoder = state.context.device().create_command_encoder("Zanbrel Render Context Encoder");
  state.encoder_has_work = false;
  // Nothing waits for this work; asking to hear of its end keeps the device processing its
  // completions, which is when the GPU library frees what the finished passes held.
  state.context.queue().on_submitted_work_done([](gpu::GpuResult<void>) {});
  // Every use recorded so far is submitted: what this render still reads, the plan holds.
  state.retained_textures.clear();
  state.released.clear();
  state.released_bytes = 0;
  ReclaimedTextureIds reclaimed = ZB_TRY(state.context.consume_texture_pool_reclaimed_textures());
  return state.texture_cache.cleanup(reclaimed);
}

const gpu::CommandEncoder& RenderContext::encoder() const {
  if (!state_ || !state_->encoder) {
    std::fprintf(stderr, "render command encoder has not been submitted\n");
    std::abort();
  }
  return *state_->encoder;
}

TiledTexture RenderContext::retain(TiledTexture texture) {
  state_->retained_textures.push_back(texture);
  return texture;
}

Result<TiledTexture> RenderContext::new_tiled_texture_for_raster_image(
    TiledTexture::SharedTexture texture, const Transform2& screen_to_texture_transform) {
  return retain(ZB_TRY(TiledTexture::new_for_raster_image(context(), std::move(texture),
                                                          screen_to_texture_transform)));
}

Result<TiledTexture> RenderContext::new_tiled_texture_raster_at_origin(
    TiledTexture::SharedTexture texture, const Transform2& screen_to_texture,
    Point<int32_t, 2> origin) {
  return retain(ZB_TRY(TiledTexture::new_raster_at_origin(context(), std::move(texture),
                                                          screen_to_texture, origin)));
}

Result<TiledTexture> RenderContext::new_tiled_texture_to_render_in_screen_bounds(
    const Bounds2f& screen_bounds, TextureFormat format, TextureKind kind) {
  return retain(ZB_TRY(TiledTexture::new_to_render_in_screen_bounds(context(), encoder(),
                                                                    screen_bounds, format, kind)));
}

Result<TiledTexture> RenderContext::copy_for_invariant_transformation(const TiledTexture& input,
                                                                      TextureFormat format,
                                                                      TextureKind kind) {
  return retain(
      ZB_TRY(input.copy_for_invariant_transformation(context(), encoder(), format, kind)));
}

}  // namespace zanbrel
