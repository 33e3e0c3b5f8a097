// Map, filter and fold over a body that is a plain function run on a pool: which values the
// body sees, how often and in which order it runs, and how its outcomes become items.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/nodes/stream_body_operations.hpp"
#include "graph/src/nodes/stream_operations.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "graph/tests/node_values.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel {
namespace {

using namespace test;

// Binding ids for the item and the accumulator. Bodies look values up under these ids, and each
// map, filter or fold call is told which id to bind.
const u128 kItem = make_u128(0x1111, 0x2222);
const u128 kAccumulator = make_u128(0x3333, 0x4444);

// Builds a stream over an eager vector source, typed as an IntStream; float_stream below does the
// same for Floats.
Type int_stream(std::vector<int32_t> values) {
  std::vector<Type> items;
  for (int32_t v : values) items.push_back(int_value(v));
  return Type::make<TypeKind::IntStream>(GenericStream::from_vector(std::move(items)));
}
Type float_stream(std::vector<float> values) {
  std::vector<Type> items;
  for (float v : values) items.push_back(float_value(v));
  return Type::make<TypeKind::FloatStream>(GenericStream::from_vector(std::move(items)));
}

// The bound value under `id`, or nothing.
const Type* bound(const InputBindings& bindings, u128 id) {
  auto it = bindings.find(id);
  if (it == bindings.end()) return nullptr;
  // The pointer points into what the bindings hold, so it must not outlive them.
  return it->second.get<Type>().get();
}

// A body: a function of the bindings, run as its own task on a pool so that the consumer
// really waits for it. Records how many bindings each evaluation saw, in order.
class Body {
 public:
  using Function = std::function<Result<Type>(const InputBindings&)>;
  // The pool is held by reference and must outlive every evaluation started from this body.
  Body(ThreadPool& pool, Function function) : pool_(pool), function_(std::move(function)) {}

  // Each call to the evaluator starts a new evaluation. The lambda captures this, so the Body must
  // stay alive until every stream built from the evaluator has finished pulling.
  std::shared_ptr<const BodyEvaluator> evaluator() {
    return std::make_shared<const BodyEvaluator>(
        [this](InputBindings bindings) { return evaluate(this, std::move(bindings)); });
  }
  // Copied under the lock because run_once appends from pool threads.
  std::vector<size_t> binding_counts() {
    std::lock_guard lock(mutex_);
    return binding_counts_;
  }
  // One entry is recorded per evaluation, so the number of entries is the number of body runs.
  size_t runs() { return binding_counts().size(); }

 private:
  // Runs on a pool thread and records the binding count before calling the function, so a run that
  // fails is still counted.
  static Task<Result<Type>> run_once(Body* body, InputBindings bindings) {
    {
      std::lock_guard lock(body->mutex_);
      body->binding_counts_.push_back(bindings.size());
    }
    co_return body->function_(bindings);
  }
  static Task<Result<Type>> evaluate(Body* body, InputBindings bindings) {
    // spawn hands run_once to the pool; if it cannot, the spawn error becomes the evaluation's
    // error and the body never runs.
    auto handle = spawn(body->pool_, run_once(body, std::move(bindings)));
    if (!handle) co_return std::unexpected(std::move(handle).error());
    // Awaiting the handle suspends this task until the pool thread finishes, so the consumer waits
    // across threads.
    auto outcome = co_await std::move(*handle);
    co_return std::move(outcome);
  }

  ThreadPool& pool_;
  Function function_;
  // Guards binding_counts_, which pool threads write and the test thread reads.
  std::mutex mutex_;
  std::vector<size_t> binding_counts_;
};

class StreamBodyNodes : public ::testing::Test {
 protected:
  // Two threads let bodies run off the test thread; a fatal failure in SetUp skips the test body
  // when the pool cannot be made.
  void SetUp() override {
    auto pool = ThreadPool::create(2);
    ASSERT_TRUE(pool);
    pool_ = std::move(*pool);
  }
  // block_on wraps the consumer's Result in its own; unwrap folds the two, so a runtime failure
  // and a stream failure are checked the same way.
  Result<Type> collect(Type stream) { return unwrap(block_on(stream_collect(std::move(stream)))); }
  Result<Type> first(Type stream) { return unwrap(block_on(stream_first(std::move(stream)))); }
  Result<Type> fold(Type stream, Type initial, u128 accumulator_id, u128 item_id, Body& body) {
    return unwrap(block_on(stream_fold(std::move(stream), std::move(initial), accumulator_id,
                                       item_id, body.evaluator())));
  }
  static Result<Type> unwrap(Result<Result<Type>> got) {
    if (!got) return std::unexpected(std::move(got).error());
    return std::move(*got);
  }
  // -999 marks a failed result, so the comparison fails visibly instead of matching an empty list.
  static std::vector<int32_t> ints_of(const Result<Type>& value) {
    return value ? test::ints_of(*value) : std::vector<int32_t>{-999};
  }

