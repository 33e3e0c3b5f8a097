// Render entry points on the software driver: uploaded textures come back pixel for pixel, at
// most three renders of a context run at once, a failed render gives its permit back, a render
// that loses the device reports it while the next one runs on a new device, and renders started
// from pool tasks leave their worker to other tasks while they wait for the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/modify_orientation_op.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/tests/gpu_texels_support.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;

class RenderGpu : public testing_ops::GpuSuite {
 protected:
  // A 3 x 2 RGBA8 texture holding pixel i as bytes (10i, 10i + 1, 10i + 2, 255).
  TiledTexture::SharedTexture uploaded() const {
    auto handle = context().get_texture_exact(
        TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 3, 2, 1});
    EXPECT_TRUE(handle.has_value());
    std::vector<std::byte> bytes = expected_pixels();
    auto written = context().queue().write_texture(
        handle->texture(), {}, bytes, gpu::BufferLayout{0, 12, 2}, gpu::Extent{3, 2, 1});
    EXPECT_TRUE(written.has_value());
    return std::make_shared<const TextureHandle>(std::move(*handle));
  }

  static std::vector<std::byte> expected_pixels() {
    std::vector<std::byte> bytes;
    for (int i = 0; i < 6; ++i) {
      for (int c : {10 * i, 10 * i + 1, 10 * i + 2, 255}) bytes.push_back(std::byte(c));
    }
    return bytes;
  }

  std::vector<std::byte> read_back(const TextureHandle& texture) const {
    auto bytes = gpu::read_texture_layer_blocking(context().device(), texture.texture(), 0);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::byte>{};
  }
};

TEST_F(RenderGpu, AnUploadedTextureRendersBackPixelForPixel) {
  TiledTexture::SharedTexture texture = uploaded();
  auto shifted =
      TiledTexture::new_raster_at_origin(context(), texture, Transform2::identity(), {-1, 4});
  ASSERT_TRUE(shifted);
  struct Case {
    const char* name;
    ImageRecipe recipe;
  };
  const Case cases[] = {
      {"whole texture", ImageRecipe::make<TextureRootOp>(texture, ColorRepresentation::srgb())},
      {"inside a marker", ImageRecipe::make<PassthroughOp>(ImageRecipe::make<TextureRootOp>(
                              texture, ColorRepresentation::srgb()))},
      // A tile placed away from the origin is copied out into a texture of its own.
      {"tiled away from the origin",
       ImageRecipe::make<TextureRootOp>(*shifted, ColorRepresentation::srgb())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = block_on(ImageRecipe::render_to_texture(c.recipe, context()));
    ASSERT_TRUE(output) << output.error().message();
    ASSERT_TRUE(output->texture.has_value());
    const TextureHandle& rendered = **output->texture;
    EXPECT_EQ(rendered.texture().width(), 3u);
    EXPECT_EQ(rendered.texture().height(), 2u);
    EXPECT_EQ(read_back(rendered), expected_pixels());
    EXPECT_EQ(output->color_representation.encoding(), PixelEncoding::Encoded);
  }
  EXPECT_EQ(context().render_semaphore().available_permits(), 3u);
}

TEST_F(RenderGpu, AColourPassOverAnUploadedTextureRendersInvertedColours) {
  ImageRecipe inverted =
      ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::color_invert(
          ImageRecipe::make<TextureRootOp>(uploaded(), ColorRepresentation::srgb())));
  auto output = block_on(ImageRecipe::render_to_texture(inverted, context()));
  ASSERT_TRUE(output) << output.error().message();
  ASSERT_TRUE(output->texture.has_value());
  const gpu::Texture& texture = (*output->texture)->texture();
  ASSERT_EQ(texture.width(), 3u);
  ASSERT_EQ(texture.height(), 2u);
  ASSERT_EQ(texture.format(), gpu::TextureFormat::RGBA16Float);
  std::vector<std::byte> bytes = read_back(**output->texture);
  ASSERT_EQ(bytes.size(), 3u * 2u * 8u);
  const std::vector<std::byte> source = expected_pixels();
  for (size_t i = 0; i < 24; ++i) {
    uint16_t bits = static_cast<uint16_t>(std::to_integer<uint16_t>(bytes[2 * i]) |
                                          (std::to_integer<uint16_t>(bytes[2 * i + 1]) << 8));
    const float in = std::to_integer<int>(source[i]) / 255.0f;
    // Colour channels are inverted, alpha is kept.
    const float expected = i % 4 == 3 ? in : 1.0f - in;
    EXPECT_NEAR(half_bits_to_float(bits), expected, 2e-3f) << "component " << i;
  }
}

