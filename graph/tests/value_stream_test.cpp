// Generic streams: items in order, laziness, and the single-consumer rule.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "graph/src/value/generic_stream.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }

// What a consumer saw: the int of each value item, -1000 for an error item.
Task<std::vector<int32_t>> drain(std::unique_ptr<StreamSource> source) {
  std::vector<int32_t> seen;
  while (true) {
    // A failed next and an empty optional both stop the drain; an error item does not stop it.
    auto next = co_await source->next();
    if (!next || !*next) break;
    StreamItem& item = **next;
    // A value that is not an Int records -2000, which keeps it apart from the -1000 of an error
    // item.
    seen.push_back(item ? item->as_int().value_or(-2000) : -1000);
  }
  co_return seen;
}

std::vector<int32_t> consume(GenericStream stream) {
  // The stream must be taken before it is consumed; a refusal fails the test and yields an empty
  // vector.
  auto source = GenericStream::take_if_sole(std::move(stream));
  EXPECT_TRUE(source);
  if (!source) return {};
  // block_on runs the drain coroutine to completion and returns its result, which is checked
  // before use.
  auto seen = block_on(drain(std::move(*source)));
  EXPECT_TRUE(seen);
  return seen ? *seen : std::vector<int32_t>{};
}

TEST(ValueStream, SourcesYieldTheirItemsInOrderThenEnd) {
  EXPECT_EQ(consume(GenericStream::one_item(int_value(7))), std::vector<int32_t>{7});
  // An error item is yielded as an item rather than as an end, so it shows up as -1000.
  EXPECT_EQ(consume(GenericStream::one_item(invalid_input("bad"))), std::vector<int32_t>{-1000});
  EXPECT_EQ(consume(GenericStream::from_vector({})), std::vector<int32_t>{});
  EXPECT_EQ(consume(GenericStream::from_vector({int_value(1), int_value(2), int_value(3)})),
            (std::vector<int32_t>{1, 2, 3}));
}

TEST(ValueStream, AStreamWithAnotherHolderCannotBeTaken) {
  GenericStream stream = GenericStream::from_vector({int_value(1)});
  // The copy shares the stream, so use_count reports two holders.
  GenericStream kept = stream;
  EXPECT_EQ(kept.use_count(), 2u);
  // The take is refused while another copy exists, but moving the stream in still gives up that
  // reference, which drops the count to 1.
  auto refused = GenericStream::take_if_sole(std::move(stream));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::StreamHadMultipleDependencies>());
  EXPECT_EQ(refused.error().message(), "Stream had multiple dependencies");
  // The refused consumer gave its reference up; the remaining holder may now consume.
  EXPECT_EQ(kept.use_count(), 1u);
  EXPECT_EQ(consume(std::move(kept)), std::vector<int32_t>{1});
}

TEST(ValueStream, OfTwoRacingConsumersAtMostOneGetsTheSource) {
  // Repeated rounds widen the chance of the two takes overlapping.
  for (int round = 0; round < 200; ++round) {
    GenericStream a = GenericStream::from_vector({int_value(round)});
    GenericStream b = a;
    std::atomic<int> taken{0};
    std::barrier start(2);
    auto race = [&](GenericStream mine) {
      // Both threads wait at the barrier so their takes start together. Both may fail, since each
      // can see the other's reference; the rule checked is only that two never both succeed.
      start.arrive_and_wait();
      if (GenericStream::take_if_sole(std::move(mine))) taken.fetch_add(1);
    };
    std::thread first(race, std::move(a));
    std::thread second(race, std::move(b));
    first.join();
    second.join();
    EXPECT_LE(taken.load(), 1) << "round " << round;
  }
}

