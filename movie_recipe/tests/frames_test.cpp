// Frame evaluation: which child each variant asks, at which time, and when there is no frame.
// Leaves are stills (solid one-pixel images told apart by their hash) and runners that record
// the times they are asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "movie_recipe/src/movie_recipe.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ImageRecipe solid(const Context& context, uint8_t red) {
  auto texture = *CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{{red, 0, 0, 255}}}});
  std::vector<uint8_t> png;
  EXPECT_TRUE(write_png(png, PngColorInfo{}, texture));
  auto image = Image::new_from_bytes(context, png);
  EXPECT_TRUE(image) << image.error().message();
  return *builders::root_from_image(std::move(*image));
}

// A leaf without a range of its own that writes down every time it is asked for.
class RecordingRunner final : public GraphRunner {
 public:
  RecordingRunner(ImageRecipe frame, float duration)
      : frame_(std::move(frame)), duration_(duration) {}
  Task<Result<ImageRecipe>> image_recipe_at_time(float time, Context) const override {
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(time);
    }
    co_return frame_;
  }
  float duration() const override { return duration_; }
  std::vector<float> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  ImageRecipe frame_;
  float duration_;
  mutable std::mutex mutex_;
  mutable std::vector<float> asked_;
};

class MovieFrames : public testing::GpuContextSuite {
 protected:
  static FrameResult frame_at(const MovieRecipe& recipe, float time) {
    return block_on(recipe.image_recipe(time, *context_));
  }
  std::shared_ptr<RecordingRunner> runner(float duration, uint8_t red = 10) {
    return std::make_shared<RecordingRunner>(solid(*context_, red), duration);
  }
  static MovieRecipe leaf(const std::shared_ptr<RecordingRunner>& r) {
    return MovieRecipe(movie::GraphSequence::make(r));
  }
};

// Same value, NaN included.
bool same_time(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST_F(MovieFrames, StillCoversZeroToItsDurationWithoutLowerBound) {
  const ImageRecipe picture = solid(*context_, 200);
  const MovieRecipe still = MovieRecipe::still(picture, 2);
  for (float time : {0.0f, 2.0f, -5.0f, kNaN}) {
    FrameResult frame = frame_at(still, time);
    ASSERT_TRUE(frame && *frame) << time;
    EXPECT_EQ((*frame)->hash(), picture.hash()) << time;
  }
  FrameResult beyond = frame_at(still, 2.0001f);
  ASSERT_TRUE(beyond);
  EXPECT_FALSE(*beyond);
}

TEST_F(MovieFrames, TimeEditsAskTheirChildAtTheMappedTime) {
  struct Case {
    const char* name;
    float child_duration;
    MovieRecipe (*wrap)(MovieRecipe);
    float time;
    std::optional<float> asked;  // nothing: no frame, and the child is not asked
  };
  auto front = [](MovieRecipe c) { return MovieRecipe::trim_front(std::move(c), 1); };
  auto back = [](MovieRecipe c) { return MovieRecipe::trim_back(std::move(c), 1); };
  auto reverse = [](MovieRecipe c) { return MovieRecipe::reverse(std::move(c)); };
  auto fast = [](MovieRecipe c) { return *MovieRecipe::adjust_speed(std::move(c), 2); };
  const std::vector<Case> cases = {
      {"trim front at 0", 3, front, 0, 1},
      {"trim front at its end", 3, front, 2, 3},
      {"trim front past its end", 3, front, 2.5f, std::nullopt},
      {"trim front at NaN counts as inside", 3, front, kNaN, kNaN},
      {"trim front before 0", 3, front, -4, -3},
      {"trim back at 0", 3, back, 0, 0},
      {"trim back past its end", 3, back, 2.5f, std::nullopt},
      {"reverse inside", 2, reverse, 0.5f, 1.5f},
      {"reverse after the end", 2, reverse, 3, -1},
      {"reverse before the start", 2, reverse, -1, 3},
      {"speed at the end", 4, fast, 2, 4},
      {"speed past the end", 4, fast, 2.1f, std::nullopt},
  };
  for (const Case& c : cases) {
    auto leaf_runner = runner(c.child_duration);
    FrameResult frame = frame_at(c.wrap(leaf(leaf_runner)), c.time);
    ASSERT_TRUE(frame) << c.name << ": " << frame.error().message();
    EXPECT_EQ(frame->has_value(), c.asked.has_value()) << c.name;
    const std::vector<float> asked = leaf_runner->asked();
    if (!c.asked) {
      EXPECT_TRUE(asked.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_TRUE(same_time(asked[0], *c.asked)) << c.name << ": asked " << asked[0];
  }
}

TEST_F(MovieFrames, ConcatenationJointBelongsToTheFirstAndNaNHasNoFrame) {
  struct Case {
    float time;
    int child;  // 0 none, 1 first, 2 second
    float asked;
  };
  const std::vector<Case> cases = {{2, 1, 2},    {2.5f, 2, 0.5f}, {5, 2, 3},
                                   {5.1f, 0, 0}, {-1, 1, -1},     {kNaN, 0, 0}};
  for (const Case& c : cases) {
    auto first = runner(2, 1);
    auto second = runner(3, 2);
    const MovieRecipe both = MovieRecipe::concatenate(leaf(first), leaf(second));
    FrameResult frame = frame_at(both, c.time);
    ASSERT_TRUE(frame) << c.time;
    EXPECT_EQ(frame->has_value(), c.child != 0) << c.time;
    EXPECT_EQ(first->asked(), c.child == 1 ? std::vector<float>{c.asked} : std::vector<float>{})
        << c.time;
    EXPECT_EQ(second->asked(), c.child == 2 ? std::vector<float>{c.asked} : std::vector<float>{})
        << c.time;
  }
}

TEST_F(MovieFrames, TrimLargerThanTheStillAsksBeyondItsEnd) {
  const MovieRecipe trimmed =
      MovieRecipe::trim_front(MovieRecipe::still(solid(*context_, 5), 2), 3);
  EXPECT_EQ(trimmed.duration(), 0);
  FrameResult frame = frame_at(trimmed, 0);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(*frame);
}

}  // namespace
}  // namespace zanbrel
