// The movie recipe tree without frames: durations of every variant, the speed factor's check,
// the source cache key, and the player's command lines and duration parsing.
#include "movie_recipe/src/movie_recipe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "movie_recipe/src/player/ffmpeg_player.hpp"

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class FixedRunner final : public GraphRunner {
 public:
  explicit FixedRunner(float duration) : duration_(duration) {}
  Task<Result<ImageRecipe>> image_recipe_at_time(float, Context) const override {
    co_return internal_error("not asked in these tests");
  }
  float duration() const override {
    ++asked_;
    return duration_;
  }
  int times_asked() const { return asked_; }

 private:
  float duration_;
  mutable int asked_ = 0;
};

MovieRecipe lasting(float duration) {
  return MovieRecipe(movie::GraphSequence::make(std::make_shared<FixedRunner>(duration)));
}

MovieRecipe speed(MovieRecipe recipe, float factor) {
  return *MovieRecipe::adjust_speed(std::move(recipe), factor);
}

TEST(MovieRecipeDuration, EveryVariant) {
  struct Case {
    const char* name;
    MovieRecipe recipe;
    float expected;
  };
  const std::vector<Case> cases = {
      {"trim front", MovieRecipe::trim_front(lasting(3), 1), 2},
      {"trim front past the end floors at 0", MovieRecipe::trim_front(lasting(3), 5), 0},
      {"negative trim lengthens", MovieRecipe::trim_front(lasting(3), -2), 5},
      {"trim back", MovieRecipe::trim_back(lasting(3), 0.5f), 2.5f},
      {"trim back past the end floors at 0", MovieRecipe::trim_back(lasting(1), 4), 0},
      {"reverse keeps", MovieRecipe::reverse(lasting(2.5f)), 2.5f},
      {"concatenate adds", MovieRecipe::concatenate(lasting(2), lasting(3)), 5},
      {"speed 2 halves", speed(lasting(4), 2), 2},
      {"speed 0.5 doubles", speed(lasting(4), 0.5f), 8},
      {"graph keeps its duration", lasting(-1.5f), -1.5f},
      {"nested",
       MovieRecipe::reverse(MovieRecipe::concatenate(MovieRecipe::trim_front(lasting(2.5f), 3),
                                                     speed(lasting(5), 2))),
       2.5f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.recipe.duration(), c.expected) << c.name;
}

TEST(MovieRecipeDuration, NaNIsKeptNotFloored) {
  EXPECT_TRUE(std::isnan(MovieRecipe::trim_front(lasting(kNaN), 1).duration()));
  EXPECT_TRUE(std::isnan(MovieRecipe::trim_back(lasting(1), kNaN).duration()));
  EXPECT_TRUE(std::isnan(speed(lasting(2), kNaN).duration()));
  EXPECT_EQ(MovieRecipe::trim_front(lasting(kInf), 1).duration(), kInf);
}

TEST(MovieRecipeDuration, RunnerIsAskedOnceWhenTheSequenceIsMade) {
  auto runner = std::make_shared<FixedRunner>(2);
  const MovieRecipe recipe(movie::GraphSequence::make(runner));
  const MovieRecipe copy = recipe;
  EXPECT_EQ(recipe.duration(), 2);
  EXPECT_EQ(copy.duration(), 2);
  EXPECT_EQ(runner->times_asked(), 1);
}

TEST(MovieRecipeAdjustSpeed, RefusesFactorsNotAboveZero) {
  const std::vector<std::pair<float, std::string>> refused = {
      {0.0f, "0"}, {-0.0f, "-0"}, {-1.5f, "-1.5"}, {-kInf, "-inf"}};
  for (const auto& [factor, text] : refused) {
    auto made = MovieRecipe::adjust_speed(lasting(1), factor);
    ASSERT_FALSE(made) << text;
    EXPECT_EQ(made.error().message(),
              "Invalid input: speed must be greater than zero, got " + text);
  }
  EXPECT_TRUE(MovieRecipe::adjust_speed(lasting(1), kNaN));
}

TEST(RootCacheKey, FollowsTheSourceBytes) {
  const u128 abc = movie::Root::cache_key("abc");
  EXPECT_EQ(high_half(abc), 0x99f4d0b1d50f779ULL);
  EXPECT_EQ(low_half(abc), 0x392da2cb31a2f9c6ULL);
  EXPECT_NE(movie::Root::cache_key("clip.mp4"), movie::Root::cache_key("./clip.mp4"));
  EXPECT_NE(movie::Root::cache_key(" clip.mp4"), movie::Root::cache_key("clip.mp4"));
  EXPECT_EQ(high_half(movie::Root::cache_key("")), 0x99f4d0b1d50f779ULL);
}

TEST(FfmpegPlayerCommands, ArgumentVectors) {
  const std::string source = "/videos/a clip; rm -rf ~.mp4";
  EXPECT_EQ(FfmpegPlayer::probe_arguments(source),
            (std::vector<std::string>{"-protocol_whitelist", "file,http,https,tcp,tls", "-i",
                                      source, "-show_entries", "format=duration", "-v", "quiet",
                                      "-of", "csv=p=0"}));
  const std::vector<std::pair<float, std::string>> times = {
      {2.0f, "2"}, {0.25f, "0.25"}, {0.1f, "0.1"}, {1e-7f, "0.0000001"}, {0.0f, "0"}};
  for (const auto& [time, text] : times) {
    EXPECT_EQ(
        FfmpegPlayer::frame_arguments(source, time, "/tmp/s/f.png"),
        (std::vector<std::string>{"-ss", text, "-protocol_whitelist", "file,http,https,tcp,tls",
                                  "-i", source, "-frames:v", "1", "/tmp/s/f.png"}));
  }
}

TEST(FfmpegPlayerCommands, ParsesTheProbedDuration) {
  const std::vector<std::pair<std::string, float>> read = {
      {"12.345000\n", 12.345f}, {"  3 \r\n", 3.0f}, {"+.5", 0.5f},       {"5.", 5.0f},
      {"1e1", 10.0f},           {"INF", kInf},      {"-infinity", -kInf}};
  for (const auto& [text, value] : read) {
    auto parsed = FfmpegPlayer::parse_duration(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  EXPECT_TRUE(std::isnan(*FfmpegPlayer::parse_duration("nan")));
  for (const char* text : {"", "N/A", "12 s", "1,5", "++1", "nan(1)", "0x10"}) {
    auto parsed = FfmpegPlayer::parse_duration(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), "Ffmpeg command failed") << text;
  }
}

TEST(VideoSource, ResolvesPathsAndRefusesOtherProtocols) {
  const std::pair<const char*, const char*> resolved[] = {
      {"clips/a.mp4", "/root/clips/a.mp4"},
      {"../a.mp4", "/root/../a.mp4"},
      {"/data/clip.mp4", "/data/clip.mp4"},
      {"file:///data/a%20b.mp4", "/data/a b.mp4"},
      {"https://example.com/a.mp4", "https://example.com/a.mp4"},
  };
  for (const auto& [source, path] : resolved) {
    Result<std::string> got = resolve_video_source("/root", source);
    ASSERT_TRUE(got) << source;
    EXPECT_EQ(*got, path);
  }
  EXPECT_EQ(*resolve_video_source("", "-v.mp4"), "./-v.mp4");
  EXPECT_EQ(*resolve_video_source("/root/", "a.mp4"), "/root/a.mp4");
  for (const char* refused : {"concat:a.mp4|b.mp4", "subfile:,start,0,end,9,:a.mp4",
                              "data:video/mp4,x", "ftp://h/a.mp4"}) {
    EXPECT_FALSE(resolve_video_source("/root", refused)) << refused;
  }
  for (const std::string& cut : {std::string("/data/a.mp4\0x", 13), std::string("a\0", 2),
                                 std::string("file:///data/a.mp4%00x")}) {
    Result<std::string> got = resolve_video_source("/root", cut);
    ASSERT_FALSE(got) << cut;
    EXPECT_EQ(got.error().message(), "Invalid input: the video source holds a NUL byte");
  }
}

}  // namespace
}  // namespace zanbrel
