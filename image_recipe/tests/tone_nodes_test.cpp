// Tone adjustment nodes, end to end: a small PNG decoded, adjusted by one node, rendered and
// written as PNG, its pixels compared with the node's maths computed here from the source
// pixels. Also the shared node frame: slot order of type errors, node ids, no result caching.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "curve/src/analytic_curves.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/tests/image_pixels_support.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using testing::Pixel;

// Scales each 0..255 channel byte to the 0..1 encoded value that a decoded PNG holds, so 128
// becomes about 0.502; alpha is scaled the same way, so 128 gives a half-transparent pixel.
Pixel from_bytes(int r, int g, int b, int a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Orange, mid grey, a half-transparent blue, a light beige and a dark grey: OkLab lightness
// about 0.587, 0.603, 0.553, 0.889 and 0.187.
const std::vector<Pixel> kSource = {from_bytes(204, 77, 51, 255), from_bytes(128, 128, 128, 255),
                                    from_bytes(51, 115, 191, 128), from_bytes(230, 217, 179, 255),
                                    from_bytes(26, 26, 26, 255)};

// Threshold nodes output opaque white for a pixel that passes.
constexpr Pixel kWhite = {1, 1, 1, 1};
// Threshold nodes output fully transparent black for a pixel that fails.
constexpr Pixel kClear = {0, 0, 0, 0};

// Encoded values in the file carry half-float renders and conversions through XYZ: a few
// thousandths of error, far below any effect tested.
constexpr float kTolerance = 0.006f;

// Runs nodes over the five-pixel source and compares the rendered PNG pixels with expectations
// computed on the test side; execute, run_on, block_on and context_ come from the GPU node-run
// base fixture.
class ToneNodes : public test::NodeRunTest {
 protected:
  // The source picture as a composition graph: bytes, decoded image, image root.
  static Graph source_graph() {
    // The PNG bytes are a constant inside the graph, so every execution decodes the picture again
    // rather than sharing a decoded value.
    return Graph::composition_from_image(
        Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(testing::rgba_png(kSource)))));
  }
  // Executes the source graph once, giving a value that run_on can feed straight into a node's
  // input slot.
  static Type source_value() {
    Result<Type> value = execute(source_graph());
    EXPECT_TRUE(value) << error_text(value);
    // On failure the test is already marked failed, and returning null lets the later runs report
    // their own errors instead of dereferencing an empty result.
    return value ? std::move(*value) : Type::null();
  }

  // The composition of a node's result, rendered to a PNG file and read back.
  static std::vector<Pixel> rendered(const Result<Type>& value) {
    // A node error fails the test with its text; the empty vector then fails the pixel comparison
    // on length instead of being dereferenced.
    EXPECT_TRUE(value) << error_text(value);
    if (!value) return {};
    Result<CompositionValue> composition = value->as_composition();
    EXPECT_TRUE(composition);
    if (!composition) return {};
    // Renders the composition's recipe with the fixture's shared context and waits for the PNG
    // bytes.
    auto bytes = block_on(render_recipe_to_png_bytes(*composition->recipe, *context_));
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? testing::png_pixels(*bytes) : std::vector<Pixel>{};
  }

  // A node over the source picture and what it makes of each source pixel.
  struct NodeCase {
    // Label printed with any mismatching pixel.
    const char* what;
    Graph node;
    // Maps one source pixel to the pixel expected at the same position in the output.
    std::function<Pixel(const Pixel&)> expected;
  };
  // Executes, renders and compares each case in turn, with the expected function applied to every
  // source pixel in source order.
  template <size_t N>
  static void expect_cases(const NodeCase (&cases)[N]) {
    for (const NodeCase& c : cases)
      testing::expect_pixels_near(rendered(execute(c.node)), map_source(c.expected), kTolerance,
                                  c.what);
  }

  // Applies f to each pixel of kSource, keeping their order so results line up with the rendered
  // image.
  static std::vector<Pixel> map_source(const std::function<Pixel(const Pixel&)>& f) {
    return testing::mapped(kSource, f);
  }
};

