// Fusion of colour-transform step lists: which neighbours merge, in which order, over sweeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;
using Offset = std::array<float, 4>;

// Matrices that do not commute, with entries whose products round, so that a wrong order of
// multiplication shows in the bits.
SquareMatrix4 matrix(float seed) {
  // Checks that Pass::fuse merges neighbouring steps. Linear transforms multiply with the later
  // matrix on the left, adds sum their offsets and pairs of inverts vanish; every other kind stays
  // in place and blocks merging across it. Merging repeats over sweeps, so steps that meet only
  // after a cancellation still merge. Results are compared by labels for readable failures and by
  // digest, which catches a wrong multiplication or summation order through rounded bits. The last
  // test checks on the CPU that a fused list gives the same colour as its source.
  SquareMatrix4 m;
  for (size_t i = 0; i < 16; ++i)
    m.entries[i] = seed / static_cast<float>(i + 3) + static_cast<float>(i % 5) * 0.1f;
  return m;
}

Pass linear(const SquareMatrix4& m) { return Pass::LinearTransform{m}; }
Pass add(Offset o) { return Pass::ColorAdd{o}; }
Pass invert() { return Pass::ColorInvert{}; }
Pass curve() {
  return Pass::RGBCurve{Gamma(2.0f), Gamma(2.0f), Gamma(2.0f), CurveType::identity(), true};
}
Pass custom(const char* body) { return Pass::Custom{body, "", nullptr}; }

Offset sum(Offset p, Offset q) { return {p[0] + q[0], p[1] + q[1], p[2] + q[2], p[3] + q[3]}; }

// Labels for readable failures; the hash for exact equality of every stored bit.
std::string labels(const std::vector<Pass>& passes) {
  std::string out;
  for (const Pass& p : passes) out += std::string(p.label()) + " ";
  return out;
}
uint64_t digest(const std::vector<Pass>& passes) {
  Hasher h;
  h.write_usize(passes.size());
  Pass::hash_slice(passes, h);
  return h.digest64();
}

struct FuseCase {
  const char* name;
  std::vector<Pass> input;
  std::vector<Pass> expected;
};

TEST(ColorTransformFusion, Cases) {
  const SquareMatrix4 a = matrix(1.3f), b = matrix(-0.7f), c = matrix(2.9f), d = matrix(0.11f);
  const Offset p = {0.1f, 0.2f, 0.3f, 0.4f}, q = {0.7f, -0.3f, 1e-3f, 0.9f},
               s = {1e8f, 3.3f, -0.1f, 0.0f};
  // Without this check, a fuse that multiplied in the wrong order would still pass the "B after A"
  // cases.
  ASSERT_NE(b * a, a * b);

  // Four linears give (d·c)·(b·a), not d·(c·(b·a)), because one sweep merges disjoint neighbouring
  // pairs and the next sweep merges their results; with three linears, c waits for the second
  // sweep. Inverts cancel two at a time, so three leave one. Steps of the same kind without data,
  // such as two Cubed, stay separate.
  const std::vector<FuseCase> cases = {
      {"empty", {}, {}},
      {"one step", {linear(a)}, {linear(a)}},
      {"two linears: B after A", {linear(a), linear(b)}, {linear(b * a)}},
      {"three linears", {linear(a), linear(b), linear(c)}, {linear(c * (b * a))}},
      {"four linears pair up first",
       {linear(a), linear(b), linear(c), linear(d)},
       {linear((d * c) * (b * a))}},
      {"two adds", {add(p), add(q)}, {add(sum(p, q))}},
      {"three adds", {add(p), add(q), add(s)}, {add(sum(sum(p, q), s))}},
      {"two inverts cancel", {invert(), invert()}, {}},
      {"three inverts leave one", {invert(), invert(), invert()}, {invert()}},
      {"four inverts cancel", {invert(), invert(), invert(), invert()}, {}},
      {"inverts do not cancel across adds",
       {invert(), add(p), add(q), invert()},
       {invert(), add(sum(p, q)), invert()}},
      {"adds meet after the inverts cancel",
       {add(p), invert(), invert(), add(q)},
       {add(sum(p, q))}},
      {"linears meet after the inverts cancel",
       {linear(a), invert(), invert(), linear(b)},
       {linear(b * a)}},
      {"never merged",
       {linear(a), add(p), linear(b), curve(), curve(), Pass::PremultiplyAlpha{},
        Pass::UnpremultiplyAlpha{}, Pass::PremultiplyAlpha{}, Pass::Cubed{}, Pass::CubeRootSigned{},
        Pass::Cubed{}, custom("x"), custom("x"), invert(), custom("y"), invert()},
       {linear(a), add(p), linear(b), curve(), curve(), Pass::PremultiplyAlpha{},
        Pass::UnpremultiplyAlpha{}, Pass::PremultiplyAlpha{}, Pass::Cubed{}, Pass::CubeRootSigned{},
        Pass::Cubed{}, custom("x"), custom("x"), invert(), custom("y"), invert()}},
      {"same-kind data-less steps do not merge",
       {Pass::Cubed{}, Pass::Cubed{}},
       {Pass::Cubed{}, Pass::Cubed{}}},
      {"merges around a barrier",
       {add(p), add(q), custom("x"), linear(a), linear(b)},
       {add(sum(p, q)), custom("x"), linear(b * a)}},
  };
  for (const FuseCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    const std::vector<Pass> fused = Pass::fuse(to_vec(fc.input));
    EXPECT_EQ(labels(fused), labels(fc.expected));
    // The digest starts with the list length, so an extra or missing step changes it.
    EXPECT_EQ(digest(fused), digest(fc.expected));
  }
}

