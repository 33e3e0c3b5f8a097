// MovieRecipe: the value behind every video sequence. A small immutable tree that says how to
// obtain the frame shown at any time without holding frames: sources at the leaves (a video read
// through a player, a still composition, a per-frame sub-graph) and time edits above them
// (trimming, reversal, speed change, concatenation).
//
// Times and durations are 32-bit float seconds throughout. Nothing is validated except the speed
// factor: negative and non-finite amounts flow into the formulas (consumers that loop over time,
// such as the exporters, refuse non-finite durations themselves).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class MovieRecipe;
class FfmpegPlayer;

// A frame request's outcome: a composition, no frame (the time is outside a range some node on
// the path checks), or an error.
using FrameResult = Result<std::optional<ImageRecipe>>;

// How a per-frame sub-graph sequence obtains its frames. Implementations are shared between
// threads and called from several at once; every call evaluates afresh and accepts any time.
class GraphRunner {
 public:
  virtual ~GraphRunner() = default;
  virtual Task<Result<ImageRecipe>> image_recipe_at_time(float time, Context context) const = 0;
  virtual float duration() const = 0;
  // Bytes the runner keeps alive, for the result cache's byte budget (the frame graph with its
  // constants), counted when it is made.
  virtual uint64_t held_bytes() const { return 0; }
};

namespace movie {

using Child = std::shared_ptr<const MovieRecipe>;

// A video file or URL read through a shared player.
struct Root {
  std::shared_ptr<const FfmpegPlayer> player;

  // The result-cache key of a source string, from its exact bytes: two spellings of one file
  // are two sources. Low half: XXH3-64 of the bytes and 0xFF, xor a fixed mask; high half fixed.
  static u128 cache_key(std::string_view source);
  // The player cached for `source` in the context, else a new one (probing the video) that is
  // then cached for the video-player lifetime.
  static Task<Result<Root>> open(std::string source, Context context);

  float duration() const;
  Task<FrameResult> image_recipe(float time, Context context) const;
};

struct TrimFront {
  Child child;
  float amount = 0;
};
struct TrimBack {
  Child child;
  float amount = 0;
};
struct Reverse {
  Child child;
};
struct StillImage {
  ImageRecipe recipe;
  float duration = 0;
};
struct AdjustSpeed {
  Child child;
  float factor = 1;
};
struct Concatenate {
  Child first;
  Child second;
};
// A sequence whose frames a runner computes; the duration is read from the runner once.
struct GraphSequence {
  std::shared_ptr<const GraphRunner> runner;
  float duration = 0;

  static GraphSequence make(std::shared_ptr<const GraphRunner> runner);
};

}  // namespace movie

class MovieRecipe {
 public:
  using Variant =
      std::variant<movie::Root, movie::TrimFront, movie::TrimBack, movie::Reverse,
                   movie::StillImage, movie::AdjustSpeed, movie::Concatenate, movie::GraphSequence>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&>
  explicit MovieRecipe(V&& v) : variant_(std::forward<V>(v)), held_(held_by(variant_)) {}

  static MovieRecipe trim_front(MovieRecipe recipe, float amount);
  static MovieRecipe trim_back(MovieRecipe recipe, float amount);
  static MovieRecipe reverse(MovieRecipe recipe);
  static MovieRecipe concatenate(MovieRecipe first, MovieRecipe second);
  static MovieRecipe still(ImageRecipe recipe, float duration);
  // InvalidInput "speed must be greater than zero, got {}" when 0 >= factor (NaN passes).
  static Result<MovieRecipe> adjust_speed(MovieRecipe recipe, float factor);
  static Task<Result<MovieRecipe>> root(std::string source, Context context);

  const Variant& variant() const { return variant_; }

  // Length in seconds. Never fails, never blocks; trims floor at 0 but keep NaN.
  float duration() const;

  // The composition shown at `time`. A range test `time > d` counts NaN as inside; a
  // concatenation asks `d >= time`, so there NaN gives no frame. No lower bound is tested.
  Task<FrameResult> image_recipe(float time, Context context) const;

  // Bytes the tree keeps alive, for the result cache's byte budget: the images of its stills
  // with what their recipes hold, what a frame graph's runner holds, and the nodes below this
  // one. Counted when the node is made from its children's counts, so telling it costs the same
  // at any depth; a child shared by several nodes counts for each, and the sum stops at
  // UINT64_MAX. A video's player counts nothing: it keeps no frames.
  uint64_t held_bytes() const { return held_; }

 private:
  static uint64_t held_by(const Variant& variant);

  Variant variant_;
  uint64_t held_ = 0;
};

}  // namespace zanbrel