TEST_F(ToneNodes, FloatParameterNodesChangePixelsAsTheirMathsSays) {
  // Builds an expectation that moves only OkLab L by offset; with +0.1, mid grey goes from about
  // 0.603 to about 0.703 while a and b stay as they were.
  const auto lightness_plus = [](float offset) {
    return [offset](const Pixel& p) {
      Pixel lab = testing::source_to_oklab(p);
      lab[0] += offset;
      return testing::oklab_to_output(lab);
    };
  };
  // The curve that the contrast-2 case expects the node to apply to each linear channel.
  const PivotedSigmoid contrast(0.5f, 2.0f);
  const Graph source = source_graph();
  const NodeCase cases[] = {
      {"brightness +0.1 on OkLab L",
       Graph::composition_brightness_adjust(source, Graph::float_constant(0.1f)),
       lightness_plus(0.1f)},
      {"brightness -0.2 on OkLab L",
       Graph::composition_brightness_adjust(source, Graph::float_constant(-0.2f)),
       lightness_plus(-0.2f)},
      {"contrast 2: sigmoid about 0.5 in linear light",
       Graph::composition_contrast_adjustment(source, Graph::float_constant(2.0f)),
       [&](const Pixel& p) {
         // Each source channel is converted to linear light, passed through the sigmoid, and
         // encoded again.
         return testing::in_linear_source(p, [&](float v) { return contrast.evaluate(v); });
       }},
      {"contrast 0: unchanged",
       Graph::composition_contrast_adjustment(source, Graph::float_constant(0.0f)),
       [](const Pixel& p) { return p; }},
      {"exposure +1 doubles linear light",
       Graph::composition_exposure_adjust(source, Graph::float_constant(1.0f)),
       [](const Pixel& p) { return testing::in_linear_source(p, [](float v) { return 2 * v; }); }},
      {"exposure -2 quarters linear light",
       Graph::composition_exposure_adjust(source, Graph::float_constant(-2.0f)),
       [](const Pixel& p) { return testing::in_linear_source(p, [](float v) { return v / 4; }); }},
      {"lightness threshold 0.57",
       Graph::composition_lightness_threshold(source, Graph::float_constant(0.57f)),
       [](const Pixel& p) { return testing::source_to_oklab(p)[0] > 0.57f ? kWhite : kClear; }},
      {"colour threshold 0.2 on linear values",
       Graph::composition_color_threshold(source, Graph::float_constant(0.2f)),
       [](const Pixel& p) {
         // All three linear channels must be above 0.2; mid grey 128 is about 0.216 linear, so it
         // passes. The test is strict, so at 1.0 no channel can pass and every pixel clears.
         const bool above = testing::png_srgb_to_linear(p[0]) > 0.2f &&
                            testing::png_srgb_to_linear(p[1]) > 0.2f &&
                            testing::png_srgb_to_linear(p[2]) > 0.2f;
         return above ? kWhite : kClear;
       }},
      {"colour threshold 1 clears everything (strict)",
       Graph::composition_color_threshold(source, Graph::float_constant(1.0f)),
       [](const Pixel&) { return kClear; }},
  };
  expect_cases(cases);
}

// Contrasts the two inversions, one applied to encoded values and one applied in linear light,
// with absolute value as a no-op on non-negative data.
TEST_F(ToneNodes, NegativeInvertsEncodedValuesAndColorInvertLinearLight) {
  const Graph source = source_graph();
  const NodeCase cases[] = {
      {"negative", Graph::composition_negative(source),
       [](const Pixel& p) {
         // Flips the encoded colour channels and leaves alpha as it is.
         return Pixel{1 - p[0], 1 - p[1], 1 - p[2], p[3]};
       }},
      {"colour invert", Graph::composition_color_invert(source),
       [](const Pixel& p) { return testing::in_linear_source(p, [](float v) { return 1 - v; }); }},
      {"absolute value of non-negative values", Graph::composition_absolute_value(source),
       [](const Pixel& p) { return p; }},
  };
  expect_cases(cases);
  // Mid grey tells the two inversions apart: 0.5 stays about 0.5 encoded, or becomes about 0.9.
  EXPECT_NEAR(rendered(execute(Graph::composition_negative(source)))[1][0], 0.498f, kTolerance);
  EXPECT_NEAR(rendered(execute(Graph::composition_color_invert(source)))[1][0], 0.9f, 0.01f);
}

