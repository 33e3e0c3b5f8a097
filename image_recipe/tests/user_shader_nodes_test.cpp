// The user-shader composition nodes, end to end: a small PNG through each node, rendered and
// written as PNG, its pixels compared with values worked out here; Dictionary inputs in key
// order whatever their insertion order, colours and compositions among them converted into the
// working representation; the error texts in their order of detection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/image_recipe/effect_shader_ops.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/tests/image_pixels_support.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using testing::Pixel;

// A row of four opaque pixels, as the expected results below index them left to right.
const std::vector<Pixel> kSource = {{0.2f, 0.4f, 0.6f, 1.0f},
                                    {0.8f, 0.6f, 0.4f, 1.0f},
                                    {0.0f, 1.0f, 0.0f, 1.0f},
                                    {1.0f, 0.0f, 1.0f, 1.0f}};
constexpr Pixel kClear = {0, 0, 0, 0};
// One and a half steps of 8 bits, since the render is compared after a trip through an 8-bit PNG.
constexpr float kTolerance = 1.5f / 255.0f;

Type text(std::string s) { return Type::make<TypeKind::String>(std::move(s)); }
Type number(float v) { return Type::make<TypeKind::Float>(v); }
Type representation(ColorRepresentation r) {
  return Type::make<TypeKind::ColorRepresentation>(
      Opaque<ColorRepresentation>::make(std::make_shared<const ColorRepresentation>(std::move(r))));
}
// `add` returns a new dictionary, so each result is reassigned. Entries go in the order given,
// which the key-order test makes deliberately unsorted.
Type dictionary(std::vector<std::pair<std::string, Type>> entries) {
  Dictionary d = Dictionary::create();
  for (auto& [key, value] : entries) d = d.add(key, std::move(value));
  return Type::make<TypeKind::Dictionary>(std::move(d));
}

class UserShaderNodes : public test::NodeRunTest {
 protected:
  // Builds and runs a graph that goes from constant PNG bytes to an image and then to a
  // composition. On failure it records the error and returns a null value.
  static Type source() {
    Result<Type> value = execute(Graph::composition_from_image(
        Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(testing::rgba_png(kSource))))));
    EXPECT_TRUE(value) << error_text(value);
    return value ? std::move(*value) : Type::null();
  }
  // The picture's own representation: working in it converts nothing.
  static ColorRepresentation source_representation() {
    auto r = source().as_composition()->recipe->color_representation();
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
  }
  static std::shared_ptr<const ImageRecipe> recipe_of(const Result<Type>& value) {
    EXPECT_TRUE(value) << error_text(value);
    if (!value) return nullptr;
    return value->as_composition()->recipe;
  }
  // Renders the recipe to PNG bytes and decodes them back to pixels. A render error returns early
  // through ZB_TRY.
  static Result<std::vector<Pixel>> rendered(const Result<Type>& value) {
    const auto recipe = recipe_of(value);
    if (!recipe) return internal_error("no recipe");
    std::vector<uint8_t> bytes = ZB_TRY(block_on(render_recipe_to_png_bytes(*recipe, *context_)));
    return testing::png_pixels(bytes);
  }
  static void expect_rendered(const Result<Type>& value, const std::vector<Pixel>& want,
                              const char* what) {
    auto got = rendered(value);
    ASSERT_TRUE(got.has_value()) << what << ": " << got.error().message();
    testing::expect_pixels_near(*got, want, kTolerance, what);
  }

  // Every node is built with placeholder constants in each slot. Each test's input list has one
  // value per slot, in the same order.
  static inline const Graph any = Graph::float_constant(0.0f);
  static inline const Graph color_transformer =
      Graph::composition_color_transformer_shader(any, any, any, any, any, any);
  static inline const Graph point_effect =
      Graph::composition_point_effect_shader(any, any, any, any, any, any, any);
  static inline const Graph spacial_effect =
      Graph::composition_spacial_effect_shader(any, any, any, any, any, any);
  static inline const Graph freeform = Graph::composition_freeform_shader(any, any, any, any, any);
};

