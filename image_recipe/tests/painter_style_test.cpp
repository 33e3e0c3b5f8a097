/*
 * Tests how the ready-made brushes and fills turn a colour into WGSL text plus named shader
 * inputs, with the colour converted into the painter's representation. It also tests how hashes
 * follow content while unique ids follow copies, new styles and mode changes.
 */
#include <gtest/gtest.h>

#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/painter/render_style.hpp"

namespace zanbrel {
namespace {

// Built directly in sRGB rather than the painter's representation, so Brush::solid and Fill::solid
// must convert it.
ProfiledColor srgb(float r, float g, float b, float a = 1.0f) {
  return ProfiledColor(ColorRepresentation::srgb(), {r, g, b, a});
}

// The 64-bit digest of any value with a hash(Hasher&) member, so brushes, fills and styles can be
// compared by content.
uint64_t digest(const auto& value) {
  Hasher h;
  value.hash(h);
  return h.digest64();
}

// Reads the four floats of an input holding a Vector4f.
const std::array<float, 4>& vector4f(const CustomTransformerShaderInput& input) {
  return input.input_type().get_if<CustomTransformerShaderInputType::Vector4f>()->value;
}

TEST(PainterStyleTest, ReadyMadeStylesCarryTheColourInThePaintersRepresentation) {
  const Brush brush = Brush::solid(srgb(1, 0, 0), 2.5f).value();
  EXPECT_EQ(brush.function_body, "return _bc_solid_brush_color;");
  EXPECT_EQ(brush.radius, 2.5f);
  ASSERT_EQ(brush.inputs.size(), 1u);
  EXPECT_EQ(brush.inputs[0].name(), "_bc_solid_brush_color");
  // sRGB red in linear ACEScg: mostly red, with some green and blue, alpha unchanged.
  const auto& red = vector4f(brush.inputs[0]);
  // A tolerance of 0.01 allows for the conversion's rounding; alpha passes through exactly.
  EXPECT_NEAR(red[0], 0.613f, 0.01f);
  EXPECT_NEAR(red[1], 0.070f, 0.01f);
  EXPECT_NEAR(red[2], 0.021f, 0.01f);
  EXPECT_EQ(red[3], 1.0f);

  const Fill fill = Fill::solid(srgb(1, 0, 0)).value();
  EXPECT_EQ(fill.function_body, "return _bc_solid_fill_color;");
  EXPECT_EQ(vector4f(fill.inputs[0]), red);

  // The dashed brush's inputs in the order the shader declares them.
  const Brush dashed = Brush::dashed(srgb(1, 0, 0), 3, srgb(0, 0, 1), 1, 4).value();
  ASSERT_EQ(dashed.inputs.size(), 4u);
  const std::array<const char*, 4> names{"_bc_dashed_color_1", "_bc_dashed_color_1_length",
                                         "_bc_dashed_color_2", "_bc_dashed_color_2_length"};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(dashed.inputs[k].name(), names[k]);
  EXPECT_EQ(dashed.inputs[1].input_type().get_if<CustomTransformerShaderInputType::Float>()->value,
            3.0f);
  // The dashed body is multi-line: it opens with a newline but does not end with one.
  EXPECT_EQ(dashed.function_body.front(), '\n');
  EXPECT_NE(dashed.function_body.back(), '\n');
}

TEST(PainterStyleTest, HashesFollowContentAndIdsFollowChanges) {
  const Brush thin = Brush::solid(srgb(0, 1, 0), 1).value();
  const Brush thick = Brush::solid(srgb(0, 1, 0), 2).value();
  EXPECT_NE(digest(thin), digest(thick));
  const Fill fill = Fill::solid(srgb(0, 1, 0)).value();
  EXPECT_NE(digest(fill), digest(Fill::solid(srgb(0, 1, 0.5f)).value()));

  const RenderStyle style(thin, fill);
  // A copy keeps the unique id, while a newly built style of the same content gets another id yet
  // the same digest.
  const RenderStyle copy = style;
  EXPECT_EQ(copy.unique_id(), style.unique_id());
  EXPECT_EQ(digest(copy), digest(style));
  // Same content under another id hashes alike.
  EXPECT_EQ(digest(RenderStyle(thin, fill)), digest(style));

  // Every with_mode call makes a new id, even when it returns to Normal. The digest, by contrast,
  // follows the mode and returns to the original.
  const RenderStyle eraser = style.with_mode(RenderStyleMode::Eraser);
  const RenderStyle back = eraser.with_mode(RenderStyleMode::Normal);
  EXPECT_NE(eraser.unique_id(), style.unique_id());
  EXPECT_NE(back.unique_id(), eraser.unique_id());
  EXPECT_NE(back.unique_id(), style.unique_id());
  EXPECT_NE(digest(eraser), digest(style));
  EXPECT_EQ(digest(back), digest(style));
  EXPECT_EQ(back.mode(), RenderStyleMode::Normal);

  // Presence is hashed, so a brush is never taken for a fill of the same text.
  EXPECT_NE(digest(RenderStyle(thin, std::nullopt)), digest(RenderStyle(std::nullopt, fill)));
  EXPECT_NE(digest(RenderStyle(std::nullopt, std::nullopt)), digest(style));
}

}  // namespace
}  // namespace zanbrel