// Feeds curves as values through run_on, which replaces the placeholder inputs, and checks which
// channels each curve node reaches.
TEST_F(ToneNodes, CurveNodesApplyTheirCurvesToTheRightComponents) {
  const Gamma square(2.0f), root(0.5f);
  const Type source = source_value();
  const auto curve = [](CurveType c) { return Type::make<TypeKind::Curve>(std::move(c)); };
  const Graph placeholder =
      Graph::float_constant(0.0f);  // the runs below get their inputs directly

  // Slot order is composition, then the red, green and blue curves; the run below passes square,
  // identity and root in that order.
  const Graph rgb =
      Graph::composition_r_g_b_curve(placeholder, placeholder, placeholder, placeholder);
  testing::expect_pixels_near(
      rendered(run_on(rgb, {source, curve(CurveType(square)), curve(CurveType::identity()),
                            curve(CurveType(root))})),
      map_source([&](const Pixel& p) {
        const Pixel r = testing::in_linear_source(p, [&](float v) { return square.evaluate(v); });
        const Pixel b = testing::in_linear_source(p, [&](float v) { return root.evaluate(v); });
        // Red comes from the squared linear value, blue from the square-rooted one, and green and
        // alpha pass through unchanged.
        return Pixel{r[0], p[1], b[2], p[3]};
      }),
      kTolerance, "r squared, g kept, b square-rooted in linear light");

  const Graph l_curve = Graph::composition_l_curve(placeholder, placeholder);
  testing::expect_pixels_near(rendered(run_on(l_curve, {source, curve(CurveType(square))})),
                              map_source([&](const Pixel& p) {
                                Pixel lab = testing::source_to_oklab(p);
                                // Squares lightness alone; mid grey L goes from about 0.603 to
                                // about 0.364.
                                lab[0] = square.evaluate(lab[0]);
                                return testing::oklab_to_output(lab);
                              }),
                              kTolerance, "OkLab L squared, a and b kept");
}

// Feeds wrongly typed values straight into node slots and checks that the message names the type
// expected by the first slot that is wrong.
TEST_F(ToneNodes, InputsAreCheckedInSlotOrderBeforeAnythingIsBuilt) {
  const Type source = source_value();
  const Type number = Type::make<TypeKind::Float>(1.0f);
  const Type curve = Type::make<TypeKind::Curve>(CurveType::identity());
  // A placeholder, since run_on supplies the real inputs.
  const Graph any = Graph::float_constant(0.0f);
  struct Case {
    Graph node;
    std::vector<Type> inputs;
    std::string message;
  };
  // Several cases have more than one wrong slot: brightness with number and source is reported for
  // slot 0. The second RGB-curve case fails on slot 2, although slot 3 is also wrong. With all
  // numbers, slot 0 is reported ahead of the curve slots.
  const Case cases[] = {
      {Graph::composition_brightness_adjust(any, any),
       {number, source},
       "Invalid input: expected type Composition"},
      {Graph::composition_exposure_adjust(any, any),
       {source, source},
       "Invalid input: expected type Float"},
      {Graph::composition_absolute_value(any),
       {number},
       "Invalid input: expected type Composition"},
      {Graph::composition_l_curve(any, any),
       {source, number},
       "Invalid input: expected type Curve"},
      {Graph::composition_r_g_b_curve(any, any, any, any),
       {source, curve, number, number},
       "Invalid input: expected type Curve"},
      {Graph::composition_r_g_b_curve(any, any, any, any),
       {number, number, number, number},
       "Invalid input: expected type Composition"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(run_on(c.node, c.inputs)), c.message);
}

// Executes the same graph twice and checks identity and hashing of the two results.
TEST_F(ToneNodes, ResultsCarryTheNodeIdAndAreBuiltAgainOnEveryExecution) {
  const Graph node = Graph::composition_negative(source_graph());
  Result<Type> first = execute(node);
  Result<Type> second = execute(node);
  ASSERT_TRUE(first && second) << error_text(first) << error_text(second);
  const auto a = first->as_composition();
  const auto b = second->as_composition();
  ASSERT_TRUE(a && b);
  // The recipe records the id of the graph node that built it.
  EXPECT_EQ(a->recipe->node_id(), std::optional<u128>(node.id()));
  // Separately built recipes from the same node hash equal.
  EXPECT_EQ(a->recipe->hash(), b->recipe->hash());
  // The composition's content hash mirrors its recipe's hash.
  EXPECT_EQ(a->content_hash, a->recipe->hash());
  // Not taken from the result cache: each execution built its own recipe.
  EXPECT_NE(a->recipe.get(), b->recipe.get());
}

}  // namespace
}  // namespace zanbrel
