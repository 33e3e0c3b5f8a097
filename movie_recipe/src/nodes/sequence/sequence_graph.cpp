// SequenceGraph: a sequence whose every frame is an ordinary execution of the caller's frame
// graph with the time bound to the placeholder graph. Running the node evaluates only the
// duration; the time and frame slots are per-item bodies, so the node's cache key includes
// which placeholder the body reads but never a value bound to it.
#include <utility>

#include "graph/src/nodes/stream_body_operations.hpp"
#include "movie_recipe/src/generated/node_runs.hpp"
#include "movie_recipe/src/nodes/sequence_values.hpp"

namespace zanbrel::node_runs {

namespace {

class FrameGraphRunner final : public GraphRunner {
 public:
  FrameGraphRunner(Graph time, Graph frame, float duration)
      : time_(std::move(time)),
        frame_(std::move(frame)),
        duration_(duration),
        held_(frame_.count_held_bytes()) {}

  // Only the time is bound: bindings of an enclosing execution are not visible to the frame.
  Task<Result<ImageRecipe>> image_recipe_at_time(float time, Context context) const override {
    return evaluate(frame_, time_.id(), time, std::move(context));
  }
  float duration() const override { return duration_; }
  // The frame graph is the caller's program, but a cached sequence keeps it, with every constant
  // in it, after the caller has let it go.
  uint64_t held_bytes() const override { return held_; }

 private:
  static Task<Result<ImageRecipe>> evaluate(Graph frame, u128 time_id, float time,
                                            Context context) {
    InputBindings bindings;
    bind_value(bindings, time_id, Type::make<TypeKind::Float>(time));
    Context bound = context.with_input_map(std::move(bindings));
    auto executing = Graph::execute(std::move(frame), std::move(bound), Handle::create());
    Result<Type> value = co_await std::move(executing);
    if (!value) co_return std::unexpected(std::move(value).error());
    auto composition = value->as<TypeKind::Composition>();
    if (!composition || !composition->recipe) co_return invalid_input("expected type Composition");
    co_return ImageRecipe(*composition->recipe);
  }

  Graph time_;
  Graph frame_;
  float duration_;
  uint64_t held_;
};

}  // namespace

Result<Type> run(const nodes::SequenceGraph& node, NodeRun& r) {
  const float duration = ZB_TRY(r.input<TypeKind::Float>(0));
  auto runner = std::make_shared<const FrameGraphRunner>(node.time, node.frame, duration);
  return sequence_value(MovieRecipe(movie::GraphSequence::make(std::move(runner))));
}

}  // namespace zanbrel::node_runs