TEST_F(RenderGpu, TextureRootBoundsAndHitTest) {
  ImageRecipe root =
      ImageRecipe::make<TextureRootOp>(uploaded(), ColorRepresentation::srgb()).with_node_id(8);
  EXPECT_EQ(root.working_space_bounds(), box(0, 0, 3, 2));
  struct Case {
    Point2f point;
    bool outside;
  };
  const Case cases[] = {
      {{3, 2}, false}, {{0, 0}, false}, {{3.5f, 1}, true}, {{-0.1f, 1}, true}, {{1, 2.1f}, true}};
  for (const Case& c : cases) {
    std::vector<ImageRecipeHitTest> hits;
    EXPECT_EQ(root.hit_test(c.point, Transform2::identity(), hits), c.outside)
        << c.point.x << "," << c.point.y;
    EXPECT_EQ(hits.size(), c.outside ? 0u : 1u);
  }
  // A node's own hit follows the hits of its inputs; points outside record nothing.
  ImageRecipe wrapped = ImageRecipe::make<PassthroughOp>(root).with_node_id(9);
  std::vector<ImageRecipeHitTest> hits;
  EXPECT_FALSE(wrapped.hit_test({1, 1}, Transform2::translation(1, 0), hits));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].recipe.node_id(), std::optional<u128>(8));
  EXPECT_EQ(hits[1].recipe.node_id(), std::optional<u128>(9));
  EXPECT_EQ(hits[1].transform, Transform2::translation(1, 0));
  hits.clear();
  EXPECT_TRUE(wrapped.hit_test({5, 1}, Transform2::identity(), hits));
  EXPECT_TRUE(hits.empty());

  // Texture roots over one texture hash alike whatever their representations.
  TiledTexture::SharedTexture shared = uploaded();
  EXPECT_EQ(ImageRecipe::make<TextureRootOp>(shared, ColorRepresentation::srgb()).hash(),
            ImageRecipe::make<TextureRootOp>(shared, ColorRepresentation::xyza()).hash());
  EXPECT_NE(ImageRecipe::make<TextureRootOp>(shared, ColorRepresentation::srgb()).hash(),
            root.hash());
}

// Each flip reads the one before it and nothing else does, so the render lets go of every
// intermediate once it is read and reuses the textures: a long chain takes a few textures, not
// one per flip, and the reuse across the render's own submissions keeps the pixels right.
TEST_F(RenderGpu, ALongChainReusesItsIntermediatesAndRendersRight) {
  constexpr int kFlips = 301;
  const uint64_t pooled_before = context().texture_pool().usage()->free_bytes;
  ImageRecipe chain = ImageRecipe::make<TextureRootOp>(uploaded(), ColorRepresentation::srgb());
  for (int i = 0; i < kFlips; ++i)
    chain = ImageRecipe::make<ModifyOrientationOp>(chain, OrientationChange::FlipHorizontal);
  auto output = block_on(ImageRecipe::render_to_texture_raw(chain, context()));
  ASSERT_TRUE(output) << output.error().message();
  ASSERT_TRUE(output->texture.has_value());
  // An odd number of flips: each row reversed.
  std::vector<std::byte> flipped;
  const std::vector<std::byte> source = expected_pixels();
  for (int y = 0; y < 2; ++y) {
    for (int x = 2; x >= 0; --x) {
      auto pixel = source.begin() + (y * 3 + x) * 4;
      flipped.insert(flipped.end(), pixel, pixel + 4);
    }
  }
  EXPECT_EQ(read_back(**output->texture), flipped);
  // Every texture the render made is back in the pool but the output; each is a 256 x 256
  // pooled texture of at most 8 bytes a texel.
  const int64_t pooled =
      int64_t(context().texture_pool().usage()->free_bytes) - int64_t(pooled_before);
  const int64_t one_texture = 256 * 256 * 8;
  EXPECT_LT(pooled, 40 * one_texture) << pooled / one_texture << " textures or more";
}

