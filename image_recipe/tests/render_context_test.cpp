// Render contexts: the context-wide objects they share (also when many start at once), the
// painter tick per render context, submit with its permit, and failures of the device wait and
// of the result cache.
#include "image_recipe/src/image_recipe/render_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

TEST(DeviceWaitOutcome, AFailedWaitIsAnError) {
  EXPECT_TRUE(device_wait_outcome(gpu::GpuResult<void>{}).has_value());
  const gpu::GpuErrorKind failures[] = {gpu::GpuErrorKind::DeviceLost, gpu::GpuErrorKind::Cancelled,
                                        gpu::GpuErrorKind::InvalidUse};
  for (gpu::GpuErrorKind kind : failures) {
    auto outcome = device_wait_outcome(gpu::gpu_fail(kind, "gone"));
    ASSERT_FALSE(outcome.has_value()) << gpu::kind_name(kind);
    EXPECT_TRUE(outcome.error().is<errors::InternalUnexpected>());
    EXPECT_NE(outcome.error().message().find("gone"), std::string::npos)
        << outcome.error().message();
  }
}

TEST(GetOrInsertShared, RacingCallersReceiveTheOneStoredValue) {
  // A slow `make` widens the window between look-up and insertion, so callers that were not
  // serialised would each make and store their own value.
  Cache cache = Cache::create();
  constexpr int kThreads = 8;
  std::atomic<int> made{0};
  std::latch start(kThreads);
  std::vector<std::shared_ptr<int>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto value = get_or_insert_shared<int>(cache, 5, 0, [&] {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::make_shared<int>(made.load());
      });
      if (value) got[i] = *value;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[i], got[0]) << i;
  EXPECT_EQ(*cache.get<int>(5), got[0]);
}

class RenderContextGpu : public testing_ops::GpuSuite {};

TEST_F(RenderContextGpu, ContextsOfOneContextShareCacheAndPainterManager) {
  Context context = fresh_context();
  auto first = RenderContext::create(context, false);
  auto second = RenderContext::create(context, true);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->texture_cache().shares_with(second->texture_cache()));
  EXPECT_EQ(first->painter_buffer_manager(), second->painter_buffer_manager());
  EXPECT_FALSE(first->painter_option());
  EXPECT_TRUE(second->painter_option());
  EXPECT_FALSE(first->encoder_has_work());
  EXPECT_FALSE(first->use_compute());

  auto elsewhere = RenderContext::create(fresh_context(), false);
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->texture_cache().shares_with(first->texture_cache()));
}

TEST_F(RenderContextGpu, RenderContextsStartingTogetherShareOneCache) {
  Context context = fresh_context();
  constexpr int kThreads = 8;
  std::vector<std::optional<TextureCache>> caches(kThreads);
  std::vector<std::shared_ptr<PainterBufferManager>> managers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto made = RenderContext::create(context, false);
      if (!made) return;
      caches[i] = made->texture_cache();
      managers[i] = made->painter_buffer_manager();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(caches[i].has_value()) << i;
    EXPECT_TRUE(caches[i]->shares_with(*caches[0])) << i;
    EXPECT_EQ(managers[i], managers[0]) << i;
  }
}

TEST_F(RenderContextGpu, EveryRenderContextTicksThePainterManagerOnce) {
  Context context = fresh_context();
  auto manager = shared_painter_buffer_manager(context);
  ASSERT_TRUE(manager);
  {
    auto dropped_unsubmitted = RenderContext::create(context, false);
    ASSERT_TRUE(dropped_unsubmitted);
  }
  auto submitted = RenderContext::create(context, false);
  ASSERT_TRUE(submitted);
  ASSERT_TRUE(block_on(RenderContext::submit(std::move(*submitted), SemaphorePermit())));
  EXPECT_EQ(*(*manager)->ticks(), 2u);
}