// The point effect's centre (1.5, 0.5) with radius 0.5 paints only pixel 1. The spacial effect
// samples one pixel to the right, so the last pixel reads past the image and is clear. The
// freeform bounds span three pixels whose centres, x = 0.5, 1.5 and 2.5, divided by 4 give 0.125,
// 0.375 and 0.625 red.
TEST_F(UserShaderNodes, EachKindRendersItsShader) {
  const Type src = source();
  // Input and output share the source's representation, so the swap is the only change to the
  // pixels.
  const Type working = representation(source_representation());
  const Type none = dictionary({});
  const Type centre = Type::make<TypeKind::Point2f>(Point2f(1.5f, 0.5f));
  const Type row = Type::make<TypeKind::Bounds2f>(Bounds2f{Point2f(0, 0), Point2f(3, 1)});
  expect_rendered(
      run_on(color_transformer, {src, text("return vec4<f32>(input.g, input.r, input.b, input.a);"),
                                 text(""), working, working, none}),
      testing::mapped(kSource,
                      [](const Pixel& p) {
                        return Pixel{p[1], p[0], p[2], p[3]};
                      }),
      "colour transformer swaps red and green");
  expect_rendered(run_on(point_effect, {src, text("return vec4<f32>(1.0, 0.0, 0.0, 1.0);"),
                                        text(""), centre, number(0.5f), none, working}),
                  {kSource[0], {1, 0, 0, 1}, kSource[2], kSource[3]},
                  "point effect paints the pixel at its centre only");
  expect_rendered(run_on(spacial_effect, {src, text("return shifted(position);"),
                                          text("fn shifted(p: vec2<f32>) -> vec4<f32> {\n"
                                               "  return sample(p + vec2<f32>(1.0, 0.0));\n}"),
                                          number(0.0f), none, working}),
                  {kSource[1], kSource[2], kSource[3], kClear},
                  "spacial effect reads one pixel along");
  expect_rendered(
      run_on(freeform, {text("return vec4<f32>(canvas_position.x / 4.0, 0.0, 0.0, 1.0);"), text(""),
                        row, working, none}),
      {{0.125f, 0, 0, 1}, {0.375f, 0, 0, 1}, {0.625f, 0, 0, 1}}, "freeform covers its bounds");
}

TEST_F(UserShaderNodes, ColorTransformerRelabelsWithTheOutputRepresentation) {
  // The shader returns its input untouched, so only the label on the result can differ from the
  // source.
  auto result = recipe_of(
      run_on(color_transformer,
             {source(), text("return input;"), text(""), representation(source_representation()),
              representation(ColorRepresentation::oklaba()), dictionary({})}));
  ASSERT_NE(result, nullptr);
  auto got = result->color_representation();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(testing_ops::same_representation(*got, ColorRepresentation::oklaba()));
}

