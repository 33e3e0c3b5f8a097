// List, dictionary and stream nodes executed as graphs: values flowing through the executor,
// the single-consumer rule for streams, and map, filter and fold with body sub-graphs that read
// their item and accumulator through Input nodes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "graph/src/nodes/stream_operations.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "graph/tests/node_values.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using test::ints_of;

Graph f(float v) { return Graph::float_constant(v); }
Graph i(int32_t v) { return Graph::int_constant(v); }
Graph s(std::string v) { return Graph::string_constant(std::move(v)); }
Graph float_input() { return Graph::input(Manifest::type_definition_float()); }
Graph int_input() { return Graph::input(Manifest::type_definition_int()); }

Graph float_list(const std::vector<float>& values) {
  Graph list = Graph::float_list_empty();
  for (float v : values) list = Graph::list_append(list, f(v));
  return list;
}
Graph int_list(const std::vector<int32_t>& values) {
  Graph list = Graph::int_list_empty();
  for (int32_t v : values) list = Graph::list_append(list, i(v));
  return list;
}

// A run that must not happen: the kind's result should come from the cache or not be needed.
Result<Type> refuse_to_run(const GraphNode&, NodeRun&) {
  return internal_error("ran although it was not needed");
}

// How many levels of two-item lists `level` nests, following each level's second item; `level`
// is left at the innermost value.
int two_item_levels(Type& level) {
  int depth = 0;
  for (; level.is_list() && level.as_generic_list()->size() == 2; ++depth) {
    level = (*level.as_generic_list())[1];
  }
  return depth;
}

class CollectionGraphs : public test::NodeRunTest {
 protected:
  static std::vector<float> floats_of(const Result<Type>& value) {
    if (!value) {
      ADD_FAILURE() << value.error().message();
      return {};
    }
    auto list = value->as_float_list();
    if (!list) {
      ADD_FAILURE() << list.error().message();
      return {};
    }
    return list->as_float_list()->to_vec();
  }
};

// Each level holds the level below twice: 80 nodes whose result nests 2^40 lists in shared
// storage. Keeping each level's result in the cache must not walk what the levels share.
TEST_F(CollectionGraphs, AListHoldingTheLevelBelowTwiceExecutesFortyLevelsDeep) {
  Graph list = int_list({1});
  for (int level = 0; level < 40; ++level) {
    list = Graph::list_append(Graph::object_to_list(list), list);
  }
  const Result<Type> value = execute(list);
  ASSERT_TRUE(value) << value.error().message();
  Type level = *value;
  EXPECT_EQ(two_item_levels(level), 40);
  EXPECT_EQ(ints_of(level), (std::vector<int32_t>{1}));
  EXPECT_GT(value->held_bytes(), uint64_t{1} << 40);
}

TEST_F(CollectionGraphs, ListNodesOverBuiltLists) {
  Graph range = Graph::int_range(i(4), i(6));
  EXPECT_EQ(execute(Graph::list_get(range, i(1)))->as_int().value_or(0), 5);
  EXPECT_EQ(execute(Graph::list_first(range))->as_int().value_or(0), 4);
  EXPECT_EQ(execute(Graph::list_length(range))->as_int().value_or(0), 3);
  EXPECT_EQ(execute(Graph::list_length(Graph::string_list_empty()))->as_int().value_or(-1), 0);
  EXPECT_EQ(ints_of(*execute(Graph::list_append(range, i(7)))), (std::vector<int32_t>{4, 5, 6, 7}));
  auto wrapped = execute(Graph::object_to_list(f(1.5f)));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->kind(), TypeKind::FloatList);

  const struct {
    const char* label;
    Graph graph;
    std::string error;
  } failures[] = {
      {"index past the end", Graph::list_get(range, i(3)), "Index out of bounds"},
      {"negative index on a float", Graph::list_get(f(1), i(-1)), "Index out of bounds"},
      {"float as list", Graph::list_get(f(1), i(0)),
       "Invalid input: expected a list type, found Float"},
      {"float index", Graph::list_get(range, f(0)), "Invalid input: expected type Int"},
      {"first of empty", Graph::list_first(Graph::int_list_empty()), "Index out of bounds"},
      {"bool to list", Graph::object_to_list(Graph::bool_constant(true)),
       "Unknown type definition: BoolList"},
      {"append to a string", Graph::list_append(s("x"), i(1)),
       "Invalid input: expected a list type, found String"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_text(execute(c.graph)), c.error);
  }
}