TEST(ValueStream, MappedStreamsRunOneStepPerAskedItem) {
  auto steps = std::make_shared<std::atomic<int>>(0);
  // The step counts its calls and passes error items through unchanged.
  StreamThenStep double_it = [steps](StreamItem item) -> Task<StreamItem> {
    steps->fetch_add(1);
    if (!item) co_return item;
    co_return int_value(item->as_int().value() * 2);
  };
  auto upstream = GenericStream::take_if_sole(
      GenericStream::from_vector({int_value(1), int_value(2), int_value(3)}));
  ASSERT_TRUE(upstream);
  GenericStream mapped = GenericStream::then_map(std::move(*upstream), double_it);
  // Building the mapped stream runs no step.
  EXPECT_EQ(steps->load(), 0);

  auto source = GenericStream::take_if_sole(std::move(mapped));
  ASSERT_TRUE(source);
  // A failed next becomes an error item inside the optional, so the result of a single pull can be
  // inspected.
  auto first = block_on([](StreamSource& s) -> Task<std::optional<StreamItem>> {
    auto asked = co_await s.next();
    if (!asked) co_return std::optional<StreamItem>(std::unexpected(std::move(asked).error()));
    co_return std::move(*asked);
  }(**source));
  // The pull must give an item, and that item must hold a value.
  ASSERT_TRUE(first && *first && **first);
  EXPECT_EQ((**first)->as_int().value(), 2);
  // One asked item has cost exactly one step.
  EXPECT_EQ(steps->load(), 1);
  // Draining the rest runs two more steps, on 2 and 3, giving 4 and 6, which makes three steps in
  // all.
  EXPECT_EQ(block_on(drain(std::move(*source))).value(), (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(steps->load(), 3);
}

TEST(ValueStream, DroppingAnUnconsumedMappedStreamRunsNoStep) {
  auto steps = std::make_shared<std::atomic<int>>(0);
  {
    auto upstream = GenericStream::take_if_sole(GenericStream::from_vector({int_value(1)}));
    ASSERT_TRUE(upstream);
    GenericStream mapped =
        GenericStream::then_map(std::move(*upstream), [steps](StreamItem item) -> Task<StreamItem> {
          steps->fetch_add(1);
          co_return item;
        });
    // The mapped stream and its copy both go out of scope without anyone taking the source.
    GenericStream copy = mapped;
  }
  // No step ran, since nothing asked for an item.
  EXPECT_EQ(steps->load(), 0);
}

TEST(ValueStream, FilterKeepsOrderDropsItemsAndPassesErrorsToItsStep) {
  auto upstream = GenericStream::take_if_sole(GenericStream::from_vector(
      {int_value(1), int_value(2), int_value(3), int_value(4), int_value(6)}));
  ASSERT_TRUE(upstream);
  // Error items are handed on, odd ints give nullopt and are dropped, and even ints pass through
  // unchanged.
  StreamFilterStep even = [](StreamItem item) -> Task<std::optional<StreamItem>> {
    if (!item) co_return std::optional<StreamItem>(std::move(item));
    if (item->as_int().value() % 2 != 0) co_return std::nullopt;
    co_return std::optional<StreamItem>(std::move(item));
  };
  GenericStream evens = GenericStream::filter_map(std::move(*upstream), even);
  // 1 and 3 are dropped, and 2, 4 and 6 keep their order.
  EXPECT_EQ(consume(std::move(evens)), (std::vector<int32_t>{2, 4, 6}));

  auto failing = GenericStream::take_if_sole(GenericStream::one_item(invalid_input("broken")));
  ASSERT_TRUE(failing);
  // The error item reaches the step, which keeps it, so the consumer sees -1000.
  EXPECT_EQ(consume(GenericStream::filter_map(std::move(*failing), even)),
            std::vector<int32_t>{-1000});

  auto empty = GenericStream::take_if_sole(GenericStream::from_vector({}));
  ASSERT_TRUE(empty);
  // A filter over an empty stream ends without yielding anything.
  EXPECT_EQ(consume(GenericStream::filter_map(std::move(*empty), even)), std::vector<int32_t>{});
}

// Whether a value holds a stream is noted as lists and dictionaries are made, at any depth, by
// every way of making them; replacing a dictionary's binding takes back what the old value held.
TEST(ValueStream, ListsAndDictionariesTellWhetherTheyHoldAStream) {
  const auto stream = [] {
    // Each call makes a new stream value for one case.
    return Type::make<TypeKind::IntStream>(GenericStream::from_vector({int_value(1)}));
  };
  const auto list = [](std::vector<Type> items) {
    return Type::make<TypeKind::IntList>(GenericList::from_vector(items));
  };
  const auto dictionary = [](Type value) {
    return Type::make<TypeKind::Dictionary>(Dictionary::create().add("k", std::move(value)));
  };
  const GenericList packed = GenericList::from_vector({int_value(1), int_value(2)});
  const Dictionary two_streams = Dictionary::create().add("a", stream()).add("b", stream());
  struct Case {
    const char* what;
    Type value;
    bool holds;
  };
  const Case cases[] = {
      {"a stream", stream(), true},
      {"an Int", int_value(1), false},
      {"packed Ints", Type::make<TypeKind::IntList>(packed), false},
      {"a list built with a stream", list({int_value(1), stream()}), true},
      {"packed Ints with a stream appended",
       Type::make<TypeKind::IntList>(packed.push_back(stream())), true},
      {"a list of values with a stream appended",
       Type::make<TypeKind::IntList>(
           GenericList::from_vector({list({}), int_value(3)}).push_back(stream())),
       true},
      {"a list holding a stream with a value appended",
       Type::make<TypeKind::IntList>(
           GenericList::from_vector({list({}), stream()}).push_back(int_value(3))),
       true},
      {"a list of a list with a stream", list({int_value(1), list({stream()})}), true},
      {"a list of lists without one", list({list({int_value(1)}), list({})}), false},
      {"a dictionary binding a stream", dictionary(stream()), true},
      {"a dictionary in a list in a dictionary", dictionary(list({dictionary(stream())})), true},
      {"a stream binding replaced by an Int",
       Type::make<TypeKind::Dictionary>(
           Dictionary::create().add("k", stream()).add("k", int_value(1))),
       false},
      {"an Int binding replaced by a stream",
       Type::make<TypeKind::Dictionary>(
           Dictionary::create().add("k", int_value(1)).add("k", stream())),
       true},
      {"one of two stream bindings replaced",
       Type::make<TypeKind::Dictionary>(two_streams.add("a", int_value(1))), true},
      {"both stream bindings replaced",
       Type::make<TypeKind::Dictionary>(two_streams.add("a", int_value(1)).add("b", int_value(2))),
       false},
  };
  // holds_stream must follow the current bindings. A replaced stream binding stops counting, while
  // another binding that still holds a stream keeps the dictionary marked.
  for (const Case& c : cases) EXPECT_EQ(c.value.holds_stream(), c.holds) << c.what;
}

}  // namespace
}  // namespace zanbrel