TEST_F(RenderGpu, RawRendersKeepTheRecipesRepresentation) {
  ImageRecipe xyz = ImageRecipe::make<MarkColorRepresentationOp>(
      ImageRecipe::make<TextureRootOp>(uploaded(), ColorRepresentation::srgb()),
      ColorRepresentation::xyza());
  auto raw = block_on(ImageRecipe::render_to_texture_raw(xyz, context()));
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(raw->color_representation.profile().index(),
            ColorRepresentation::xyza().profile().index());
  ASSERT_TRUE(raw->texture.has_value());
  EXPECT_EQ(read_back(**raw->texture), expected_pixels());

  // The converted render is in the working sRGB profile, encoded.
  auto converted = block_on(ImageRecipe::render_to_texture(xyz, context()));
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_NE(converted->color_representation.profile().icc(), nullptr);
  EXPECT_EQ(converted->color_representation.encoding(), PixelEncoding::Encoded);
  ASSERT_TRUE(converted->texture.has_value());
  EXPECT_EQ((*converted->texture)->texture().width(), 3u);

  // An RGB recipe keeps its own profile, re-encoded.
  auto linear =
      ColorRepresentation::create(ColorProfile(ColorProfile::PNGSRGB{}), PixelEncoding::Linear);
  ASSERT_TRUE(linear);
  ImageRecipe linear_srgb = ImageRecipe::make<MarkColorRepresentationOp>(
      ImageRecipe::make<TextureRootOp>(uploaded(), ColorRepresentation::srgb()), *linear);
  auto encoded = block_on(ImageRecipe::render_to_texture(linear_srgb, context()));
  ASSERT_TRUE(encoded) << encoded.error().message();
  EXPECT_TRUE(std::holds_alternative<ColorProfile::PNGSRGB>(
      encoded->color_representation.profile().variant()));
  EXPECT_EQ(encoded->color_representation.encoding(), PixelEncoding::Encoded);
  EXPECT_EQ(context().render_semaphore().available_permits(), 3u);
}

TEST_F(RenderGpu, ARootThatDrawsElsewhereGivesNoTexture) {
  auto probe = std::make_shared<Probe>();
  ImageRecipe blit = fake(FakeOp(probe, 1, box(0, 0, 4, 4)).with_output(FakeOp::Output::Nothing));
  auto output = block_on(ImageRecipe::render_to_texture(blit, context()));
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_FALSE(output->texture.has_value());
}

TEST_F(RenderGpu, AFailedRenderGivesItsPermitBackAndTheNextRenderProceeds) {
  auto probe = std::make_shared<Probe>();
  ImageRecipe drawn = fake(FakeOp(probe, 2, box(0, 0, 4, 4)));
  ImageRecipe failing =
      fake(FakeOp(probe, 3, box(0, 0, 4, 4), {{drawn}}).with_output(FakeOp::Output::Fail));
  for (int i = 0; i < 4; ++i) {
    auto output = block_on(ImageRecipe::render_to_texture(failing, context()));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message(), "Internal error: fake pass failed");
  }
  EXPECT_EQ(context().render_semaphore().available_permits(), 3u);
  auto next = block_on(ImageRecipe::render_to_texture(drawn, context()));
  ASSERT_TRUE(next) << next.error().message();
}