TEST_F(CollectionGraphs, ARangeTooLongToHoldFailsWithAnErrorInsteadOfEndingTheProcess) {
  const int32_t lo = std::numeric_limits<int32_t>::min();
  const int32_t hi = std::numeric_limits<int32_t>::max();
  auto length = execute(Graph::list_length(Graph::int_range(i(lo), i(hi))));
  ASSERT_FALSE(length);
}

TEST_F(CollectionGraphs, DictionariesBindKeysUnderFreshIdentitiesAndCheckTheirInputs) {
  Graph first = Graph::dictionary_add(Graph::dictionary_create(), s("k"), i(1));
  Graph second = Graph::dictionary_add(first, s("k"), s("text"));
  auto one = execute(first);
  auto two = execute(second);
  ASSERT_TRUE(one && two);
  Dictionary d1 = *one->as_dictionary();
  Dictionary d2 = *two->as_dictionary();
  EXPECT_EQ(d2.size(), 1u);
  EXPECT_EQ(d2.find("k")->as_string().value_or(""), "text");
  EXPECT_NE(d1.id(), d2.id());
  EXPECT_EQ(d1.find("k")->as_int().value_or(0), 1);

  EXPECT_EQ(error_text(execute(Graph::dictionary_add(f(1), s("k"), i(1)))),
            "Invalid input: expected type Dictionary");
  EXPECT_EQ(error_text(execute(Graph::dictionary_add(Graph::dictionary_create(), i(1), i(1)))),
            "Invalid input: expected type String");
}

TEST_F(CollectionGraphs, StreamsFromListsAndValuesBackIntoValues) {
  auto collected =
      execute(Graph::stream_collect(Graph::list_to_stream(Graph::int_range(i(1), i(3)))));
  ASSERT_TRUE(collected) << collected.error().message();
  EXPECT_EQ(ints_of(*collected), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(
      execute(Graph::stream_first(Graph::list_to_stream(int_list({7, 8}))))->as_int().value_or(0),
      7);
  auto strings = execute(Graph::stream_collect(Graph::object_to_stream(s("one"))));
  ASSERT_TRUE(strings);
  EXPECT_EQ(strings->kind(), TypeKind::StringList);

  const struct {
    const char* label;
    Graph graph;
    std::string error;
  } failures[] = {
      {"first of empty", Graph::stream_first(Graph::list_to_stream(Graph::int_list_empty())),
       "Stream Empty"},
      {"first of a list", Graph::stream_first(int_list({1})),
       "Invalid input: expected a stream type, found IntList"},
      {"stream of a float", Graph::list_to_stream(f(1)),
       "Invalid input: expected a list type, found Float"},
      {"collect bools", Graph::stream_collect(Graph::object_to_stream(Graph::bool_constant(true))),
       "Unknown type definition: BoolList"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_text(execute(c.graph)), c.error);
  }
}

TEST_F(CollectionGraphs, AStreamWithTwoConsumersCannotBeTakenOver) {
  Graph stream = Graph::list_to_stream(int_list({1, 2}));
  Graph both = Graph::list_append(Graph::stream_collect(stream), Graph::stream_first(stream));
  EXPECT_EQ(error_text(execute(both)), "Stream had multiple dependencies");

  // Still so when the cache already answers one of the two readers: the outcome does not depend
  // on what earlier executions stored.
  Graph warm = Graph::list_to_stream(int_list({1, 2, 3}));
  EXPECT_EQ(ints_of(*execute(Graph::stream_collect(warm))), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(error_text(execute(
                Graph::list_append(Graph::stream_collect(warm), Graph::stream_first(warm)))),
            "Stream had multiple dependencies");

  // The refused consumer lets its reference go, so the other one may still finish and be
  // cached: each case below uses a stream of its own.
  Graph shared = Graph::list_to_stream(int_list({5, 6}));
  Graph mapped = Graph::stream_map(shared, int_input(), i(0));
  EXPECT_EQ(error_text(execute(
                Graph::list_append(Graph::stream_collect(mapped), Graph::stream_first(shared)))),
            "Stream had multiple dependencies");
}

// If, and a fold over nothing whose accumulator is a stream, are cached kinds that pass a stream
// on. The stream must reach its one consumer, or the caller, with no other holder (the result
// cache least of all), in every execution of the graph.
TEST_F(CollectionGraphs, AStreamPassedOnByACachedKindIsReadAsTheStreamItCarries) {
  Graph item = int_input();
  Graph acc = int_input();
  Graph yes = Graph::bool_constant(true);
  Graph no = Graph::int_greater_than(i(1), i(2));
  const struct {
    const char* label;
    Graph stream;
    std::vector<int32_t> items;
  } cases[] = {
      {"then",
       Graph::if_(yes, Graph::list_to_stream(int_list({3})), Graph::list_to_stream(int_list({4}))),
       {3}},
      {"otherwise",
       Graph::if_(no, Graph::list_to_stream(int_list({3})), Graph::list_to_stream(int_list({4}))),
       {4}},
      {"one value",
       Graph::if_(yes, Graph::object_to_stream(i(5)), Graph::object_to_stream(i(6))),
       {5}},
      {"mapped",
       Graph::if_(yes,
                  Graph::stream_map(Graph::list_to_stream(int_list({1, 2})), item,
                                    Graph::int_multiply(item, i(10))),
                  Graph::object_to_stream(i(6))),
       {10, 20}},
      {"filtered",
       Graph::if_(no, Graph::object_to_stream(i(6)),
                  Graph::stream_filter(Graph::list_to_stream(Graph::int_range(i(1), i(4))), item,
                                       Graph::int_greater_than(item, i(2)))),
       {3, 4}},
      {"nested",
       Graph::if_(yes, Graph::if_(no, Graph::object_to_stream(i(7)), Graph::object_to_stream(i(8))),
                  Graph::object_to_stream(i(9))),
       {8}},
      {"fold over nothing",
       Graph::stream_fold(Graph::list_to_stream(Graph::int_list_empty()),
                          Graph::list_to_stream(int_list({11, 12})), acc, item, acc),
       {11, 12}},
  };
  // Each execution below runs the stream's kind anew: a kept stream would answer the later ones.
  auto read_as_root = [](const Graph& graph, const std::vector<int32_t>& items) {
    Result<Type> root = execute(graph);
    ASSERT_TRUE(root) << root.error().message();
    const GenericStream* stream = root->get_if<TypeKind::IntStream>();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->use_count(), 1u);
    const Result<Type> read = block_on(stream_collect(std::move(*root)));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(ints_of(*read), items);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ints_of(execute(Graph::stream_collect(c.stream)).value_or(Type::null())), c.items);
    EXPECT_EQ(execute(Graph::stream_first(c.stream)).value_or(Type::null()).as_int().value_or(-1),
              c.items[0]);
    read_as_root(c.stream, c.items);
    read_as_root(c.stream, c.items);
  }
}

