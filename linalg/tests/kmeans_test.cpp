// k-means: bit-exact results from the seed-0 stream, iteration limits and degenerate inputs.
#include "linalg/src/algorithms/kmeans.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using Bits = std::vector<std::array<uint32_t, 3>>;

Bits bits_of(const std::vector<Point3f>& centres) {
  Bits out;
  for (const auto& c : centres) {
    out.push_back(
        {std::bit_cast<uint32_t>(c.x), std::bit_cast<uint32_t>(c.y), std::bit_cast<uint32_t>(c.z)});
  }
  return out;
}

std::vector<Point3f> run(const std::vector<Point3f>& points, size_t k, size_t max_iterations,
                         float tolerance) {
  auto result = kmeans(points, k, max_iterations, tolerance);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
  return result ? *result : std::vector<Point3f>{};
}

// 24 points in [0, 1)^3 from a small linear congruential generator.
std::vector<Point3f> scattered_points() {
  uint64_t s = 12345;
  auto next = [&] {
    s = (s * 1103515245 + 12345) % (1ull << 31);
    return static_cast<float>(static_cast<double>(s % 1000) / 1000.0);
  };
  std::vector<Point3f> points;
  for (int i = 0; i < 24; ++i) {
    const float x = next();
    const float y = next();
    points.push_back({x, y, next()});
  }
  return points;
}

// 40 points along x in steps of 0.1, y cycling 0, 0.1, 0.2: Lloyd needs four iterations on it.
std::vector<Point3f> slow_line() {
  std::vector<Point3f> points;
  for (int i = 0; i < 40; ++i) {
    points.push_back({static_cast<float>(i / 10.0), static_cast<float>((i % 3) / 10.0), 0.0f});
  }
  return points;
}

TEST(KMeansTest, SeedZeroResultsAreBitExact) {
  const auto points = scattered_points();
  const Bits expected = {{0x3EE99999, 0x3E65A1CB, 0x3E895811},
                         {0x3F393BFA, 0x3F4012B9, 0x3F20BB40},
                         {0x3D96BB98, 0x3F2068DB, 0x3F17DBF4}};
  EXPECT_EQ(bits_of(run(points, 3, 2000, 1e-6f)), expected);
  // The same call again gives the same bits: the generator starts fresh every call.
  EXPECT_EQ(bits_of(run(points, 3, 2000, 1e-6f)), expected);

  // k = 1: the generator's first index without iterations, the mean with them.
  EXPECT_EQ(bits_of(run(points, 1, 0, 1e-6f)), (Bits{{0x3F1F7CEE, 0x3CE56042, 0x3EB6C8B4}}));
  EXPECT_EQ(bits_of(run(points, 1, 5, 1e-6f)), (Bits{{0x3EE8B439, 0x3EEC49B8, 0x3EE1B4E9}}));
}

TEST(KMeansTest, StopsAfterExactlyMaxIterationsOrWhenNothingMoves) {
  const auto points = slow_line();
  struct Case {
    size_t max_iterations;
    Bits expected;
  };
  const Bits converged = {{0x40600000, 0x3DCCCCCD, 0},
                          {0x3F0CCCCD, 0x3DCCCCCD, 0},
                          {0x3FD33333, 0x3DB851EC, 0},
                          {0x40266666, 0x3DCCCCCD, 0}};
  const Case cases[] = {
      {0,
       {{0x404CCCCD, 0x3E4CCCCD, 0},
        {0x3F8CCCCD, 0x3E4CCCCD, 0},
        {0x40000000, 0x3E4CCCCD, 0},
        {0x402CCCCD, 0, 0}}},
      {1,
       {{0x405CCCCD, 0x3DB851EC, 0},
        {0x3F400000, 0x3DC00001, 0},
        {0x3FF9999A, 0x3DE66667, 0},
        {0x40299999, 0x3DCCCCCD, 0}}},
      {3,
       {{0x40600000, 0x3DCCCCCD, 0},
        {0x3F19999A, 0x3DBD0BD1, 0},
        {0x3FE00000, 0x3DCCCCCD, 0},
        {0x40299999, 0x3DCCCCCD, 0}}},
      {4, converged},
      {2000, converged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_iterations);
    EXPECT_EQ(bits_of(run(points, 4, c.max_iterations, 0.0f)), c.expected);
  }
  // A tolerance wider than any move stops after the first iteration.
  EXPECT_EQ(run(points, 4, 2000, 10.0f), run(points, 4, 1, 0.0f));
}

TEST(KMeansTest, TwoSeparatedGroupsGiveOnePointOfEach) {
  std::vector<Point3f> points(5, Point3f{0.1f, 0.2f, 0.3f});
  points.insert(points.end(), 3, Point3f{5, 6, 7});
  const auto centres = run(points, 2, 2000, 1e-6f);
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_NE(centres[0], centres[1]);
  for (const auto& c : centres) {
    EXPECT_TRUE(c == points.front() || c == points.back());
  }
}

TEST(KMeansTest, DegenerateInputsEndInAnOrderlyWay) {
  const Point3f a{1, 2, 3};
  const Point3f b{4, 5, 6};
  const float inf = INFINITY;
  struct Case {
    const char* name;
    std::vector<Point3f> points;
    size_t k;
    size_t expected_size;
  };
  const Case cases[] = {
      {"k of zero", {a, b}, 0, 0},
      {"k above n", {a, b}, 3, 0},
      {"no points", {}, 1, 0},
      // Once every distinct point is a centre the weights total zero.
      {"all points equal", {a, a, a, a}, 3, 1},
      {"fewer distinct points than k", {a, b, a, b, a}, 4, 2},
      // An infinite coordinate makes the weight total infinite.
      {"infinite coordinate", {a, {inf, 0, 0}, b}, 3, 1},
      // Distances overflow to infinity although every coordinate is finite.
      {"overflowing distances", {{-3e38f, 0, 0}, {3e38f, 0, 0}, {0, 0, 0}}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t max_iterations : {size_t{0}, size_t{50}}) {
      const auto centres = run(c.points, c.k, max_iterations, 1e-6f);
      EXPECT_EQ(centres.size(), c.expected_size);
    }
  }
  // The distinct points come back themselves, in seeding order.
  const auto two = run({a, b, a, b, a}, 4, 50, 0.0f);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0], two[1]);
  EXPECT_TRUE((two[0] == a || two[0] == b) && (two[1] == a || two[1] == b));
}

TEST(KMeansTest, NanCoordinatesAreRejected) {
  const std::vector<Point3f> points = {{1, 2, 3}, {0, std::nanf(""), 0}, {4, 5, 6}};
  const auto result = kmeans(points, 2, 10, 1e-6f);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<errors::InvalidInput>());
  // Empty-result rules come first: no points to check when k is out of range.
  EXPECT_TRUE(kmeans(points, 0, 10, 1e-6f).has_value());
}

}  // namespace
}  // namespace zanbrel