TEST_F(RenderGpu, FourRendersAtOnceRunThreeAtATime) {
  Context context = fresh_context();
  auto probe = std::make_shared<Probe>();
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int entered = 0;
  int most_inside = 0;
  probe->during_render = [&] {
    std::unique_lock lock(mutex);
    ++entered;
    most_inside = std::max(most_inside, ++inside);
    changed.notify_all();
    // The first three wait for each other, so a fourth render admitted early would be seen; the
    // last one in has nobody left to wait for.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 3 || entered == 4; });
    --inside;
  };
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      ImageRecipe recipe = fake(FakeOp(probe, 100 + i, box(0, 0, 2, 2)));
      auto output = block_on(ImageRecipe::render_to_texture(recipe, context));
      if (output) ++succeeded;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded, 4);
  EXPECT_EQ(entered, 4);
  EXPECT_EQ(most_inside, 3);
  EXPECT_EQ(context.render_semaphore().available_permits(), 3u);
}

// The square's raw render on `context`, read back; empty after a failure.
std::vector<testing::Color> render_square(const Context& context, const ImageRecipe& square) {
  auto output = block_on(ImageRecipe::render_to_texture_raw(square, context));
  EXPECT_TRUE(output) << output.error().message();
  if (!output || !output->texture) return {};
  const TiledTexture tiled =
      TiledTexture::new_for_raster_image(context, *output->texture, Transform2::identity()).value();
  return testing::read_half_texels(context, tiled, 8, 8);
}

// The painted square warms every cache that holds objects of the device (pipelines, painter
// buffers, the rendered-texture cache) before the loss; drawn again afterwards it must be drawn
// anew on the new device, not taken from those caches.
TEST_F(RenderGpu, ARenderThatLosesTheDeviceReportsItAndTheNextRunsOnANewDevice) {
  Context context = fresh_context();
  const testing::Color paint = {0.2f, 0.4f, 0.6f, 1.0f};
  const ImageRecipe square = painted_square(8, paint);
  const std::vector<testing::Color> all_painted(64, paint);
  testing::expect_texels(render_square(context, square), all_painted);

  auto probe = std::make_shared<Probe>();
  probe->during_render = [&] { context.device().force_loss_for_testing("lost for a test"); };
  ::testing::internal::CaptureStderr();
  auto lost =
      block_on(ImageRecipe::render_to_texture(fake(FakeOp(probe, 1, box(0, 0, 8, 8))), context));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(),
            "Internal error: the GPU device was lost, the next render gets a new one: DeviceLost: "
            "lost for a test");
  EXPECT_EQ(context.render_semaphore().available_permits(), 3u);

  testing::expect_texels(render_square(context, square), all_painted);
  EXPECT_EQ(context.gpu()->number, 1u);

  // A loss between renders is replaced before the next one starts, which then simply runs.
  context.device().force_loss_for_testing("lost between renders");
  testing::expect_texels(render_square(context, square), all_painted);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(context.gpu()->number, 2u);
}

ContextOptions with_workers(size_t workers) {
  ContextOptions options;
  options.workers = workers;
  return options;
}

Task<Result<int>> joined(JoinHandle<Result<int>> handle) { co_return co_await std::move(handle); }

// Runs `task` on the context's pool, as an execution runs its nodes, and waits for it here.
Result<int> on_pool(const Context& context, Task<Result<int>> task) {
  auto handle = spawn(context.thread_pool(), std::move(task));
  if (!handle) return std::unexpected(std::move(handle).error());
  return block_on(joined(std::move(*handle)));
}

// A node run that renders: 1 when the render gave a texture. `in_flight` counts renders between
// their passes and the end of their device wait; `finished` is set when the render is back.
Task<Result<int>> render_in_task(Context context, ImageRecipe recipe, std::atomic<int>& in_flight,
                                 std::atomic<bool>& finished) {
  Result<RenderOutput> output = co_await ImageRecipe::render_to_texture(std::move(recipe), context);
  --in_flight;
  finished = true;
  if (!output) co_return std::unexpected(std::move(output).error());
  co_return output->texture ? 1 : 0;
}

