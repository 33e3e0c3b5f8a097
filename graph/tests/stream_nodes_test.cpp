// Streams made from lists and single values, their first and collecting consumers, and the
// single-consumer take-over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/src/nodes/stream_operations.hpp"
#include "graph/tests/node_values.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using namespace test;

// block_on adds an outer Result; the failure of either layer is returned, so tests check a single
// Result.
Result<Type> first(Type stream) {
  auto got = block_on(stream_first(std::move(stream)));
  if (!got) return std::unexpected(std::move(got).error());
  return std::move(*got);
}
// Same flattening as first, for stream_collect.
Result<Type> collect(Type stream) {
  auto got = block_on(stream_collect(std::move(stream)));
  if (!got) return std::unexpected(std::move(got).error());
  return std::move(*got);
}

// A source that counts how often it was asked, over fixed items.
class CountingSource final : public StreamSource {
 public:
  // The items vector and the counter are borrowed, not owned, so both must outlive the stream;
  // each new source starts reading from the first item.
  CountingSource(std::vector<StreamItem>* items, int* asked) : items_(items), asked_(asked) {}
  Task<std::optional<StreamItem>> next() override {
    // Counted before the end check, so the call that finds the items used up is counted too.
    ++*asked_;
    if (position_ >= items_->size()) co_return std::nullopt;
    StreamItem& item = (*items_)[position_++];
    // Items are copied out rather than moved, so one vector can feed several streams; an error is
    // cloned, giving each pull its own error.
    if (item) co_return std::optional<StreamItem>(*item);
    co_return std::optional<StreamItem>(std::unexpected(item.error().clone()));
  }

 private:
  std::vector<StreamItem>* items_;
  int* asked_;
  size_t position_ = 0;
};

// Wraps the counting source as an IntStream; the items are not checked to be Ints.
Type counting_int_stream(std::vector<StreamItem>* items, int* asked) {
  return Type::make<TypeKind::IntStream>(
      GenericStream::make(std::make_unique<CountingSource>(items, asked)));
}

TEST(StreamNodes, ListToStreamThenCollectGivesAnEqualList) {
  auto stream = list_to_stream(int_list({1, 2, 3}));
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ(stream->kind(), TypeKind::IntStream);
  auto list = collect(std::move(*stream));
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(ints_of(*list), (std::vector<int32_t>{1, 2, 3}));

  // An empty StringList goes through a StringStream of the same family and collects back as an
  // empty StringList.
  auto empty = list_to_stream(Type::make<TypeKind::StringList>(GenericList()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind(), TypeKind::StringStream);
  auto collected = collect(std::move(*empty));
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->kind(), TypeKind::StringList);
  EXPECT_TRUE(collected->as_generic_list()->empty());
}

TEST(StreamNodes, MakingStreamsFromValuesThatCannotStream) {
  struct Case {
    const char* label;
    Result<Type> made;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"list of a float", list_to_stream(float_value(1)),
                   "Invalid input: expected a list type, found Float"});
  cases.push_back({"list of a stream",
                   list_to_stream(Type::make<TypeKind::IntStream>(GenericStream::from_vector({}))),
                   "Invalid input: expected a list type, found IntStream"});
  // Void has no stream kind, and that is found before the list check.
  cases.push_back({"list of void", list_to_stream(Type::void_value()),
                   "Invalid input: type Void does not have a stream definition"});
  cases.push_back({"object void", object_to_stream(Type::void_value()),
                   "Invalid input: type Void does not have a stream definition"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_text(c.made), c.error);
  }
}