TEST_F(RenderContextGpu, SubmitReleasesThePermitAndDropsReclaimedCacheEntries) {
  Context context = fresh_context();
  auto permit = context.render_semaphore().try_acquire();
  ASSERT_TRUE(permit.has_value());
  const size_t free_before = context.render_semaphore().available_permits();

  auto render_context = RenderContext::create(context, false);
  ASSERT_TRUE(render_context);
  // An entry whose texture another request then takes under a new id.
  auto made = render_context->new_tiled_texture_to_render_in_screen_bounds(
      testing_ops::box(0, 0, 3, 3), TextureFormat::RGBA8Unorm, TextureKind::render(1));
  ASSERT_TRUE(made);
  EXPECT_EQ(render_context->retained_textures().size(), 1u);
  TextureCache cache = render_context->texture_cache();
  ASSERT_TRUE(cache.mark_texture_result(77, std::move(*made)));
  render_context->set_encoder_has_work();
  ASSERT_TRUE(block_on(RenderContext::submit(std::move(*render_context), std::move(*permit))));
  EXPECT_EQ(context.render_semaphore().available_permits(), free_before + 1);

  // The retained copy went back to the pool; a request of that size reclaims it, and the next
  // submit's clean-up drops the entry.
  auto taken = context.get_texture_bigger_than(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 3, 3, 1});
  ASSERT_TRUE(taken);
  auto next = RenderContext::create(context, false);
  ASSERT_TRUE(next);
  ASSERT_TRUE(block_on(RenderContext::submit(std::move(*next), SemaphorePermit())));
  EXPECT_EQ(cache.counts()->textures, 0u);
}

TEST_F(RenderContextGpu, AFailedDeviceWaitFailsTheSubmitAndStillReleasesThePermit) {
  // Inside a GPU completion the wait for the device cannot finish and is refused: a real failing
  // wait, met by submit itself.
  Context context = fresh_context();
  auto permit = context.render_semaphore().try_acquire();
  ASSERT_TRUE(permit.has_value());
  const size_t free_before = context.render_semaphore().available_permits();
  auto render_context = RenderContext::create(context, false);
  ASSERT_TRUE(render_context);
  std::promise<Result<void>> submitted;
  context.queue().on_submitted_work_done([&](gpu::GpuResult<void>) {
    submitted.set_value(
        block_on(RenderContext::submit(std::move(*render_context), std::move(*permit))));
  });
  auto future = submitted.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Result<void> outcome = future.get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is<errors::InternalUnexpected>());
  EXPECT_NE(outcome.error().message().find("waiting for the device to finish the render failed: "),
            std::string::npos)
      << outcome.error().message();
  EXPECT_NE(outcome.error().message().find("GPU event thread"), std::string::npos)
      << outcome.error().message();
  EXPECT_EQ(context.render_semaphore().available_permits(), free_before + 1);
}

// The library still answers the wait of a lost device: a submit on it ends (it does not wait for
// ever) and gives its permit back. The loss itself is the render's to report.
TEST_F(RenderContextGpu, ASubmitOnALostDeviceStillEndsAndReleasesThePermit) {
  Context context = fresh_context();
  auto permit = context.render_semaphore().try_acquire();
  ASSERT_TRUE(permit.has_value());
  const size_t free_before = context.render_semaphore().available_permits();
  const Context pinned = context.pinned_to_device();
  ::testing::internal::CaptureStderr();
  pinned.device().force_loss_for_testing("gone before the submit");
  auto render_context = RenderContext::create(pinned, false);
  ASSERT_TRUE(render_context);
  render_context->set_encoder_has_work();
  (void)block_on(RenderContext::submit(std::move(*render_context), std::move(*permit)));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(context.render_semaphore().available_permits(), free_before + 1);
  EXPECT_FALSE(pinned.check_device());
}

TEST_F(RenderContextGpu, PoisonedResultCacheFailsCreation) {
  Context context = fresh_context();
  Cache cache = context.result_cache();
  cache.poison_for_testing();
  auto made = RenderContext::create(context, false);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is<errors::LockFailed>());
}

}  // namespace
}  // namespace zanbrel