  std::unique_ptr<ThreadPool> pool_;
};

// item + 1 for Floats; fails with Divide by zero for the item `failing_at`.
Body::Function add_one(float failing_at = -1) {
  // The item is read with ZB_TRY, so a non-Float item returns its error from the body instead of a
  // value. The default failing_at of -1 matches no item used below.
  return [failing_at](const InputBindings& b) -> Result<Type> {
    const Type* item = bound(b, kItem);
    if (!item) return internal_error("item not bound");
    float v = ZB_TRY(item->as_float());
    if (v == failing_at) return fail(errors::DivideByZero{});
    return float_value(v + 1.0f);
  };
}

TEST_F(StreamBodyNodes, MapRunsTheBodyOncePerItemInOrderWithOnlyTheItemBound) {
  Body body(*pool_, add_one());
  // stream_map only builds the mapped stream; the body runs lazily as items are pulled.
  auto mapped =
      stream_map(float_stream({1, 2}), Manifest::type_definition_float(), kItem, body.evaluator());
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_EQ(mapped->kind(), TypeKind::FloatStream);
  EXPECT_EQ(body.runs(), 0u);  // nothing runs before a consumer asks
  auto list = collect(std::move(*mapped));
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->kind(), TypeKind::FloatList);
  EXPECT_EQ(list->as_float_list()->as_float_list()->to_vec(), (std::vector<float>{2, 3}));
  // {1, 1} shows that each run saw only the item binding.
  EXPECT_EQ(body.binding_counts(), (std::vector<size_t>{1, 1}));
}

TEST_F(StreamBodyNodes, MapOutcomesAreItemsAndConsumersPullOnlyWhatTheyNeed) {
  {
    // First evaluates one item; the second item would fail but is never reached.
    Body body(*pool_, add_one(2));
    auto got = first(*stream_map(float_stream({1, 2, 3}), Manifest::type_definition_float(), kItem,
                                 body.evaluator()));
    EXPECT_EQ(got->as_float().value_or(0), 2.0f);
    EXPECT_EQ(body.runs(), 1u);
  }
  {
    // The third item fails: collect stops there, after two good evaluations.
    Body body(*pool_, add_one(3));
    auto got = collect(*stream_map(float_stream({1, 2, 3, 4}), Manifest::type_definition_float(),
                                   kItem, body.evaluator()));
    EXPECT_EQ(error_text(got), "Divide by zero");
    // Items 1 and 2 succeed, item 3 fails, and item 4 is never evaluated.
    EXPECT_EQ(body.runs(), 3u);
  }
  {
    // The body's value type decides the stream kind, not the source's; Null is an item too.
    Body body(*pool_, [](const InputBindings&) -> Result<Type> { return Type::null(); });
    auto mapped =
        stream_map(int_stream({5}), Manifest::type_definition_string(), kItem, body.evaluator());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->kind(), TypeKind::StringStream);
    auto got = first(std::move(*mapped));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind(), TypeKind::Null);
  }
}

