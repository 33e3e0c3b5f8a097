// The result cache bounded by bytes over real values: what decoded images, compositions, rendered
// images, paths and painters count (a composition each texture as often as its tree reaches it,
// caller-written shaders' image inputs among them, and an image's embedded ICC profile with its
// texture), and a loop over distinct images that stays within the budget, whose evicted results
// are computed again when asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "illustration/src/path/path.hpp"
#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

// An opaque RGBA PNG whose pixels carry `index`, so that every index decodes to an image of its
// own.
std::vector<uint8_t> distinct_png(uint32_t width, uint32_t height, uint32_t index) {
  testing::PngSpec spec;
  spec.width = width;
  spec.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      spec.rows.insert(spec.rows.end(), {uint8_t(x ^ index), uint8_t(y), uint8_t(index * 37), 255});
    }
  }
  return testing::make_png(spec);
}

Graph decoded(std::vector<uint8_t> png) {
  return Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(std::move(png))));
}

uint64_t texture_bytes(const Type& image) {
  return image.as<TypeKind::Image>()->object->texture()->bytes();
}

class HeldTextureBytes : public test::NodeRunTest {};

TEST_F(HeldTextureBytes, ValuesCountEachTextureEachTimeTheyReachIt) {
  const Graph image_a = decoded(distinct_png(40, 30, 1));
  const Graph image_b = decoded(distinct_png(20, 10, 2));
  const Result<Type> a = execute(image_a);
  const Result<Type> b = execute(image_b);
  ASSERT_TRUE(a && b) << error_text(a) << error_text(b);
  const uint64_t a_bytes = texture_bytes(*a);
  const uint64_t b_bytes = texture_bytes(*b);
  EXPECT_GE(a_bytes, 40u * 30 * 4);
  EXPECT_GE(b_bytes, 20u * 10 * 4);

  const Graph composition_a = Graph::composition_from_image(image_a);
  const Graph composition_b = Graph::composition_from_image(image_b);
  const Graph brighter_a =
      Graph::composition_brightness_adjust(composition_a, Graph::float_constant(1.5f));
  const Graph identity = Graph::transform2_identity();
  auto point = [](float x, float y) {
    return Graph::point2f_from_components(Graph::float_constant(x), Graph::float_constant(y));
  };
  const Graph start = Graph::path_move_to_point(Graph::path_new(), point(1, 2));
  // Two root nodes over the one image, which the cache would give as one: each run of the node
  // makes its own.
  const Graph from_image = Graph::composition_from_image(image_a);
  const Result<Type> root = run_on(from_image, {*a});
  const Result<Type> other_root = run_on(from_image, {*a});
  ASSERT_TRUE(root && other_root) << error_text(root) << error_text(other_root);
  Result<Type> two_roots =
      run_on(Graph::composition_blend_add(from_image, from_image, identity),
             {*root, *other_root, Type::make<TypeKind::Transform2>(Transform2::identity())});
  const uint64_t two_point_path =
      sizeof(Polyline) + 2 * sizeof(PathPoint) + sizeof(PolylineSegmentType);
  const Graph path = Graph::path_line_to_point(start, point(3, 4));

  // Caller-written WGSL that reaches image a only through its inputs dictionary.
  const std::string body = "return image_sample(position);";
  const std::string helpers = "// helpers";
  const uint64_t shader_text = body.size() + helpers.size();
  const Graph image_input = Graph::dictionary_add(Graph::dictionary_create(),
                                                  Graph::string_constant("image"), composition_a);
  const uint64_t input_bytes = std::string("image").size() + a_bytes;
  // The images' own representation, so that no conversion (with its own lookup texture) comes
  // between the shaders and the image.
  const Graph working = Graph::composition_color_representation(composition_a);
  const Graph freeform = Graph::composition_freeform_shader(
      Graph::string_constant(body), Graph::string_constant(helpers),
      Graph::bounds2f_from_x_y_width_height(Graph::float_constant(0), Graph::float_constant(0),
                                            Graph::float_constant(8), Graph::float_constant(8)),
      working, image_input);
  const Graph point_effect = Graph::composition_point_effect_shader(
      composition_b, Graph::string_constant(body), Graph::string_constant(helpers), point(1, 1),
      Graph::float_constant(2), image_input, working);
  const Graph painter = Graph::painter_add_path_with_render_style(
      Graph::painter_new(), path,
      Graph::render_style_fill_only(Graph::fill_custom(
          Graph::string_constant(body), Graph::string_constant(helpers), image_input)),
      Graph::object_to_list(identity));
  const uint64_t painter_bytes =
      sizeof(PaintedIllustration) + sizeof(Transform2) + two_point_path + shader_text + input_bytes;
  struct Case {
    const char* what;
    Result<Type> value;
    uint64_t held;
  };
  const Case cases[] = {
      {"a decoded image", execute(image_a), a_bytes},
      {"its composition", execute(composition_a), a_bytes},
      {"an adjustment of it", execute(brighter_a), a_bytes},
      {"its blend with an adjustment of itself",
       execute(Graph::composition_blend_add(brighter_a, composition_a, identity)), 2 * a_bytes},
      {"a blend of two roots over it", std::move(two_roots), 2 * a_bytes},
      {"a blend of two images",
       execute(Graph::composition_blend_add(composition_b, brighter_a, identity)),
       a_bytes + b_bytes},
      {"a path of two points", execute(path), two_point_path},
      {"a freeform shader reading it through its dictionary", execute(freeform),
       shader_text + input_bytes},
      {"an effect over image b reading it likewise", execute(point_effect),
       b_bytes + shader_text + input_bytes},
      {"a painter filling a path with a shader reading it", execute(painter), painter_bytes},
      {"the painter's composition", execute(Graph::composition_painter(painter)), painter_bytes},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.value) << c.what << ": " << error_text(c.value);
    EXPECT_EQ(c.value->held_bytes(), c.held) << c.what;
  }

  // A rendered image holds a texture of its own.
  const Result<Type> rendered = execute(Graph::composition_render_to_image(brighter_a));
  ASSERT_TRUE(rendered) << error_text(rendered);
  EXPECT_NE(rendered->as<TypeKind::Image>()->object->texture(),
            a->as<TypeKind::Image>()->object->texture());
  EXPECT_EQ(rendered->held_bytes(), texture_bytes(*rendered));
  EXPECT_GE(rendered->held_bytes(), 40u * 30 * 4);
}