// Keys sorted bytewise whatever the insertion order; a composition entry is an image input
// sampled by name, a colour entry a vec4 in the working representation.
TEST_F(UserShaderNodes, DictionaryEntriesBecomeInputsInKeyOrder) {
  // Bytewise, the uppercase "Zeta" (0x5A) sorts before every lowercase key. The condition `x <
  // 2.5` holds at pixel centres 0.5 and 1.5, where `select` takes the picture scaled by gain 1.0.
  // At 2.5 and 3.5 it takes the tint.
  const Type src = source();
  const ColorRepresentation working_value = source_representation();
  const Type working = representation(working_value);
  // The colour is built in the working representation, so its vec4 reaches the shader with the
  // same values and renders as given.
  auto colour = ProfiledColor::new_rgba({0.25f, 0.5f, 0.75f, 1.0f}, working_value);
  ASSERT_TRUE(colour.has_value());
  const Type colour_value = Type::make<TypeKind::ProfiledColor>(
      Opaque<ProfiledColor>::make(std::make_shared<const ProfiledColor>(*colour)));
  const Type row = Type::make<TypeKind::Bounds2f>(Bounds2f{Point2f(0, 0), Point2f(4, 1)});
  const Type entries = dictionary(
      {{"tint", colour_value}, {"picture", src}, {"Zeta", number(0.5f)}, {"gain", number(1.0f)}});
  const Result<Type> value =
      run_on(freeform, {text("return select(tint, samplePicture(canvas_position) * gain, "
                             "canvas_position.x < 2.0 + Zeta);"),
                        text(""), row, working, entries});
  const auto recipe = recipe_of(value);
  ASSERT_NE(recipe, nullptr);
  const auto* op = recipe->op_as<FreeformShaderOp>();
  ASSERT_NE(op, nullptr);
  std::vector<std::string> names;
  for (const auto& input : op->snippet().inputs) names.push_back(input.name());
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "gain", "picture", "tint"}));
  expect_rendered(value,
                  {kSource[0], kSource[1], {0.25f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
                  "the picture left of x = 2.5, the colour right of it");
}

TEST_F(UserShaderNodes, ErrorsInTheirOrderOfDetection) {
  const Type src = source();
  const Type working = representation(source_representation());
  const Type none = dictionary({});
  const Type centre = Type::make<TypeKind::Point2f>(Point2f(1, 1));
  const Type body = text("return sample(position);");
  const Type loads = text("return textureLoad(t, p, 0);");
  struct Case {
    const char* what;
    Graph node;
    std::vector<Type> inputs;
    std::string message;
  };
  // Each case shows which check wins when several fail. The radius is rejected before the body's
  // forbidden `textureLoad`, and a forbidden call in the body is reported ahead of the one in the
  // helpers. The "dictionary slot" case puts a point in the bounds slot, so the bounds type is
  // what gets reported.
  const Case cases[] = {
      {"composition slot",
       point_effect,
       {number(1), body, text(""), centre, number(1), none, working},
       "Invalid input: expected type Composition"},
      {"point slot",
       point_effect,
       {src, body, text(""), number(1), number(1), none, working},
       "Invalid input: expected type Point2f"},
      {"representation slot",
       spacial_effect,
       {src, body, text(""), number(1), none, number(1)},
       "Invalid input: expected type ColorRepresentation"},
      {"dictionary slot",
       freeform,
       {body, text(""), centre, working, none},
       "Invalid input: expected type Bounds2f"},
      {"dictionary value of another type",
       spacial_effect,
       {src, body, text(""), number(1), dictionary({{"label", text("x")}}), working},
       "Dictionary unexpected type: String"},
      {"negative radius before the forbidden call",
       point_effect,
       {src, loads, text(""), centre, number(-1), none, working},
       "Invalid input: effect_radius must be finite and non-negative, got -1"},
      {"forbidden call in the body before one in the helpers",
       color_transformer,
       {src, loads, text("fn f() { textureDimensions(t); }"), working, working, none},
       "Custom shader uses forbidden function: textureLoad("},
      {"negative displacement",
       spacial_effect,
       {src, body, text(""), number(-2.5f), none, working},
       "Invalid input: max_displacement must be finite and non-negative, got -2.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(run_on(c.node, c.inputs)), c.message) << c.what;
}

// The WGSL is compiled when the composition first renders, not when the node runs.
TEST_F(UserShaderNodes, BadWgslFailsTheRenderNotTheNode) {
  // `nope` names nothing, yet the node still returns a composition. The shader is only compiled,
  // and refused, when the composition renders.
  const Result<Type> value =
      run_on(spacial_effect, {source(), text("return nope;"), text(""), number(0), dictionary({}),
                              representation(source_representation())});
  ASSERT_TRUE(value) << error_text(value);
  auto got = rendered(value);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is<errors::WgslValidationError>()) << got.error().message();
}

}  // namespace
}  // namespace zanbrel