// Starts one node run per recipe, all queued before any of them runs, and counts the textures.
Task<Result<int>> render_all(Context context, std::vector<ImageRecipe> recipes,
                             std::atomic<int>& in_flight, std::atomic<bool>& finished) {
  std::vector<JoinHandle<Result<int>>> handles;
  for (ImageRecipe& recipe : recipes) {
    handles.push_back(ZB_CO_TRY(spawn(
        context.thread_pool(), render_in_task(context, std::move(recipe), in_flight, finished))));
  }
  int textures = 0;
  for (auto& handle : handles) {
    Result<int> rendered = co_await std::move(handle);
    if (!rendered) co_return std::unexpected(std::move(rendered).error());
    textures += *rendered;
  }
  co_return textures;
}

// On one worker, a render that held its worker through the device wait would finish before the
// next node run started, so no two renders would ever be in flight together. Suspended, the
// first three (one per permit) all wait for the GPU at once, and all sixteen finish.
TEST_F(RenderGpu, RendersWaitingForTheDeviceLeaveTheOnlyWorkerToOtherRenders) {
  Context context = fresh_context(with_workers(1));
  auto probe = std::make_shared<Probe>();
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  probe->during_render = [&] {
    const int now = ++in_flight;
    int seen = most_in_flight.load();
    while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
    }
  };
  constexpr int kRenders = 16;
  std::vector<ImageRecipe> recipes;
  for (int i = 0; i < kRenders; ++i)
    recipes.push_back(fake(FakeOp(probe, 300 + i, box(0, 0, 64, 64))));
  std::atomic<bool> finished{false};
  Result<int> textures = on_pool(context, render_all(context, recipes, in_flight, finished));
  ASSERT_TRUE(textures) << textures.error().message();
  EXPECT_EQ(*textures, kRenders);
  EXPECT_EQ(probe->renders, kRenders);
  EXPECT_EQ(most_in_flight, 3);
  EXPECT_EQ(context.render_semaphore().available_permits(), 3u);
}

// Loses the device of `context` and notes whether the render had finished by then.
Task<void> lose_device(Context context, const std::atomic<bool>& render_finished,
                       std::atomic<bool>& lost_before_the_end) {
  lost_before_the_end = !render_finished;
  context.device().force_loss_for_testing("lost while the render waited");
  co_return;
}

// The loss comes from a task the render queues on its only worker, so it runs exactly while the
// render waits for the GPU (a render holding its worker would have finished by then). The render
// reports the loss, gives its permit back, and the next render gets a new device.
TEST_F(RenderGpu, ADeviceLostWhileTheRenderAwaitsTheGpuFailsThatRender) {
  Context context = fresh_context(with_workers(1));
  auto probe = std::make_shared<Probe>();
  std::atomic<int> in_flight{0};
  std::atomic<bool> render_finished{false};
  std::atomic<bool> lost_before_the_end{false};
  probe->during_render = [&] {
    ASSERT_TRUE(spawn_detached(context.thread_pool(),
                               lose_device(context, render_finished, lost_before_the_end)));
  };
  ::testing::internal::CaptureStderr();
  Result<int> lost =
      on_pool(context, render_in_task(context, fake(FakeOp(probe, 400, box(0, 0, 512, 512))),
                                      in_flight, render_finished));
  EXPECT_TRUE(lost_before_the_end);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(),
            "Internal error: the GPU device was lost, the next render gets a new one: DeviceLost: "
            "lost while the render waited");
  EXPECT_EQ(context.render_semaphore().available_permits(), 3u);

  probe->during_render = nullptr;
  std::atomic<bool> next_finished{false};
  Result<int> next = on_pool(
      context,
      render_in_task(context, fake(FakeOp(probe, 401, box(0, 0, 8, 8))), in_flight, next_finished));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(*next, 1);
  EXPECT_TRUE(context.check_device());
  EXPECT_EQ(context.gpu()->number, 1u);
}

}  // namespace
}  // namespace zanbrel
