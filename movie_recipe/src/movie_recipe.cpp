/*
 * Builds movie recipes as trees of nodes held in a variant, each factory moving its children into
 * shared, const nodes. duration() and image_recipe() recurse down the tree: each node either
 * answers itself or maps its own time onto one child's time until a leaf answers (a root source, a
 * still image or a graph runner). A time past a node's end gives an empty frame, not an error.
 * held_by sums what each node holds with saturating_add.
 */
#include "movie_recipe/src/movie_recipe.hpp"

#include <fmt/format.h>

#include <utility>

#include "kit/src/float_format.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

namespace {

// The recipe is moved into the node, so the caller's value is consumed and the node can be shared
// by reference count.
movie::Child boxed(MovieRecipe recipe) {
  return std::make_shared<const MovieRecipe>(std::move(recipe));
}

// max(0, child - amount), written so that a NaN difference stays NaN.
float trimmed(float child, float amount) {
  // Worked numbers: child 10, amount 4 gives 6; child 3, amount 5 gives -2, clamped to 0.
  const float rest = child - amount;
  return 0.0f > rest ? 0.0f : rest;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A child node with what it holds, as the node above it counts it.
uint64_t held_below(const movie::Child& child) {
  // A null child counts 0; otherwise the child node's own size is added to what it holds.
  return child ? saturating_add(sizeof(MovieRecipe), child->held_bytes()) : 0;
}

}  // namespace

MovieRecipe MovieRecipe::trim_front(MovieRecipe recipe, float amount) {
  return MovieRecipe(movie::TrimFront{boxed(std::move(recipe)), amount});
}

MovieRecipe MovieRecipe::trim_back(MovieRecipe recipe, float amount) {
  return MovieRecipe(movie::TrimBack{boxed(std::move(recipe)), amount});
}

MovieRecipe MovieRecipe::reverse(MovieRecipe recipe) {
  return MovieRecipe(movie::Reverse{boxed(std::move(recipe))});
}

MovieRecipe MovieRecipe::concatenate(MovieRecipe first, MovieRecipe second) {
  return MovieRecipe(movie::Concatenate{boxed(std::move(first)), boxed(std::move(second))});
}

MovieRecipe MovieRecipe::still(ImageRecipe recipe, float duration) {
  return MovieRecipe(movie::StillImage{std::move(recipe), duration});
}

Result<MovieRecipe> MovieRecipe::adjust_speed(MovieRecipe recipe, float factor) {
  // Zero and negative factors are refused here because duration() divides the child's duration by
  // the factor.
  if (0.0f >= factor) {
    return invalid_input(
        fmt::format("speed must be greater than zero, got {}", format_float(factor)));
  }
  return MovieRecipe(movie::AdjustSpeed{boxed(std::move(recipe)), factor});
}

Task<Result<MovieRecipe>> MovieRecipe::root(std::string source, Context context) {
  auto opening = movie::Root::open(std::move(source), std::move(context));
  Result<movie::Root> root = co_await std::move(opening);
  if (!root) co_return std::unexpected(std::move(root).error());
  co_return MovieRecipe(std::move(*root));
}

movie::GraphSequence movie::GraphSequence::make(std::shared_ptr<const GraphRunner> runner) {
  // The duration is read from the runner once and kept, so duration() on this node never calls the
  // runner again.
  const float duration = runner->duration();
  return GraphSequence{std::move(runner), duration};
}

uint64_t MovieRecipe::held_by(const Variant& variant) {
  return std::visit(Overloaded{
                        [](const movie::Root&) -> uint64_t { return 0; },
                        [](const movie::TrimFront& v) { return held_below(v.child); },
                        [](const movie::TrimBack& v) { return held_below(v.child); },
                        [](const movie::Reverse& v) { return held_below(v.child); },
                        [](const movie::StillImage& v) { return v.recipe.held_bytes(); },
                        [](const movie::AdjustSpeed& v) { return held_below(v.child); },
                        [](const movie::Concatenate& v) {
                          // Both children are counted even when they are the same shared node.
                          return saturating_add(held_below(v.first), held_below(v.second));
                        },
                        [](const movie::GraphSequence& v) -> uint64_t {
                          return v.runner ? v.runner->held_bytes() : 0;
                        },
                    },
                    variant);
}

float MovieRecipe::duration() const {
  return std::visit(
      Overloaded{
          [](const movie::Root& v) { return v.duration(); },
          [](const movie::TrimFront& v) { return trimmed(v.child->duration(), v.amount); },
          [](const movie::TrimBack& v) { return trimmed(v.child->duration(), v.amount); },
          [](const movie::Reverse& v) { return v.child->duration(); },
          [](const movie::StillImage& v) { return v.duration; },
          [](const movie::AdjustSpeed& v) { return v.child->duration() / v.factor; },
          [](const movie::Concatenate& v) { return v.first->duration() + v.second->duration(); },
          [](const movie::GraphSequence& v) { return v.duration; },
      },
      variant_);
}

Task<FrameResult> MovieRecipe::image_recipe(float time, Context context) const {
  // Each branch maps the time into one child (or answers itself); the child is awaited below,
  // so a deep tree costs one coroutine frame per level.
  const MovieRecipe* child = nullptr;
  float child_time = time;
  if (const auto* v = std::get_if<movie::Root>(&variant_)) {
    auto extracting = v->image_recipe(time, std::move(context));
    FrameResult frame = co_await std::move(extracting);
    co_return frame;
  } else if (const auto* v = std::get_if<movie::TrimFront>(&variant_)) {
    // The child is read `amount` later: with amount 2, time 1 reads child time 3. Past the trimmed
    // duration there is no frame.
    if (time > duration()) co_return std::nullopt;
    child = v->child.get();
    child_time = time + v->amount;
  } else if (const auto* v = std::get_if<movie::TrimBack>(&variant_)) {
    // The child's times stay as they are; only the end is cut off.
    if (time > duration()) co_return std::nullopt;
    child = v->child.get();
  } else if (const auto* v = std::get_if<movie::Reverse>(&variant_)) {
    child = v->child.get();
    // Time is mirrored: with a child of duration 5, time 1 reads child time 4.
    child_time = v->child->duration() - time;
  } else if (const auto* v = std::get_if<movie::StillImage>(&variant_)) {
    // The same image at every time up to and including its duration.
    if (time > v->duration) co_return std::nullopt;
    co_return std::optional<ImageRecipe>(v->recipe);
  } else if (const auto* v = std::get_if<movie::AdjustSpeed>(&variant_)) {
    // With factor 2, time 3 reads child time 6; a mapped time past the child's duration gives no
    // frame.
    child_time = time * v->factor;
    if (child_time > v->child->duration()) co_return std::nullopt;
    child = v->child.get();
  } else if (const auto* v = std::get_if<movie::Concatenate>(&variant_)) {
    const float first = v->first->duration();
    // The boundary time goes to the first child. With durations 4 and 3: time 4 reads the first at
    // 4, time 5 reads the second at 1, time 8 gives no frame.
    if (first >= time) {
      child = v->first.get();
    } else if (first + v->second->duration() >= time) {
      child = v->second.get();
      child_time = time - first;
    } else {
      co_return std::nullopt;
    }
  } else {
    // Only GraphSequence is left; a runner error is passed on as an error, and any recipe it
    // returns is always a present frame.
    const auto& graph = std::get<movie::GraphSequence>(variant_);
    auto frame = graph.runner->image_recipe_at_time(time, std::move(context));
    Result<ImageRecipe> recipe = co_await std::move(frame);
    if (!recipe) co_return std::unexpected(std::move(recipe).error());
    co_return std::optional<ImageRecipe>(std::move(*recipe));
  }
  auto evaluating = child->image_recipe(child_time, std::move(context));
  FrameResult frame = co_await std::move(evaluating);
  co_return frame;
}

}  // namespace zanbrel
