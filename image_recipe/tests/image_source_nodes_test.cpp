// Image sources and bridges as graph nodes: bytes decoded into an image, an image wrapped as a
// composition, a composition rendered into an image, and the PNG bytes at the end of the chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "image_recipe/tests/image_pixels_support.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using testing::Pixel;

class ImageSourceNodes : public test::NodeRunTest {
 protected:
  static Graph image_graph(std::vector<uint8_t> file) {
    return Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(std::move(file))));
  }

  static std::vector<Pixel> png_file_pixels(const Result<std::vector<uint8_t>>& bytes) {
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? testing::png_pixels(*bytes) : std::vector<Pixel>{};
  }

  static uint8_t bit_depth(const std::vector<uint8_t>& file) {
    auto decoded = decode_png(file);
    return decoded ? decoded->samples.bit_depth : 0;
  }
};

TEST_F(ImageSourceNodes, PngBytesRoundTripThroughCompositionAndRender) {
  struct Case {
    const char* what;
    int bit_depth;
    std::vector<Pixel> pixels;
    float tolerance;
  };
  const Case cases[] = {
      // 8-bit samples come back exactly: compare to within a tenth of a step.
      {"8-bit",
       8,
       {{0, 0, 0, 1},
        {1, 1, 1, 1},
        {10 / 255.f, 200 / 255.f, 37 / 255.f, 128 / 255.f},
        {1, 0, 0.5f, 0}},
       0.1f / 255},
      // 16-bit samples travel as half floats: within half-float precision, which still tells
      // neighbouring 8-bit levels apart.
      {"16-bit",
       16,
       {{1000 / 65535.f, 30000 / 65535.f, 65535 / 65535.f, 1},
        {0.25f, 0.5f, 0.75f, 40000 / 65535.f},
        {12345 / 65535.f, 54321 / 65535.f, 0, 1}},
       6e-4f},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = testing::rgba_png(c.pixels, c.bit_depth);
    const std::vector<Pixel> source = testing::png_pixels(file);
    const Graph composition = Graph::composition_from_image(image_graph(file));

    Result<Type> value = execute(composition);
    ASSERT_TRUE(value) << error_text(value);
    auto bytes = block_on(render_recipe_to_png_bytes(*value->as_composition()->recipe, *context_));
    testing::expect_pixels_near(png_file_pixels(bytes), source, c.tolerance,
                                std::string(c.what) + " recipe to PNG bytes");

    Result<Type> image = execute(Graph::composition_render_to_image(composition));
    ASSERT_TRUE(image) << error_text(image);
    const PngImage* rendered = image->as<TypeKind::Image>()->object->png();
    ASSERT_NE(rendered, nullptr) << c.what;
    auto image_bytes = block_on(png_image_to_png_bytes(*rendered, *context_));
    testing::expect_pixels_near(png_file_pixels(image_bytes), source, c.tolerance,
                                std::string(c.what) + " rendered image");
    if (c.bit_depth == 16) {
      EXPECT_EQ(bit_depth(*image_bytes), 16);
    }
  }
}

TEST_F(ImageSourceNodes, FailuresNameTheirCause) {
  const Graph any = Graph::float_constant(1.0f);
  const Type number = Type::make<TypeKind::Float>(1.0f);
  struct Case {
    Graph node;
    std::vector<Type> inputs;
    std::string message;
  };
  const Case cases[] = {
      {Graph::image_from_bytes(any), {number}, "Invalid input: expected type Bytes"},
      {Graph::image_from_bytes(any),
       {Type::make<TypeKind::Bytes>(Bytes::make({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}))},
       "Internal error: Image has less than 8 bytes"},
      {Graph::composition_from_image(any), {number}, "Invalid input: expected type Image"},
      {Graph::composition_render_to_image(any),
       {number},
       "Invalid input: expected type Composition"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(run_on(c.node, c.inputs)), c.message);

  // Eight bytes without the PNG signature go to the JPEG decoder, which refuses them.
  Result<Type> junk = run_on(Graph::image_from_bytes(any),
                             {Type::make<TypeKind::Bytes>(Bytes::make({1, 2, 3, 4, 5, 6, 7, 8}))});
  ASSERT_FALSE(junk);
  EXPECT_NE(junk.error().message(), "Internal error: Image has less than 8 bytes");
}

TEST_F(ImageSourceNodes, CompositionsShareTheDecodedImage) {
  Result<Type> image =
      execute(image_graph(testing::rgba_png(std::vector<Pixel>{{0.2f, 0.4f, 0.6f, 1}})));
  ASSERT_TRUE(image) << error_text(image);
  const Graph node = Graph::composition_from_image(Graph::float_constant(0.0f));
  Result<Type> first = run_on(node, {*image});
  Result<Type> second = run_on(node, {*image});
  ASSERT_TRUE(first && second) << error_text(first) << error_text(second);
  const auto* root_a = first->as_composition()->recipe->op_as<ImageRootOp>();
  const auto* root_b = second->as_composition()->recipe->op_as<ImageRootOp>();
  ASSERT_TRUE(root_a && root_b);
  EXPECT_EQ(root_a->image().get(), image->as<TypeKind::Image>()->object.get());
  EXPECT_EQ(root_a->image().get(), root_b->image().get());
}

TEST_F(ImageSourceNodes, RotatedJpegImagesAreRefusedUntilOrientationChangesRender) {
  const auto exif = [](uint8_t orientation) {
    return std::vector<uint8_t>{'E', 'x', 'i', 'f',         0, 0,    'M',  'M', 0, 42, 0,
                                0,   0,   8,   0,           1, 0x01, 0x12, 0,   3, 0,  0,
                                0,   1,   0,   orientation, 0, 0,    0,    0,   0, 0};
  };
  struct Case {
    uint8_t orientation;
    std::string message;
  };
  const Case cases[] = {
      {1, "(no error)"},
      {2,
       "Internal error: Image with EXIF orientation 2 needs an orientation change, which is not "
       "available yet"},
      {6,
       "Internal error: Image with EXIF orientation 6 needs an orientation change, which is not "
       "available yet"},
      {8,
       "Internal error: Image with EXIF orientation 8 needs an orientation change, which is not "
       "available yet"},
  };
  for (const Case& c : cases) {
    testing::JpegSpec spec;
    spec.exif = exif(c.orientation);
    EXPECT_EQ(
        error_text(execute(Graph::composition_from_image(image_graph(testing::make_jpeg(spec))))),
        c.message);
  }
}

}  // namespace
}  // namespace zanbrel