// A 2 x 1 PNG embedding `profile`.
std::vector<uint8_t> png_embedding(const ICCProfile& profile) {
  PngColorInfo info;
  info.icc_profile = profile;
  std::vector<uint8_t> png;
  const auto texture = CPUTexture::make(
      PixelRows<PixelRGBAU8>{{PixelRGBAU8{{10, 20, 30, 255}}, PixelRGBAU8{{40, 50, 60, 255}}}});
  EXPECT_TRUE(write_png(png, info, *texture));
  return png;
}

// Display P3's profile with `padding` zero bytes after its tags, its declared size grown to match.
ICCProfile padded_display_p3(uint32_t padding) {
  std::vector<uint8_t> bytes = ICCProfile::display_p3().write_to_bytes();
  bytes.resize(bytes.size() + padding);
  const uint32_t size = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(size >> (24 - 8 * i));
  return *ICCProfile::from_bytes(std::move(bytes));
}

TEST_F(HeldTextureBytes, AnImageCountsTheProfileItEmbedsWithItsTexture) {
  const ICCProfile padded = padded_display_p3(1 << 20);
  const Graph plain = decoded(distinct_png(2, 1, 0));
  const Graph p3 = decoded(png_embedding(ICCProfile::display_p3()));
  const Graph megabyte = decoded(png_embedding(padded));
  const Result<Type> plain_image = execute(plain);
  ASSERT_TRUE(plain_image) << error_text(plain_image);
  const uint64_t texture = texture_bytes(*plain_image);
  const uint64_t p3_bytes = ICCProfile::display_p3().bytes().size();
  const uint64_t padded_bytes = padded.bytes().size();
  struct Case {
    const char* what;
    Graph graph;
    uint64_t held;
  };
  const Case cases[] = {
      {"an image without a profile", plain, texture},
      {"one embedding display P3, read as a profile of its own", p3, texture + p3_bytes},
      {"one embedding a profile of a megabyte", megabyte, texture + padded_bytes},
      {"that image's composition", Graph::composition_from_image(megabyte), texture + padded_bytes},
      {"an adjustment of it",
       Graph::composition_brightness_adjust(Graph::composition_from_image(megabyte),
                                            Graph::float_constant(1.5f)),
       texture + padded_bytes},
  };
  for (const Case& c : cases) {
    const Result<Type> value = execute(c.graph);
    ASSERT_TRUE(value) << c.what << ": " << error_text(value);
    EXPECT_EQ(value->held_bytes(), c.held) << c.what;
  }
}

// A context whose result cache keeps about two executions of the road below.
class ResultCacheBudget : public test::BudgetedNodeRunTest<2 << 20> {
 protected:
  static constexpr uint32_t kSide = 256;

  // Decodes the image of `index`, adjusts it, renders it and encodes the render as PNG; every
  // node of the road but the adjustment keeps its result in the cache.
  static Graph road(uint32_t index) {
    return Graph::image_to_bytes(
        Graph::composition_render_to_image(Graph::composition_brightness_adjust(
            Graph::composition_from_image(decoded(distinct_png(kSide, kSide, index))),
            Graph::float_constant(1.5f))));
  }

  static std::optional<Bytes> png_of(const Result<Type>& value) {
    EXPECT_TRUE(value) << error_text(value);
    if (!value || value->kind() != TypeKind::Bytes) return std::nullopt;
    return *value->get_if<TypeKind::Bytes>();
  }
};

TEST_F(ResultCacheBudget, ALoopOverDistinctImagesStaysWithinTheBudget) {
  constexpr uint32_t kRuns = 10;
  const std::optional<Bytes> first = png_of(execute(road(0)));
  ASSERT_TRUE(first);
  // The decoding the first road cached, which only the cache holds once this is let go.
  std::weak_ptr<const Image> first_image;
  {
    const Result<Type> image = execute(decoded(distinct_png(kSide, kSide, 0)));
    ASSERT_TRUE(image) << error_text(image);
    first_image = image->as<TypeKind::Image>()->object;
  }
  std::optional<Bytes> last;
  for (uint32_t index = 1; index < kRuns; ++index) {
    last = png_of(execute(road(index)));
    ASSERT_TRUE(last) << index;
    const auto usage = context_->result_cache().usage();
    ASSERT_TRUE(usage);
    EXPECT_LE(usage->bytes, kBudget) << index;
    EXPECT_GT(usage->bytes, kBudget / 4) << index;
  }
  EXPECT_TRUE(first_image.expired());

  // The last road's results are still cached: its file comes back as the same buffer.
  const std::optional<Bytes> last_again = png_of(execute(road(kRuns - 1)));
  ASSERT_TRUE(last_again);
  EXPECT_EQ(last_again->data(), last->data());
  // The first road's were evicted and are computed again, to the same file.
  const std::optional<Bytes> first_again = png_of(execute(road(0)));
  ASSERT_TRUE(first_again);
  EXPECT_NE(first_again->data(), first->data());
  EXPECT_TRUE(std::ranges::equal(first_again->span(), first->span()));
}

}  // namespace
}  // namespace zanbrel