TEST(StreamNodes, FirstYieldsTheFirstItemOrStreamEmpty) {
  EXPECT_EQ(first(*list_to_stream(int_list({7, 8})))->as_int().value_or(-1), 7);
  EXPECT_EQ(first(*object_to_stream(float_value(2.5f)))->as_float().value_or(0), 2.5f);
  auto empty = first(*list_to_stream(int_list({})));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is<errors::StreamEmpty>());
  EXPECT_EQ(empty.error().message(), "Stream Empty");
  // Consumers refuse lists and plain values, naming the kind found.
  EXPECT_EQ(error_text(first(int_list({1}))),
            "Invalid input: expected a stream type, found IntList");
  EXPECT_EQ(error_text(collect(float_value(1))),
            "Invalid input: expected a stream type, found Float");
}

TEST(StreamNodes, ObjectToStreamWrapsTheWholeValueInItsFamilysKinds) {
  auto strings = collect(*object_to_stream(string_value("s")));
  ASSERT_TRUE(strings);
  EXPECT_EQ(strings->kind(), TypeKind::StringList);
  EXPECT_EQ((*strings->as_generic_list())[0].as_string().value_or(""), "s");

  // A list becomes the single item of its own family's stream, and collects as a list of it.
  auto lists = object_to_stream(int_list({1, 2}));
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->kind(), TypeKind::IntStream);
  auto nested = collect(std::move(*lists));
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->kind(), TypeKind::IntList);
  ASSERT_EQ(nested->as_generic_list()->size(), 1u);
  EXPECT_EQ(ints_of((*nested->as_generic_list())[0]), (std::vector<int32_t>{1, 2}));

  // Bool has a stream kind but no list kind: collecting fails only after pulling everything.
  auto bools = object_to_stream(Type::make<TypeKind::Bool>(true));
  ASSERT_TRUE(bools);
  EXPECT_EQ(bools->kind(), TypeKind::BoolStream);
  EXPECT_EQ(error_text(collect(std::move(*bools))), "Unknown type definition: BoolList");
}

TEST(StreamNodes, ConsumersStopAtTheFirstErrorItemOrAfterTheFirstItem) {
  std::vector<StreamItem> items;
  items.push_back(int_value(1));
  items.push_back(fail(errors::DivideByZero{}));
  items.push_back(int_value(3));
  int asked = 0;
  EXPECT_EQ(error_text(collect(counting_int_stream(&items, &asked))), "Divide by zero");
  // collect pulls item 1, then the error item, and stops: asked is 2 and item 3 is never
  // requested.
  EXPECT_EQ(asked, 2);

  asked = 0;
  // first pulls once and never reaches the error item behind it.
  EXPECT_EQ(first(counting_int_stream(&items, &asked))->as_int().value_or(-1), 1);
  EXPECT_EQ(asked, 1);

  std::vector<StreamItem> failing_first;
  failing_first.push_back(fail(errors::IndexOutOfBounds{}));
  asked = 0;
  // When the first item is an error, first returns that error instead of a value.
  EXPECT_EQ(error_text(first(counting_int_stream(&failing_first, &asked))), "Index out of bounds");
}

TEST(StreamNodes, AStreamWithAnotherHolderIsNeitherTakenNorPulled) {
  std::vector<StreamItem> items;
  items.push_back(int_value(1));
  int asked = 0;
  Type stream = counting_int_stream(&items, &asked);
  Type kept = stream;
  // Both consumers take the Type by value, so each call copies stream and adds a holder while it
  // runs; the refusal comes before any pull.
  for (auto* consume : {&first, &collect}) {
    auto got = consume(stream);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is<errors::StreamHadMultipleDependencies>());
    EXPECT_EQ(got.error().message(), "Stream had multiple dependencies");
  }
  EXPECT_EQ(asked, 0);
  // The refused consumers gave their references back: once one of the two remaining holders
  // lets go, the other may consume.
  EXPECT_EQ(kept.get_if<TypeKind::IntStream>()->use_count(), 2u);
  // Dropping this holder leaves kept as the only one, so moving it into collect below is accepted.
  stream = Type::null();
  auto list = collect(std::move(kept));
  ASSERT_TRUE(list);
  EXPECT_EQ(ints_of(*list), std::vector<int32_t>{1});
}

}  // namespace
}  // namespace zanbrel