TEST_F(StreamBodyNodes, ErrorItemsOfTheSourcePassThroughWithoutABodyRun) {
  // A source whose first item is an error item.
  Type source = Type::make<TypeKind::FloatStream>(
      GenericStream::then_map(*take_stream_over(float_stream({1, 2})), [](StreamItem item) {
        // A coroutine lambda's captures live in the closure rather than in the coroutine frame, so
        // this one captures nothing and takes the item by value into its frame.
        return [](StreamItem item) -> Task<StreamItem> {
          // The item with value 1 becomes a StreamEmpty error item and the others pass unchanged,
          // so the source yields an error and then 2.
          if (item && item->as_float().value_or(0) == 1.0f) co_return fail(errors::StreamEmpty{});
          co_return std::move(item);
        }(std::move(item));
      }));
  Body body(*pool_, add_one());
  auto mapped =
      stream_map(std::move(source), Manifest::type_definition_float(), kItem, body.evaluator());
  ASSERT_TRUE(mapped);
  // Taking the mapped stream over gives direct next() calls, so each pull and its body run can be
  // watched one at a time.
  auto source_of_mapped = take_stream_over(std::move(*mapped));
  ASSERT_TRUE(source_of_mapped);
  // one is the block_on result around an optional item; both must be present before the item is
  // read.
  auto one = block_on((*source_of_mapped)->next());
  ASSERT_TRUE(one && *one);
  // The error item arrives as it was, and no body run was made for it.
  EXPECT_EQ(error_text(**one), "Stream Empty");
  EXPECT_EQ(body.runs(), 0u);
  auto two = block_on((*source_of_mapped)->next());
  ASSERT_TRUE(two && *two && **two);
  // The second pull maps 2 to 3 with the first body run.
  EXPECT_EQ((**two)->as_float().value_or(0), 3.0f);
  EXPECT_EQ(body.runs(), 1u);
}

TEST_F(StreamBodyNodes, MapRefusesABodyTypeWithoutStreamsAndAStreamItCannotOwn) {
  Body body(*pool_, add_one());
  auto to_void =
      stream_map(float_stream({1}), Manifest::type_definition_void(), kItem, body.evaluator());
  EXPECT_EQ(error_text(to_void), "Invalid input: type Void does not have a stream definition");
  EXPECT_EQ(error_text(stream_map(float_value(1), Manifest::type_definition_float(), kItem,
                                  body.evaluator())),
            "Invalid input: expected a stream type, found Float");
  // other_holder is a second holder of the same stream, so every consumer below is refused before
  // the body runs.
  Type shared = float_stream({1});
  Type other_holder = shared;
  EXPECT_EQ(
      error_text(stream_map(shared, Manifest::type_definition_float(), kItem, body.evaluator())),
      "Stream had multiple dependencies");
  EXPECT_EQ(error_text(stream_filter(shared, kItem, body.evaluator())),
            "Stream had multiple dependencies");
  EXPECT_EQ(error_text(fold(shared, float_value(0), kAccumulator, kItem, body)),
            "Stream had multiple dependencies");
  EXPECT_EQ(body.runs(), 0u);
}

// Verdict for the filter tests: Bool true for Int items above 2.
Body::Function greater_than_two() {
  return [](const InputBindings& b) -> Result<Type> {
    int32_t v = ZB_TRY(bound(b, kItem)->as_int());
    return Type::make<TypeKind::Bool>(v > 2);
  };
}

TEST_F(StreamBodyNodes, FilterKeepsTheItemsThatPassInTheSourcesKind) {
  Body body(*pool_, greater_than_two());
  auto filtered = stream_filter(int_stream({1, 3, 2, 4}), kItem, body.evaluator());
  ASSERT_TRUE(filtered);
  EXPECT_EQ(filtered->kind(), TypeKind::IntStream);
  EXPECT_EQ(ints_of(collect(std::move(*filtered))), (std::vector<int32_t>{3, 4}));
  // All four items were evaluated, though two were dropped.
  EXPECT_EQ(body.runs(), 4u);

  // One pull runs the body over every item until one passes, here none: the stream is empty.
  Body none(*pool_, greater_than_two());
  auto empty = first(*stream_filter(int_stream({1, 2, 0}), kItem, none.evaluator()));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is<errors::StreamEmpty>());
  EXPECT_EQ(none.runs(), 3u);

  // A first pull stops at the first passing item.
  Body stops(*pool_, greater_than_two());
  EXPECT_EQ(
      first(*stream_filter(int_stream({1, 5, 6}), kItem, stops.evaluator()))->as_int().value_or(0),
      5);
  EXPECT_EQ(stops.runs(), 2u);
}

