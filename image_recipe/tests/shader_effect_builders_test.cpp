// The caller-written pass builders: the reach check comes first and names the value as the
// user wrote it, then the forbidden-function check over body and helpers; accepted arguments
// land in the operation unchanged.
#include "image_recipe/src/builders/shader_effect_builders.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "image_recipe/src/image_recipe/effect_shader_ops.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::builders {
namespace {

using testing_ops::box;

// kInf and kNaN are reach values that are not finite; the expected texts below show how the
// builders print them, as "inf" and "NaN".
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ArgumentsLandInTheOperations compares the hash of one base() with the hash of a second, separate
// call, so that check relies on two equal fake recipes hashing alike even though each holds its
// own Probe.
ImageRecipe base() {
  return testing_ops::fake(
      testing_ops::FakeOp(std::make_shared<testing_ops::Probe>(), 1, box(0, 0, 4, 4)));
}

// Each case expects exactly one outcome: an InvalidInput with a given description, a
// forbidden-function message, or success. An empty string in a field means that outcome is not
// expected.
TEST(ShaderEffectBuilders, ChecksInOrderWithTheirTexts) {
  enum class Builder { Point, Spacial, Freeform };
  struct Case {
    const char* name;
    Builder builder;
    float reach;
    std::string body;
    std::string helpers;
    std::string invalid_input;  // the InvalidInput description, if that is the error
    std::string forbidden;      // the forbidden text, if that is the error
  };
  // This body calls only sample, so cases that use it can fail only on their reach value.
  const std::string ok = "return sample(position);";
  // Negative values print without trailing zeros, as "-1" and "-2.5". The fifth case shows the
  // reach check runs before the forbidden check. The sixth case reports textureLoad( although
  // textureDimensions( comes first in the body, so the function reported does not follow its
  // position in the text. -0.0f passes because it does not compare below zero.
  const Case cases[] = {
      {"negative radius", Builder::Point, -1.0f, ok, "",
       "effect_radius must be finite and non-negative, got -1", ""},
      {"infinite radius", Builder::Point, kInf, ok, "",
       "effect_radius must be finite and non-negative, got inf", ""},
      {"NaN displacement", Builder::Spacial, kNaN, ok, "",
       "max_displacement must be finite and non-negative, got NaN", ""},
      {"fractional displacement", Builder::Spacial, -2.5f, ok, "",
       "max_displacement must be finite and non-negative, got -2.5", ""},
      {"a bad radius before a forbidden call", Builder::Point, -1.0f, "textureLoad(t, p, 0);", "",
       "effect_radius must be finite and non-negative, got -1", ""},
      {"textureLoad( before textureDimensions(", Builder::Spacial, 1.0f,
       "textureDimensions(t); textureLoad(t, p, 0);", "", "", "textureLoad("},
      {"in the helpers", Builder::Point, 1.0f, ok, "fn f() { textureDimensions(t); }", "",
       "textureDimensions("},
      {"freeform", Builder::Freeform, 0.0f, "return textureLoad(t, p, 0);", "", "", "textureLoad("},
      {"negative zero radius", Builder::Point, -0.0f, ok, "", "", ""},
      {"zero displacement", Builder::Spacial, 0.0f, ok, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda is called immediately so that built can be set from a switch.
    Result<ImageRecipe> built = [&]() -> Result<ImageRecipe> {
      switch (c.builder) {
        case Builder::Point:
          return point_effect_shader(base(), c.body, c.helpers, {1, 1}, {}, c.reach);
        case Builder::Spacial:
          return spacial_effect_shader(base(), c.body, c.helpers, {}, c.reach);
        case Builder::Freeform:
          // Freeform leaves the switch and reaches the shared return below. As a result, every
          // value of the enum ends in a return.
          break;
      }
      // freeform_shader has no reach parameter, so c.reach does nothing in the freeform case.
      return freeform_shader(c.body, c.helpers, box(0, 0, 2, 2), ColorRepresentation::srgb(), {});
    }();
    // invalid_input is tested first. No case fills both expected strings.
    if (!c.invalid_input.empty()) {
      ASSERT_FALSE(built.has_value());
      // get_if gives nullptr when the error is some other variant. The message is printed to
      // explain the failure.
      const auto* error = built.error().get_if<errors::InvalidInput>();
      ASSERT_NE(error, nullptr) << built.error().message();
      EXPECT_EQ(error->description, c.invalid_input);
    } else if (!c.forbidden.empty()) {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error().message(), "Custom shader uses forbidden function: " + c.forbidden);
    } else {
      // gtest streams the message only when the expectation fails, so error() is read only when
      // built holds no value.
      EXPECT_TRUE(built.has_value()) << built.error().message();
    }
  }
}

TEST(ShaderEffectBuilders, ArgumentsLandInTheOperations) {
  auto point = point_effect_shader(base(), "b", "h", {2, 3}, {}, 5.0f);
  ASSERT_TRUE(point.has_value());
  const auto* p = point->op_as<PointEffectShaderOp>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->snippet().function_body, "b");
  EXPECT_EQ(p->snippet().helpers, "h");
  // The parentheses keep the comma in the array braces from splitting the macro's arguments.
  EXPECT_EQ(p->effect_center_point(), (std::array<float, 2>{2, 3}));
  EXPECT_EQ(p->effect_radius(), 5.0f);
  // The operation must wrap the recipe it was given; the check compares it by hash with a freshly
  // built base().
  EXPECT_EQ(p->input().hash(), base().hash());

  auto spacial = spacial_effect_shader(base(), "b", "h", {}, 1.5f);
  ASSERT_TRUE(spacial.has_value());
  ASSERT_NE(spacial->op_as<SpacialEffectShaderOp>(), nullptr);
  EXPECT_EQ(spacial->op_as<SpacialEffectShaderOp>()->max_displacement(), 1.5f);

  // Freeform takes no input recipe. Its bounds and representation come straight from the
  // arguments.
  auto freeform = freeform_shader("b", "h", box(1, 2, 3, 4), ColorRepresentation::oklaba(), {});
  ASSERT_TRUE(freeform.has_value());
  EXPECT_EQ(freeform->kind(), ImageRecipeKind::FreeformShader);
  EXPECT_EQ(freeform->working_space_bounds(), box(1, 2, 3, 4));
  // color_representation returns an optional, so its presence is asserted before it is compared.
  auto representation = freeform->color_representation();
  ASSERT_TRUE(representation.has_value());
  EXPECT_TRUE(testing_ops::same_representation(*representation, ColorRepresentation::oklaba()));
}

}  // namespace
}  // namespace zanbrel::builders
