// Image sources and bridges as graph nodes: bytes decoded into an image, an image wrapped as a
// composition, a composition rendered into an image, and the PNG bytes at the end of the chain.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "image_recipe/src/texture/upload.hpp"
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

// The device is lost while the cached decoding node uploads its image: the execution reports
// the loss, nothing made on the lost device is kept for the node, and once the new device is in
// place the node runs again and its image lives on that device.
TEST_F(ImageSourceNodes, AnImageUploadedAsTheDeviceIsLostIsNotKept) {
  auto made = block_on(Context::create(context::current_dir_root_path()));
  ASSERT_TRUE(made) << made.error().message();
  const Context context = std::move(*made);
  const Graph graph = image_graph(testing::rgba_png(std::vector<Pixel>{{0.2f, 0.4f, 0.6f, 1}}));
  std::atomic<int> uploads{0};
  upload_testing::between_steps = [&] {
    if (++uploads == 1) context.device().force_loss_for_testing("lost during an upload");
  };
  ::testing::internal::CaptureStderr();
  const Result<Type> lost = Graph::execute_blocking(graph, context, Handle::create());
  EXPECT_NE(error_text(lost).find("DeviceLost: lost during an upload"), std::string::npos)
      << error_text(lost);
  EXPECT_TRUE(block_on(context.replace_lost_device()));
  const Result<Type> image = Graph::execute_blocking(graph, context, Handle::create());
  upload_testing::between_steps = nullptr;
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(image) << error_text(image);
  EXPECT_EQ(uploads, 2);
  EXPECT_EQ(context.gpu()->number, 1u);
  EXPECT_EQ(image->as<TypeKind::Image>()->object->texture()->texture().device().raw(),
            context.device().raw());
}

// A JPEG stored as a 3 x 2 grid of 16-pixel blocks (one chroma block each, so colours do not
// bleed), A B C over D E F, comes out upright for every EXIF orientation.
TEST_F(ImageSourceNodes, ExifOrientedJpegImagesComeOutUpright) {
  constexpr int kBlock = 16;
  const std::array<std::array<uint8_t, 3>, 6> colours = {
      {{230, 30, 30}, {30, 200, 40}, {40, 50, 220}, {240, 240, 240}, {20, 20, 20}, {230, 220, 40}}};
  testing::JpegSpec spec;
  spec.width = 3 * kBlock;
  spec.height = 2 * kBlock;
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      const auto& c = colours[size_t(x / kBlock + 3 * (y / kBlock))];
      spec.samples.insert(spec.samples.end(), c.begin(), c.end());
    }
  }
  struct Case {
    uint16_t orientation;
    int columns;
    std::string grid;  // block letters of the upright image, row by row
  };
  const Case cases[] = {{1, 3, "ABCDEF"}, {2, 3, "CBAFED"}, {3, 3, "FEDCBA"}, {4, 3, "DEFABC"},
                        {5, 2, "ADBECF"}, {6, 2, "DAEBFC"}, {7, 2, "FCEBDA"}, {8, 2, "CFBEAD"}};
  for (const Case& c : cases) {
    spec.exif = testing::exif_orientation(c.orientation);
    Result<Type> value =
        execute(Graph::composition_from_image(image_graph(testing::make_jpeg(spec))));
    ASSERT_TRUE(value) << error_text(value);
    auto bytes = block_on(render_recipe_to_png_bytes(*value->as_composition()->recipe, *context_));
    const std::vector<Pixel> pixels = png_file_pixels(bytes);
    const int width = c.columns * kBlock;
    ASSERT_EQ(pixels.size(), size_t(3 * 2 * kBlock * kBlock)) << "orientation " << c.orientation;
    for (size_t i = 0; i < c.grid.size(); ++i) {
      const int x = int(i) % c.columns * kBlock + kBlock / 2;
      const int y = int(i) / c.columns * kBlock + kBlock / 2;
      const auto& want = colours[size_t(c.grid[i] - 'A')];
      const Pixel& got = pixels[size_t(y * width + x)];
      for (size_t ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got[ch], want[ch] / 255.0f, 0.08f)
            << "orientation " << c.orientation << " block " << c.grid[i] << " channel " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace zanbrel