TEST_F(StreamBodyNodes, FilterVerdictsThatAreNotTrueOrFalse) {
  struct Case {
    const char* label;
    Body::Function verdict;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"int verdict", [](const InputBindings&) -> Result<Type> { return int_value(1); },
       "Invalid input: expected type Bool"},
      {"null verdict", [](const InputBindings&) -> Result<Type> { return Type::null(); },
       "Invalid input: expected type Bool"},
      {"failing body",
       [](const InputBindings&) -> Result<Type> { return fail(errors::DivideByZero{}); },
       "Divide by zero"},
  };
  // Any verdict but a Bool fails the filter, Null included, and a failing body's error passes
  // through as it is. Each case stops at the first item, so the body runs once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Body body(*pool_, c.verdict);
    EXPECT_EQ(error_text(collect(*stream_filter(int_stream({1, 2}), kItem, body.evaluator()))),
              c.error);
    EXPECT_EQ(body.runs(), 1u);
  }
}

// Fold body that adds accumulator and item, both Floats; a missing binding gives an internal
// error.
Body::Function sum_of_accumulator_and_item() {
  return [](const InputBindings& b) -> Result<Type> {
    const Type* acc = bound(b, kAccumulator);
    const Type* item = bound(b, kItem);
    if (!acc || !item) return internal_error("unbound");
    float a = ZB_TRY(acc->as_float());
    float i = ZB_TRY(item->as_float());
    return float_value(a + i);
  };
}

TEST_F(StreamBodyNodes, FoldCarriesTheAccumulatorThroughEveryItem) {
  Body body(*pool_, sum_of_accumulator_and_item());
  // 0 + 1 = 1, 1 + 2 = 3, 3 + 3 = 6; each run sees two bindings, the accumulator and the item.
  auto sum = fold(float_stream({1, 2, 3}), float_value(0), kAccumulator, kItem, body);
  ASSERT_TRUE(sum) << sum.error().message();
  EXPECT_EQ(sum->as_float().value_or(-1), 6.0f);
  EXPECT_EQ(body.binding_counts(), (std::vector<size_t>{2, 2, 2}));

  // An empty stream gives the initial accumulator back, whatever its type.
  Body unused(*pool_, sum_of_accumulator_and_item());
  // A String initial would fail the summing body, so the result shows that the body was never
  // called.
  auto initial =
      fold(float_stream({}), Type::make<TypeKind::String>("start"), kAccumulator, kItem, unused);
  EXPECT_EQ(initial->as_string().value_or(""), "start");
  EXPECT_EQ(unused.runs(), 0u);
}

TEST_F(StreamBodyNodes, FoldWithOneGraphInBothParameterSlotsBindsTheItem) {
  Body body(*pool_, [](const InputBindings& b) -> Result<Type> { return *bound(b, kItem); });
  // Both ids are kItem, and each run sees one binding holding the item, not the accumulator: the
  // fold over 4, 9 returns 9, the last item, and the body never reads the initial 100.
  auto last = fold(int_stream({4, 9}), int_value(100), kItem, kItem, body);
  EXPECT_EQ(last->as_int().value_or(0), 9);
  EXPECT_EQ(body.binding_counts(), (std::vector<size_t>{1, 1}));
}

TEST_F(StreamBodyNodes, FoldStopsAtTheFirstFailure) {
  Body failing(*pool_, [](const InputBindings& b) -> Result<Type> {
    // Only item 2 fails; the value returned otherwise does not matter for the count.
    if (bound(b, kItem)->as_float().value_or(0) == 2.0f) return fail(errors::DivideByZero{});
    return float_value(0);
  });
  EXPECT_EQ(error_text(fold(float_stream({1, 2, 3}), float_value(0), kAccumulator, kItem, failing)),
            "Divide by zero");
  // Runs on items 1 and 2; item 3 is not evaluated.
  EXPECT_EQ(failing.runs(), 2u);

  // An error item from a filter upstream fails the fold unchanged; nothing after it runs.
  Body verdict(*pool_, [](const InputBindings&) -> Result<Type> { return int_value(0); });
  Body summing(*pool_, sum_of_accumulator_and_item());
  auto filtered = stream_filter(float_stream({1, 2}), kItem, verdict.evaluator());
  ASSERT_TRUE(filtered);
  EXPECT_EQ(error_text(fold(std::move(*filtered), float_value(0), kAccumulator, kItem, summing)),
            "Invalid input: expected type Bool");
  // The fold stopped at the error item, so the filter never pulled the second source item.
  EXPECT_EQ(verdict.runs(), 1u);
  EXPECT_EQ(summing.runs(), 0u);
}

}  // namespace
}  // namespace zanbrel