// Only stream results stay out of the cache: an If that passes on any other value is answered
// from the cache in a later execution, while an If over a stream runs again.
TEST_F(CollectionGraphs, AnIfKeepsItsOtherResultsCached) {
  Graph list = Graph::if_(Graph::bool_constant(false), int_list({1}), int_list({2, 3}));
  Graph stream = Graph::if_(Graph::bool_constant(true), Graph::object_to_stream(i(4)),
                            Graph::object_to_stream(i(5)));
  ASSERT_TRUE(execute(list));
  ASSERT_TRUE(execute(stream));
  ScopedNodeRun no_if(NodeKind::If, &refuse_to_run);
  const Result<Type> again = execute(list);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(ints_of(*again), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(error_text(execute(stream)), "Internal error: ran although it was not needed");
}

// A list or dictionary holding a stream, at any depth, is kept by the result cache no more than
// a stream is: a cached kind that makes or passes on such a value (ListAppend, ListFirst, If)
// must leave the stream to its one consumer in every execution, not answer a later one with a
// stream already read.
TEST_F(CollectionGraphs, AValueHoldingAStreamIsNeverKept) {
  Graph in_list = Graph::stream_collect(Graph::list_first(
      Graph::list_append(Graph::int_list_empty(), Graph::list_to_stream(int_list({1, 2})))));
  for (int round = 0; round < 2; ++round) {
    const Result<Type> read = execute(in_list);
    ASSERT_TRUE(read) << "round " << round << ": " << read.error().message();
    EXPECT_EQ(ints_of(*read), (std::vector<int32_t>{1, 2})) << "round " << round;
  }

  Graph yes = Graph::bool_constant(true);
  Graph empty = Graph::dictionary_create();
  Graph bound = Graph::dictionary_add(empty, s("s"), Graph::list_to_stream(int_list({3, 4})));
  const struct {
    const char* label;
    Graph value;
  } cases[] = {
      {"a dictionary through If", Graph::if_(yes, bound, empty)},
      {"a dictionary in a dictionary through If",
       Graph::if_(yes, Graph::dictionary_add(empty, s("d"), bound), empty)},
      {"a list through If", Graph::if_(yes,
                                       Graph::list_append(Graph::int_list_empty(),
                                                          Graph::list_to_stream(int_list({3, 4}))),
                                       Graph::int_list_empty())},
  };
  // The stream the root holds, following each dictionary's one binding and each list's item.
  auto stream_inside = [](Type value) {
    while (!value.is_stream()) {
      if (const Dictionary* d = value.get_if<TypeKind::Dictionary>()) {
        const Type* inner = d->find("d");
        value = inner != nullptr ? *inner : *d->find("s");
      } else {
        value = (*value.as_generic_list())[0];
      }
    }
    return value;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (int round = 0; round < 2; ++round) {
      Result<Type> root = execute(c.value);
      ASSERT_TRUE(root) << "round " << round << ": " << root.error().message();
      Type stream = stream_inside(*root);
      root = Type::null();
      EXPECT_EQ(stream.get_if<TypeKind::IntStream>()->use_count(), 1u) << "round " << round;
      const Result<Type> read = block_on(stream_collect(std::move(stream)));
      ASSERT_TRUE(read) << "round " << round << ": " << read.error().message();
      EXPECT_EQ(ints_of(*read), (std::vector<int32_t>{3, 4})) << "round " << round;
    }
  }
}

TEST_F(CollectionGraphs, MapEvaluatesItsBodyPerItem) {
  Graph item = float_input();
  Graph mapped = Graph::stream_map(Graph::list_to_stream(float_list({1, 2})), item,
                                   Graph::float_add(item, f(1)));
  EXPECT_EQ(floats_of(execute(Graph::stream_collect(mapped))), (std::vector<float>{2, 3}));

  // 1 / (item - 2) fails for the second item only.
  Graph failing_item = float_input();
  Graph failing_body = Graph::float_divide(f(1), Graph::float_subtract(failing_item, f(2)));
  auto over = [&](std::vector<float> items) {
    return Graph::stream_map(Graph::list_to_stream(float_list(items)), failing_item, failing_body);
  };
  // The first item alone is evaluated.
  EXPECT_EQ(execute(Graph::stream_first(over({1, 2, 3})))->as_float().value_or(0), -1.0f);
  EXPECT_EQ(error_text(execute(Graph::stream_collect(over({1, 2, 3})))), "Divide by zero");
  EXPECT_EQ(error_text(execute(Graph::stream_first(over({2})))), "Divide by zero");
}

TEST_F(CollectionGraphs, AMapWhoseBodyYieldsNothingFailsBeforeAnyItemIsEvaluated) {
  // The upload's run is never reached: the body's static type alone decides.
  Graph item = float_input();
  Graph upload =
      Graph::upload_bytes(Graph::bytes_constant(Bytes::make({1})), s("http://x"), s("text/plain"));
  ScopedNodeRun no_upload(NodeKind::UploadBytes, &refuse_to_run);
  Graph mapped = Graph::stream_map(Graph::list_to_stream(float_list({1})), item, upload);
  EXPECT_EQ(error_text(execute(Graph::stream_collect(mapped))),
            "Invalid input: type Void does not have a stream definition");
}

TEST_F(CollectionGraphs, MapBodiesSeeOnlyTheirOwnItem) {
  // A Float item over Int items fails at the first item, naming both types by display name.
  Graph float_item = float_input();
  auto mismatch = execute(Graph::stream_collect(
      Graph::stream_map(Graph::list_to_stream(int_list({1})), float_item, float_item)));
  EXPECT_EQ(error_text(mismatch),
            fmt::format("Invalid input: Input graph {} expected {}, but received {}.",
                        to_decimal(float_item.id()), Manifest::type_definition_float().display_name,
                        Manifest::type_definition_int().display_name));

  // An inner map whose body refers to the outer item sees no binding for it; the same outer
  // item used in the inner stream graph is evaluated by the outer body and sees the item.
  Graph outer = int_input();
  Graph inner_item = int_input();
  Graph inner = Graph::stream_first(Graph::stream_map(Graph::object_to_stream(outer), inner_item,
                                                      Graph::int_add(inner_item, i(10))));
  Graph uses_outer_in_stream =
      Graph::stream_map(Graph::list_to_stream(int_list({1, 2})), outer, inner);
  EXPECT_EQ(ints_of(*execute(Graph::stream_collect(uses_outer_in_stream))),
            (std::vector<int32_t>{11, 12}));

  Graph inner_body_reads_outer =
      Graph::stream_first(Graph::stream_map(Graph::object_to_stream(i(5)), inner_item, outer));
  Graph outer_map =
      Graph::stream_map(Graph::list_to_stream(int_list({1})), outer, inner_body_reads_outer);
  EXPECT_EQ(error_text(execute(Graph::stream_collect(outer_map))),
            fmt::format("Invalid input: No input value was provided for graph {}.",
                        to_decimal(outer.id())));
}

TEST_F(CollectionGraphs, FilterKeepsItemsWhoseBodyYieldsTrue) {
  Graph item = int_input();
  auto filter = [&](std::vector<int32_t> items, Graph body) {
    return Graph::stream_filter(Graph::list_to_stream(int_list(items)), item, body);
  };
  Graph above_two = Graph::int_greater_than(item, i(2));
  EXPECT_EQ(ints_of(*execute(Graph::stream_collect(filter({1, 3, 2, 4}, above_two)))),
            (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(error_text(execute(Graph::stream_first(filter({1, 2}, above_two)))), "Stream Empty");
  EXPECT_EQ(error_text(execute(Graph::stream_collect(filter({1}, Graph::int_add(item, i(1)))))),
            "Invalid input: expected type Bool");
}

TEST_F(CollectionGraphs, FoldCarriesItsAccumulatorThroughTheStream) {
  Graph acc = float_input();
  Graph item = float_input();
  Graph sum = Graph::stream_fold(Graph::list_to_stream(float_list({1, 2, 3})), f(0), acc, item,
                                 Graph::float_add(acc, item));
  EXPECT_EQ(execute(sum)->as_float().value_or(0), 6.0f);

  // Over an empty stream the initial accumulator comes back whatever its type.
  Graph untouched = Graph::stream_fold(Graph::list_to_stream(Graph::float_list_empty()), s("start"),
                                       acc, item, Graph::float_add(acc, item));
  EXPECT_EQ(execute(untouched)->as_string().value_or(""), "start");

  // One graph in both parameter slots is bound to the item.
  Graph both = int_input();
  Graph last =
      Graph::stream_fold(Graph::list_to_stream(int_list({4, 9})), i(100), both, both, both);
  EXPECT_EQ(execute(last)->as_int().value_or(0), 9);

  Graph failing = Graph::stream_fold(Graph::list_to_stream(float_list({1, 2})), f(0), acc, item,
                                     Graph::float_divide(acc, Graph::float_subtract(item, f(2))));
  EXPECT_EQ(error_text(execute(failing)), "Divide by zero");
  EXPECT_EQ(error_text(execute(Graph::stream_fold(f(1), f(0), acc, item, acc))),
            "Invalid input: expected a stream type, found Float");
}

// Each step's body holds the accumulator twice, so after 64 items the accumulator nests 2^64
// lists in shared storage. Every step keys its body's nodes with the accumulator bound; keying
// must cost the same at any size of what is bound, never walk it.
TEST_F(CollectionGraphs, AFoldKeysItsStepsAtTheSameCostAtAnyAccumulatorSize) {
  Graph acc = Graph::input(Manifest::type_definition_int_list());
  Graph item = int_input();
  Graph doubled =
      Graph::stream_fold(Graph::list_to_stream(Graph::int_range(i(1), i(64))), int_list({1}), acc,
                         item, Graph::list_append(Graph::object_to_list(acc), acc));
  const Result<Type> value = execute(doubled);
  ASSERT_TRUE(value) << value.error().message();
  Type level = *value;
  EXPECT_EQ(two_item_levels(level), 64);
  EXPECT_EQ(ints_of(level), (std::vector<int32_t>{1}));

  // A fold appending its items makes the list the same keys as the list made at once.
  Graph appended =
      Graph::stream_fold(Graph::list_to_stream(Graph::int_range(i(1), i(300))),
                         Graph::int_list_empty(), acc, item, Graph::list_append(acc, item));
  Graph length = Graph::list_length(acc);
  ASSERT_TRUE(execute(Graph::stream_collect(
      Graph::stream_map(Graph::list_to_stream(Graph::object_to_list(appended)), acc, length))));
  ScopedNodeRun cached_only(NodeKind::ListLength, &refuse_to_run);
  const Result<Type> lengths = execute(Graph::stream_collect(Graph::stream_map(
      Graph::list_to_stream(Graph::object_to_list(Graph::int_range(i(1), i(300)))), acc, length)));
  ASSERT_TRUE(lengths) << lengths.error().message();
  EXPECT_EQ(ints_of(*lengths), (std::vector<int32_t>{300}));
}

TEST_F(CollectionGraphs, CachedConsumersAnswerASecondExecutionWithoutMakingTheStream) {
  Graph collect = Graph::stream_collect(Graph::list_to_stream(int_list({31, 32})));
  Graph acc = int_input();
  Graph item = int_input();
  Graph fold = Graph::stream_fold(Graph::list_to_stream(int_list({33, 34})), i(0), acc, item,
                                  Graph::int_add(acc, item));
  ASSERT_TRUE(execute(collect));
  ASSERT_TRUE(execute(fold));
  // Built again from the same constants: same keys, so neither stream is made a second time.
  ScopedNodeRun no_streams(NodeKind::ListToStream, &refuse_to_run);
  EXPECT_EQ(ints_of(*execute(Graph::stream_collect(Graph::list_to_stream(int_list({31, 32}))))),
            (std::vector<int32_t>{31, 32}));
  EXPECT_EQ(execute(fold)->as_int().value_or(0), 67);
  // A stream that is not cached under a consumer is made anew and refused here.
  EXPECT_EQ(error_text(execute(Graph::stream_first(Graph::list_to_stream(int_list({31}))))),
            "Internal error: ran although it was not needed");
}

TEST_F(CollectionGraphs, MapHashesNameTheItemOnlyWhenTheBodyUsesIt) {
  Graph stream = Graph::list_to_stream(float_list({1}));
  Graph item_a = float_input();
  Graph item_b = float_input();
  Graph uses_a = Graph::stream_map(stream, item_a, Graph::float_add(item_a, f(1)));
  Graph uses_b = Graph::stream_map(stream, item_b, Graph::float_add(item_b, f(1)));
  EXPECT_NE(uses_a.computation_hash().digest64(), uses_b.computation_hash().digest64());
  // The item's id stays out of the node's Input ids: its bound value changes per item.
  EXPECT_TRUE(uses_a.computation_hash().input_ids().empty());

  Graph ignores_a = Graph::stream_map(stream, item_a, Graph::float_add(f(2), f(1)));
  Graph ignores_b = Graph::stream_map(stream, item_b, Graph::float_add(f(2), f(1)));
  EXPECT_EQ(ignores_a.computation_hash().digest64(), ignores_b.computation_hash().digest64());
  // A body that ignores its item still runs once per item.
  EXPECT_EQ(
      floats_of(execute(Graph::stream_collect(Graph::stream_map(
          Graph::list_to_stream(float_list({1, 2, 3})), item_a, Graph::float_add(f(2), f(1)))))),
      (std::vector<float>{3, 3, 3}));

  // Swapping the accumulator and item graphs of a fold changes its hash.
  Graph acc = float_input();
  Graph body = Graph::float_subtract(acc, item_a);
  Graph fold = Graph::stream_fold(stream, f(0), acc, item_a, body);
  Graph swapped = Graph::stream_fold(stream, f(0), item_a, acc, body);
  EXPECT_NE(fold.computation_hash().digest64(), swapped.computation_hash().digest64());
}

// Folds nested `depth` deep, each body holding the next fold: the first item of the outermost
// keeps every level waiting at once, so a waiting level that held a pool worker would starve
// the pool long before the innermost body could run.
TEST_F(CollectionGraphs, NestedBodiesWaitWithoutHoldingWorkers) {
  const int depth = 24;
  Graph inner = i(1);
  for (int level = 0; level < depth; ++level) {
    Graph acc = int_input();
    Graph item = int_input();
    inner = Graph::stream_fold(Graph::list_to_stream(int_list({level, level})), i(0), acc, item,
                               Graph::int_add(acc, inner));
  }
  auto value = execute(inner);
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ(value->as_int().value_or(0), 1 << depth);
}

}  // namespace
}  // namespace zanbrel
