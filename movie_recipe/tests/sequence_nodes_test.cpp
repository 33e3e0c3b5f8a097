// The sequence node kinds as graph nodes: editing, duration, the frame at a time, the per-frame
// sub-graph with its cache key, and what sequences count against the result cache's budget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "movie_recipe/src/movie_recipe.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Graph f(float v) { return Graph::float_constant(v); }

Graph decoded(PixelRows<PixelRGBAU8> rows) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(write_png(png, PngColorInfo{}, *CPUTexture::make(std::move(rows))));
  return Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(std::move(png))));
}

class SequenceNodes : public test::NodeRunTest {
 protected:
  static Graph picture() {
    return Graph::composition_from_image(decoded(
        PixelRows<PixelRGBAU8>{{PixelRGBAU8{{10, 20, 30, 255}}, PixelRGBAU8{{40, 50, 60, 255}}}}));
  }
  static Graph still(float duration) {
    return Graph::sequence_from_composition_and_duration(picture(), f(duration));
  }
  static float duration_of(const Graph& sequence) {
    Result<Type> value = execute(Graph::sequence_duration(sequence));
    EXPECT_TRUE(value) << error_text(value);
    return value ? *value->as<TypeKind::Float>() : -1;
  }
};

TEST_F(SequenceNodes, EditingKindsBuildTheirRecipes) {
  struct Case {
    const char* name;
    Graph sequence;
    float duration;
  };
  const std::vector<Case> cases = {
      {"still", still(2.5f), 2.5f},
      {"reverse", Graph::sequence_reverse(still(2.5f)), 2.5f},
      {"trim front past the end", Graph::sequence_trim_front(still(2.5f), f(3)), 0},
      {"negative trim lengthens", Graph::sequence_trim_front(still(2.5f), f(-1)), 3.5f},
      {"trim back", Graph::sequence_trim_back(still(2.5f), f(1)), 1.5f},
      {"one sequence twice", Graph::sequence_concatenate(still(2.5f), still(2.5f)), 5},
      {"speed 2", Graph::sequence_adjust_speed(still(3), f(2)), 1.5f},
      {"negative still", still(-1), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(duration_of(c.sequence), c.duration) << c.name;
  EXPECT_TRUE(std::isnan(duration_of(still(kNaN))));
}

TEST_F(SequenceNodes, WrongInputsAndRefusedSpeeds) {
  struct Case {
    Graph graph;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Graph::sequence_reverse(picture()), "Invalid input: expected type Sequence"},
      {Graph::sequence_trim_front(still(1), Graph::int_constant(1)),
       "Invalid input: expected type Float"},
      {Graph::sequence_concatenate(still(1), f(1)), "Invalid input: expected type Sequence"},
      {Graph::sequence_from_composition_and_duration(f(1), picture()),
       "Invalid input: expected type Composition"},
      {Graph::sequence_duration(picture()), "Invalid input: expected type Sequence"},
      {Graph::sequence_adjust_speed(still(1), f(0)),
       "Invalid input: speed must be greater than zero, got 0"},
      {Graph::sequence_adjust_speed(still(1), f(-1.5f)),
       "Invalid input: speed must be greater than zero, got -1.5"},
      // The sequence slot is checked before the time slot.
      {Graph::sequence_composition_at_time(picture(), Graph::int_constant(0)),
       "Invalid input: expected type Sequence"},
      {Graph::sequence_composition_at_time(still(1), Graph::int_constant(0)),
       "Invalid input: expected type Float"},
      {Graph::sequence_composition_at_time(still(1), f(1.5f)),
       "MovieRecipe time out of range: 1.5"},
      {Graph::sequence_composition_at_time(Graph::sequence_concatenate(still(1), still(1)),
                                           f(kNaN)),
       "MovieRecipe time out of range: NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(execute(c.graph)), c.error) << c.error;
}

TEST_F(SequenceNodes, CompositionAtTimeGivesTheStillsPicture) {
  Result<Type> frame = execute(Graph::sequence_composition_at_time(still(2), f(1)));
  ASSERT_TRUE(frame) << error_text(frame);
  Result<Type> direct = execute(picture());
  ASSERT_TRUE(direct) << error_text(direct);
  EXPECT_EQ(frame->as<TypeKind::Composition>()->content_hash,
            direct->as<TypeKind::Composition>()->content_hash);
}

TEST_F(SequenceNodes, SequencesCountTheImagesTheirTreesKeep) {
  const Result<Type> composition = execute(picture());
  ASSERT_TRUE(composition) << error_text(composition);
  const uint64_t image = composition->held_bytes();
  EXPECT_GT(image, 0u);
  const uint64_t node = sizeof(MovieRecipe);
  const Graph time = Graph::input(Manifest::type_definition_float());
  // A frame graph keeps its records and its constants: the PNG's bytes, the brightness.
  const uint64_t record = sizeof(GraphInternal);
  const Bytes large_png = Bytes::make(std::vector<uint8_t>(100'000, 7));  // never decoded
  const Graph large_picture =
      Graph::composition_from_image(Graph::image_from_bytes(Graph::bytes_constant(large_png)));
  const uint64_t large_picture_held = 3 * record + large_png.size();
  const Graph brightened = Graph::composition_brightness_adjust(large_picture, time);
  struct Case {
    const char* name;
    Graph sequence;
    uint64_t held;
  };
  const std::vector<Case> cases = {
      {"still", still(2), image},
      {"reverse", Graph::sequence_reverse(still(2)), node + image},
      {"one still twice", Graph::sequence_concatenate(still(2), still(2)), 2 * (node + image)},
      {"faster after a trim",
       Graph::sequence_adjust_speed(Graph::sequence_trim_front(still(2), f(1)), f(2)),
       2 * node + image},
      // Its frames are made when asked for, but the sequence keeps the caller's frame graph.
      {"per-frame graph", Graph::sequence_graph(f(2), time, large_picture), large_picture_held},
      {"per-frame graph reading the time", Graph::sequence_graph(f(2), time, brightened),
       large_picture_held + 2 * record},
      {"per-frame graph reversed",
       Graph::sequence_reverse(Graph::sequence_graph(f(2), time, large_picture)),
       node + large_picture_held},
  };
  for (const Case& c : cases) {
    const Result<Type> value = execute(c.sequence);
    ASSERT_TRUE(value) << c.name << ": " << error_text(value);
    EXPECT_EQ(value->held_bytes(), c.held) << c.name;
  }
}

TEST_F(SequenceNodes, PerFrameGraphSeesOnlyTheBoundTime) {
  const Graph time = Graph::input(Manifest::type_definition_float());
  const Graph frame = Graph::composition_brightness_adjust(picture(), time);
  const Graph sequence = Graph::sequence_graph(f(2), time, frame);
  EXPECT_EQ(duration_of(sequence), 2);
  // Each time gives its own composition; beyond the duration the frame graph still runs.
  std::vector<uint64_t> hashes;
  for (float t : {0.0f, 0.5f, 3.0f}) {
    Result<Type> at = execute(Graph::sequence_composition_at_time(sequence, f(t)));
    ASSERT_TRUE(at) << t << ": " << error_text(at);
    hashes.push_back(at->as<TypeKind::Composition>()->content_hash);
  }
  EXPECT_NE(hashes[0], hashes[1]);
  EXPECT_NE(hashes[1], hashes[2]);

  // A body reading another, unbound input finds no value; a body of the wrong type fails at
  // frame time while the node itself succeeds.
  const Graph other = Graph::input(Manifest::type_definition_float());
  const Graph unbound =
      Graph::sequence_graph(f(1), time, Graph::composition_brightness_adjust(picture(), other));
  EXPECT_NE(error_text(execute(Graph::sequence_composition_at_time(unbound, f(0)))), "(no error)");
  const Graph numbers = Graph::sequence_graph(f(1), time, time);
  EXPECT_TRUE(execute(numbers));
  EXPECT_EQ(error_text(execute(Graph::sequence_composition_at_time(numbers, f(0)))),
            "Invalid input: expected type Composition");
}

TEST_F(SequenceNodes, PerFrameGraphKeyDependsOnWhichPlaceholderIsRead) {
  auto sequence_reading = [](const Graph& time) {
    return Graph::sequence_graph(f(2), time, Graph::composition_brightness_adjust(picture(), time));
  };
  const Graph first = Graph::input(Manifest::type_definition_float());
  const Graph second = Graph::input(Manifest::type_definition_float());
  const Graph a = sequence_reading(first);
  const Graph b = sequence_reading(second);
  const Graph a_again = sequence_reading(first);
  auto key = [](const Graph& g) { return *g.computation_hash().resolve(*context_); };
  EXPECT_NE(key(a), key(b));
  EXPECT_EQ(key(a), key(a_again));
  // The placeholder leaves the node's unresolved inputs: nothing outside binds it.
  EXPECT_TRUE(a.computation_hash().input_ids().empty());
}

// A result cache that holds a few of the small images below, so that only what the values
// count keeps them alive.
class SequenceCacheBudget : public test::BudgetedNodeRunTest<256 << 10> {
 protected:
  static constexpr uint32_t kSide = 128;

  // An image whose pixels carry `index`, so that every index decodes to an image of its own.
  static Graph distinct_image(uint32_t index) {
    PixelRows<PixelRGBAU8> rows(kSide, std::vector<PixelRGBAU8>(kSide));
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x)
        rows[y][x] = PixelRGBAU8{{uint8_t(x ^ index), uint8_t(y), uint8_t(index * 37), 255}};
    }
    return decoded(std::move(rows));
  }
};

TEST_F(SequenceCacheBudget, SequencesAndShaderInputsOfDistinctImagesLetThemGo) {
  // The first image, which only the cached values of its executions hold once this is let go.
  std::weak_ptr<const Image> first_image;
  {
    const Result<Type> image = execute(distinct_image(0));
    ASSERT_TRUE(image) << error_text(image);
    first_image = image->as<TypeKind::Image>()->object;
  }
  for (uint32_t index = 0; index < 10; ++index) {
    const Graph composition = Graph::composition_from_image(distinct_image(index));
    // The image as a still, and as the only input of a freeform shader's dictionary.
    const Graph sequence = Graph::sequence_from_composition_and_duration(composition, f(1));
    const Graph shader = Graph::composition_freeform_shader(
        Graph::string_constant("return sampleImage(position);"), Graph::string_constant(""),
        Graph::bounds2f_from_x_y_width_height(f(0), f(0), f(8), f(8)),
        Graph::color_representation_s_r_g_b(),
        Graph::dictionary_add(Graph::dictionary_create(), Graph::string_constant("image"),
                              composition));
    for (const Graph& graph : {sequence, shader}) {
      const Result<Type> value = execute(graph);
      ASSERT_TRUE(value) << index << ": " << error_text(value);
      EXPECT_GE(value->held_bytes(), uint64_t{kSide} * kSide * 4) << index;
    }
    const auto usage = context_->result_cache().usage();
    ASSERT_TRUE(usage);
    EXPECT_LE(usage->bytes, kBudget) << index;
  }
  EXPECT_TRUE(first_image.expired());
}

}  // namespace
}  // namespace zanbrel