// A fused list means the same as the list it came from.
TEST(ColorTransformFusion, FusedListEvaluatesLikeTheOriginal) {
  SquareMatrix4 swap_rg = SquareMatrix4::identity();
  swap_rg(0, 0) = 0.0f;
  swap_rg(0, 1) = 1.0f;
  swap_rg(1, 1) = 0.0f;
  swap_rg(1, 0) = 1.0f;
  // Indices are (row, column), with the row as output channel. Input (0.125, 0.75, 0.5, 1) becomes
  // (0.75, 0.125, 0.5, 1) after swap_rg. Scale then doubles red to 1.5 and adds half of alpha to
  // blue, giving (1.5, 0.125, 1.0, 1).
  SquareMatrix4 scale = SquareMatrix4::identity();
  scale(0, 0) = 2.0f;
  scale(2, 3) = 0.5f;
  const std::vector<Pass> chain = {linear(swap_rg),
                                   linear(scale),
                                   invert(),
                                   invert(),
                                   invert(),
                                   add({0.25f, 0.5f, 0.0f, -0.25f}),
                                   add({0.25f, 0.0f, 0.5f, 0.0f})};
  const std::vector<Pass> fused = Pass::fuse(to_vec(chain));
  EXPECT_EQ(labels(fused), "LinearTransform ColorInvert ColorAdd ");
  const RGBA color{0.125f, 0.75f, 0.5f, 1.0f};
  auto original = cpu_evaluate_passes(chain, color);
  auto merged = cpu_evaluate_passes(fused, color);
  ASSERT_TRUE(original && merged);
  EXPECT_EQ(*original, *merged);
  // The one remaining invert gives (-0.5, 0.875, 0, 1), and the summed offset (0.5, 0.5, 0.5,
  // -0.25) gives (0, 1.375, 0.5, 0.75). Every value is exact in binary, so both lists agree bit
  // for bit.
  EXPECT_EQ(*merged, (RGBA{1.0f - 1.5f + 0.5f, 1.0f - 0.125f + 0.5f, 1.0f - 1.0f + 0.5f, 0.75f}));
}

}  // namespace
}  // namespace zanbrel
