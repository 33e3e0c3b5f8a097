// Recipes over decoded images and renders to images: the image root's extent, hit test,
// identity and representation, and a render that comes back as a PNG-kind image.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;

// Tests that need a live GPU context, each with its own uploaded texture.
class RecipeImageGpu : public GpuSuite {
 protected:
  // A 4 x 3 RGBA8 texture whose bytes count up from 0.
  SharedTexture uploaded() const {
    // Asks for a texture of exactly 4 × 3 RGBA8.
    auto handle = context().get_texture_exact(
        TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 4, 3, 1});
    EXPECT_TRUE(handle.has_value());
    // 16 matches one row of four RGBA8 pixels and 3 is the row count; pixels() supplies all 48
    // bytes.
    auto written = context().queue().write_texture(
        handle->texture(), {}, pixels(), gpu::BufferLayout{0, 16, 3}, gpu::Extent{4, 3, 1});
    EXPECT_TRUE(written.has_value());
    return std::make_shared<const TextureHandle>(std::move(*handle));
  }

  static std::vector<std::byte> pixels() {
    std::vector<std::byte> bytes;
    // 4 × 3 pixels × 4 bytes is 48; i·5 peaks at 235, so every value fits in a byte and each one
    // is distinct.
    for (int i = 0; i < 48; ++i) bytes.push_back(std::byte(i * 5));
    return bytes;
  }

  // Wraps the texture as a PNG-kind image tagged as PNG sRGB, which the root must report as its
  // representation.
  SharedImage image(SharedTexture texture) const {
    auto png =
        PngImage::make_with_texture(std::move(texture), ColorProfile(ColorProfile::PNGSRGB{}));
    EXPECT_TRUE(png.has_value()) << png.error().message();
    return share_image(Image(std::move(*png)));
  }
};

// The root's bounds are the texture's 4 × 3 extent. Points on the far corner (4, 3) and on the
// origin give false and one hit, while points beyond an edge give true and no hits. A CPU
// evaluation of the root is refused.
TEST_F(RecipeImageGpu, ImageRootExtentHitTestAndRepresentation) {
  ImageRecipe root = ImageRecipe::make<ImageRootOp>(image(uploaded())).with_node_id(3);
  EXPECT_EQ(root.working_space_bounds(), box(0, 0, 4, 3));
  EXPECT_TRUE(root.output_space());
  struct Case {
    Point2f point;
    bool outside;
  };
  const Case cases[] = {
      {{4, 3}, false}, {{0, 0}, false}, {{4.5f, 1}, true}, {{-0.1f, 1}, true}, {{1, -0.5f}, true}};
  for (const Case& c : cases) {
    std::vector<ImageRecipeHitTest> hits;
    EXPECT_EQ(root.hit_test(c.point, Transform2::identity(), hits), c.outside)
        << c.point.x << "," << c.point.y;
    EXPECT_EQ(hits.size(), c.outside ? 0u : 1u);
  }
  auto representation = root.color_representation();
  ASSERT_TRUE(representation) << representation.error().message();
  EXPECT_TRUE(std::holds_alternative<ColorProfile::PNGSRGB>(representation->profile().variant()));
  EXPECT_EQ(representation->encoding(), PixelEncoding::Encoded);
  auto evaluated = root.cpu_evaluate();
  ASSERT_FALSE(evaluated);
  EXPECT_TRUE(evaluated.error().is<errors::OpDoesNotSupportCPUEvaluation>());
}

// Two images wrapping the very same texture still hash differently, while one image always hashes
// the same.
TEST_F(RecipeImageGpu, ImagesHashByIdentityNotByPixels) {
  SharedTexture texture = uploaded();
  SharedImage first = image(texture);
  SharedImage second = image(texture);
  EXPECT_NE(ImageRecipe::make<ImageRootOp>(first).hash(),
            ImageRecipe::make<ImageRootOp>(second).hash());
  EXPECT_EQ(ImageRecipe::make<ImageRootOp>(first).hash(),
            ImageRecipe::make<ImageRootOp>(first).hash());
}

// The rendered texture reads back as exactly the uploaded bytes, so rendering the root leaves the
// pixels unchanged.
TEST_F(RecipeImageGpu, RenderToImageGivesThePixelsInAPngImage) {
  ImageRecipe root = ImageRecipe::make<ImageRootOp>(image(uploaded()));
  auto rendered = block_on(ImageRecipe::render_to_image(root, context()));
  ASSERT_TRUE(rendered) << rendered.error().message();
  ASSERT_NE(rendered->png(), nullptr);
  EXPECT_TRUE(std::holds_alternative<ColorProfile::PNGSRGB>(rendered->color_profile().variant()));
  auto bytes =
      gpu::read_texture_layer_blocking(context().device(), rendered->texture()->texture(), 0);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, pixels());
}

TEST_F(RecipeImageGpu, RenderToImageNeedsATexture) {
  auto probe = std::make_shared<Probe>();
  // The fake op produces no texture, so render_to_image has nothing to wrap.
  ImageRecipe blit = fake(FakeOp(probe, 1, box(0, 0, 4, 4)).with_output(FakeOp::Output::Nothing));
  auto rendered = block_on(ImageRecipe::render_to_image(blit, context()));
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message(), "Internal error: Expected render output texture");
  // The probe counts renders, so this confirms the op ran once before the missing texture was
  // reported.
  EXPECT_EQ(probe->renders, 1) << "the error comes after the render, not instead of it";
}

}  // namespace
}  // namespace zanbrel
