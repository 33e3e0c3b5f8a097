// Render planning: execution hashes, integer and child bounds, executions planned once, cache
// hits that skip whole subtrees, transparent stand-ins, operations that draw elsewhere, and the
// GPU memory budget a plan is held to before anything is recorded.
#include "image_recipe/src/image_recipe/execution.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/hasher.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;

TEST(ExecutionHash, IsTheDocumentedByteSequence) {
  Transform2 t = Transform2::translation(2, 3);
  Hasher expected;
  expected.write_u64(99);
  for (float f : t.matrix.entries) expected.write_f32(f);
  expected.write_u64(1);
  for (float f : {0.0f, 1.0f, 2.0f, 3.0f}) expected.write_f32(f);
  EXPECT_EQ(execution_hash(99, t, box(0, 1, 2, 3)), expected.digest64());
}

TEST(ExecutionHash, EveryPartTellsExecutionsApart) {
  const uint64_t base = execution_hash(1, Transform2::identity(), box(0, 0, 4, 4));
  Transform2 other_inverse = Transform2::identity();
  other_inverse.inverse = Transform2::scale(2, 2).matrix;
  struct Case {
    const char* name;
    uint64_t hash;
    bool differs;
  };
  const Case cases[] = {
      {"recipe", execution_hash(2, Transform2::identity(), box(0, 0, 4, 4)), true},
      {"transform", execution_hash(1, Transform2::translation(1, 0), box(0, 0, 4, 4)), true},
      {"absent bounds", execution_hash(1, Transform2::identity(), std::nullopt), true},
      {"negative zero", execution_hash(1, Transform2::identity(), box(-0.0f, 0, 4, 4)), true},
      {"stored inverse is not hashed", execution_hash(1, other_inverse, box(0, 0, 4, 4)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hash != base, c.differs) << c.name;
}

TEST(IntegerBounds, FloorsCeilsOrdersAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Bounds2f in;
    Bounds2i out;
  };
  const Case cases[] = {
      {"fractions", box(0.5f, 0.5f, 10.2f, 3.0f), {{0, 0}, {11, 3}}},
      {"negative", box(-1.5f, -0.1f, -0.5f, 0), {{-2, -1}, {0, 0}}},
      {"backwards", box(5, 5, 1, 1), {{1, 1}, {5, 5}}},
      {"huge", box(-1e20f, 0, 1e20f, 1), {{INT32_MIN, 0}, {INT32_MAX, 1}}},
      {"nan", box(nan, 0, 4, nan), {{0, 0}, {4, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(integer_bounds(c.in), c.out) << c.name;
}

TEST(IntersectBounds, EmptyWhenNoPositiveArea) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(intersect_bounds(box(0, 0, 10, 10), box(5, 5, 20, 20)),
            std::optional(box(5, 5, 10, 10)));
  EXPECT_EQ(intersect_bounds(box(0, 0, 10, 10), box(10, 0, 20, 10)), std::nullopt) << "touching";
  EXPECT_EQ(intersect_bounds(box(0, 0, 10, 10), box(20, 20, 30, 30)), std::nullopt);
  EXPECT_EQ(intersect_bounds(box(nan, 0, 10, 10), box(2, 0, 8, 10)),
            std::optional(box(2, 0, 8, 10)));
}

TEST(ChildExecution, PlacesTheChildThroughItsTransformAndGrowsIt) {
  auto probe = std::make_shared<Probe>();
  const ImageRecipe child = fake(FakeOp(probe, 1, box(0, 0, 10, 10)));
  const ImageRecipe grown = fake(FakeOp(probe, 2, box(0, 0, 10, 10)).growing_by(2));
  const ImageRecipeExecution parent =
      ImageRecipeExecution::create(child, Transform2::identity(), box(0, 0, 8, 8));
  struct Case {
    const char* name;
    const ImageRecipe* recipe;
    Transform2 placed;
    std::optional<Bounds2f> bounds;
  };
  const Case cases[] = {
      {"inside", &child, Transform2::identity(), box(0, 0, 8, 8)},
      // Moved by (4, 4): the child covers (4, 4)-(14, 14) of the parent, of which (4, 4)-(8, 8) is
      // needed.
      {"moved", &child, Transform2::translation(4, 4), box(4, 4, 8, 8)},
      {"outside", &child, Transform2::translation(100, 0), std::nullopt},
      // Grown by 2 but limited to the child's own pixels.
      {"grown", &grown, Transform2::identity(), box(0, 0, 10, 10)},
  };
  for (const Case& c : cases) {
    ImageRecipeExecution e = child_execution(parent, ImageRecipeDependency{c.recipe, c.placed});
    EXPECT_EQ(e.bounds, c.bounds) << c.name;
    EXPECT_EQ(e.transform, c.placed.inverted() * parent.transform) << c.name;
    EXPECT_EQ(e.hash, execution_hash(c.recipe->hash(), e.transform, e.bounds)) << c.name;
  }
}

class ExecutionGpu : public testing_ops::GpuSuite {
 protected:
  Result<std::optional<TiledTexture>> run(const ImageRecipe& recipe, RenderContext& rc) const {
    return recipe.execute_to_tiled_texture(rc);
  }
};

TEST_F(ExecutionGpu, AChildUsedTwiceUnderOneTransformRendersOnce) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe child = fake(FakeOp(probe, 11, box(0, 0, 8, 8)));
  ImageRecipe parent = fake(FakeOp(probe, 12, box(0, 0, 8, 8), {{child}, {child}}));
  auto out = run(parent, rc);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{11, 12}));
  EXPECT_EQ(probe->rendered_input_counts, (std::vector<size_t>{0, 2}));
  EXPECT_TRUE(rc.encoder_has_work());
}

TEST_F(ExecutionGpu, ChildrenRenderBeforeParentsInDependencyOrder) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe a = fake(FakeOp(probe, 21, box(0, 0, 8, 8)));
  ImageRecipe b = fake(FakeOp(probe, 22, box(0, 0, 8, 8)));
  ImageRecipe mid = fake(FakeOp(probe, 23, box(0, 0, 8, 8), {{a}}));
  ImageRecipe root = fake(FakeOp(probe, 24, box(0, 0, 8, 8), {{mid}, {b}}));
  ASSERT_TRUE(run(root, rc));
  // The last dependency's subtree is planned, and so recorded, first.
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{22, 21, 23, 24}));
}

TEST_F(ExecutionGpu, AResultReadByTwoParentsIsKeptUntilBothHaveRun) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe shared = fake(FakeOp(probe, 25, box(0, 0, 8, 8)));
  ImageRecipe first = fake(FakeOp(probe, 26, box(0, 0, 8, 8), {{shared}}));
  ImageRecipe second = fake(FakeOp(probe, 27, box(0, 0, 8, 8), {{shared}}));
  ImageRecipe root = fake(FakeOp(probe, 28, box(0, 0, 8, 8), {{first}, {second}}));
  auto out = run(root, rc);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{25, 27, 26, 28}));
  EXPECT_EQ(probe->rendered_input_counts, (std::vector<size_t>{0, 1, 1, 2}));
}

// A result whose texture the pool let go is a miss: the next render runs it again.
TEST_F(ExecutionGpu, AResultEvictedFromThePoolIsRenderedAgain) {
  struct Case {
    const char* name;
    std::optional<uint64_t> texture_cache_budget;
    int renders_after_second;
  };
  const Case cases[] = {{"kept", std::nullopt, 2}, {"evicted", 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextOptions options;
    options.texture_cache_budget = c.texture_cache_budget;
    auto context =
        block_on(Context::create_with_options(context::current_dir_root_path(), options));
    ASSERT_TRUE(context) << context.error().message();
    auto probe = std::make_shared<Probe>();
    ImageRecipe child = fake(FakeOp(probe, 141, box(0, 0, 4, 4)));
    ImageRecipe root = fake(FakeOp(probe, 142, box(0, 0, 4, 4), {{child}}));
    for (int i = 0; i < 2; ++i) {
      auto rc = RenderContext::create(*context, false);
      ASSERT_TRUE(rc);
      auto out = run(root, *rc);
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_TRUE(out->has_value());
      ASSERT_TRUE(block_on(RenderContext::submit(std::move(*rc), SemaphorePermit())));
    }
    EXPECT_EQ(probe->renders, c.renders_after_second);
  }
}

TEST_F(ExecutionGpu, AChildOutsideItsParentIsNotPlannedAndReadsTransparent) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe far_leaf = fake(FakeOp(probe, 31, box(0, 0, 4, 4)));
  ImageRecipe far_away = fake(FakeOp(probe, 32, box(0, 0, 4, 4), {{far_leaf}}));
  ImageRecipe root =
      fake(FakeOp(probe, 33, box(0, 0, 8, 8), {{far_away, Transform2::translation(100, 100)}}));
  auto out = run(root, rc);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{33}));
  EXPECT_EQ(probe->rendered_input_counts, (std::vector<size_t>{1}));
}

TEST_F(ExecutionGpu, FractionalWorkingSpaceIsRenderedOverWholePixels) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe root = fake(FakeOp(probe, 41, box(0.5f, 0.5f, 10.2f, 3.0f)));
  ASSERT_TRUE(run(root, rc));
  EXPECT_EQ(probe->rendered_bounds, (std::vector<Bounds2f>{box(0, 0, 11, 3)}));
}

TEST_F(ExecutionGpu, AnEmptyWorkingSpaceStillRunsTheRootWithoutChildren) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe child = fake(FakeOp(probe, 51, box(0, 0, 4, 4)));
  ImageRecipe root = fake(FakeOp(probe, 52, box(0, 0, 0, 4), {{child}}));
  ASSERT_TRUE(run(root, rc));
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{52}));
}

TEST_F(ExecutionGpu, ACachedRootRecordsNothingAndComesBack) {
  Context context = fresh_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe child = fake(FakeOp(probe, 61, box(0, 0, 4, 4)));
  ImageRecipe root = fake(FakeOp(probe, 62, box(0, 0, 4, 4), {{child}}));
  {
    auto first = RenderContext::create(context, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(run(root, *first));
    ASSERT_TRUE(block_on(RenderContext::submit(std::move(*first), SemaphorePermit())));
  }
  EXPECT_EQ(probe->renders, 2);
  auto second = RenderContext::create(context, false);
  ASSERT_TRUE(second);
  auto out = run(root, *second);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(out->has_value());
  EXPECT_EQ(probe->renders, 2) << "neither the root nor its child may run again";
  EXPECT_FALSE(second->encoder_has_work());
}

TEST_F(ExecutionGpu, OutputSpaceResultsAreFoundByContentWhateverTheTransform) {
  Context context = fresh_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe source = fake(FakeOp(probe, 71, box(0, 0, 4, 4)).with_output_space(true));
  {
    auto first = RenderContext::create(context, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(run(source, *first));
    ASSERT_TRUE(block_on(RenderContext::submit(std::move(*first), SemaphorePermit())));
  }
  // The same source under a parent that moves it: fusion finds it by its content hash.
  ImageRecipe moved =
      fake(FakeOp(probe, 72, box(0, 0, 8, 8), {{source, Transform2::translation(2, 2)}}));
  auto second = RenderContext::create(context, false);
  ASSERT_TRUE(second);
  ASSERT_TRUE(run(moved, *second));
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{71, 72}));
}

TEST_F(ExecutionGpu, OperationsThatDrawElsewhere) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe blit = fake(FakeOp(probe, 81, box(0, 0, 4, 4)).with_output(FakeOp::Output::Nothing));
  auto as_root = run(blit, rc);
  ASSERT_TRUE(as_root) << as_root.error().message();
  EXPECT_FALSE(as_root->has_value());
  auto output = blit.execute(rc);
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->texture.has_value());

  ImageRecipe above = fake(FakeOp(probe, 82, box(0, 0, 4, 4), {{blit}}));
  auto under = run(above, rc);
  ASSERT_FALSE(under);
  const uint64_t parent_hash =
      execution_hash(above.hash(), Transform2::identity(), box(0, 0, 4, 4));
  const uint64_t child_hash = execution_hash(blit.hash(), Transform2::identity(), box(0, 0, 4, 4));
  EXPECT_EQ(under.error().message(),
            fmt::format("Internal error: dependency texture {} for execution {} was not rendered "
                        "before its dependent",
                        child_hash, parent_hash));
}

TEST_F(ExecutionGpu, APassErrorEndsTheCall) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe failing = fake(FakeOp(probe, 91, box(0, 0, 4, 4)).with_output(FakeOp::Output::Fail));
  ImageRecipe root = fake(FakeOp(probe, 92, box(0, 0, 4, 4), {{failing}}));
  auto out = run(root, rc);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "Internal error: fake pass failed");
  EXPECT_EQ(probe->rendered_tags, (std::vector<uint64_t>{91}));
}

TEST_F(ExecutionGpu, ExecuteReportsTheRepresentationBeforeFusionAndOneTexture) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe marked = ImageRecipe::make<MarkColorRepresentationOp>(
      fake(FakeOp(probe, 101, box(0, 0, 5, 3))), ColorRepresentation::xyza());
  auto output = marked.execute(rc);
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(output->color_representation.profile().index(),
            ColorRepresentation::xyza().profile().index());
  ASSERT_TRUE(output->texture.has_value());
  EXPECT_EQ((*output->texture)->texture().width(), 5u);
  EXPECT_EQ((*output->texture)->texture().height(), 3u);
  EXPECT_FALSE(output->painter_reported);
}

// The estimate counts every texture at the size the pool gives it: a result rendered over its
// bounds takes a texture with its sides rounded up to multiples of 256 (512 KiB in rgba16float
// for anything up to 256 x 256), a painter adds a four-sample attachment of that texture, and
// the root's untiled copy is made exactly (8 bytes a pixel); roots that wrap existing textures
// add nothing. It is the most held at once: a chain lets go of each result once the next step
// has read it, while a step reading many results at once holds them all.
constexpr uint64_t kPooledResult = 256 * 256 * 8;

Context context_with_gpu_memory_budget(uint64_t budget) {
  ContextOptions options;
  options.gpu_memory_budget = budget;
  auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  EXPECT_TRUE(made) << made.error().message();
  return std::move(*made);
}

std::string over_budget_message(uint64_t estimate, uint64_t budget) {
  return fmt::format(
      "Invalid input: this render needs about {} bytes of GPU memory, more than the budget of {} "
      "bytes (set ZANBREL_GPU_MEMORY_BUDGET to change it)",
      estimate, budget);
}

TEST_F(ExecutionGpu, APlanPastTheGpuMemoryBudgetIsRefusedBeforeAnythingIsRecorded) {
  constexpr uint64_t kBudget = 8 << 20;
  const Context budgeted = context_with_gpu_memory_budget(kBudget);

  auto probe = std::make_shared<Probe>();
  const ImageRecipe child = fake(FakeOp(probe, 131, box(0, 0, 8, 8)));
  // Chains of operations of 3 x 3 pixels (72 bytes of their own), and forty read by one more.
  auto chain = [&probe](uint64_t first_tag, uint64_t length) {
    ImageRecipe chain = fake(FakeOp(probe, first_tag, box(0, 0, 3, 3)));
    for (uint64_t tag = first_tag + 1; tag < first_tag + length; ++tag)
      chain = fake(FakeOp(probe, tag, box(0, 0, 3, 3), {{chain}}));
    return chain;
  };
  std::vector<Input> inputs;
  for (uint64_t tag = 300; tag < 340; ++tag)
    inputs.push_back({fake(FakeOp(probe, tag, box(0, 0, 3, 3)))});
  struct Case {
    const char* name;
    ImageRecipe recipe;
    uint64_t estimate;
  };
  const Case cases[] = {
      {"one operation", fake(FakeOp(probe, 130, box(0, 0, 8, 8))), kPooledResult + 512},
      {"an operation and its input", fake(FakeOp(probe, 132, box(0, 0, 8, 8), {{child}})),
       2 * kPooledResult + 512},
      {"a larger operation", fake(FakeOp(probe, 133, box(0, 0, 16, 16))), kPooledResult + 2048},
      {"a painter", painted_square(8, {1, 1, 1, 1}), 5 * kPooledResult + 512},
      // Nothing is submitted before the end: all ten results and the untiled copy.
      {"a chain of ten", chain(200, 10), 10 * kPooledResult + 72},
      // At most two results held and the fifteen that went since the last submission, against
      // forty for all of them; each a whole pooled texture, not its 72 bytes of pixels.
      {"a chain of forty", chain(250, 40), 17 * kPooledResult},
      // The forty inputs wait to the end beside the output and its untiled copy.
      {"one step reading forty results",
       fake(FakeOp(probe, 399, box(0, 0, 3, 3), std::move(inputs))), 41 * kPooledResult + 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rc = RenderContext::create(budgeted, false);
    ASSERT_TRUE(rc) << rc.error().message();
    const int renders_before = probe->renders;
    auto out = run(c.recipe, *rc);
    if (c.estimate <= kBudget) {
      EXPECT_TRUE(out) << out.error().message();
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<errors::InvalidInput>());
    EXPECT_EQ(out.error().message(), over_budget_message(c.estimate, kBudget));
    EXPECT_EQ(probe->renders, renders_before);
    EXPECT_FALSE(rc->encoder_has_work());
  }
}

// A recipe executed inside another's pass (as a shader's input is) shares the GPU with what the
// outer render holds at that step: each fits the budget alone, the two together do not.
TEST_F(ExecutionGpu, ANestedRenderIsCountedBesideItsOuterRender) {
  constexpr uint64_t kAlone = kPooledResult + 512;  // one 8 x 8 result and its untiled copy
  constexpr uint64_t kBudget = kAlone + kPooledResult / 2;
  const Context budgeted = context_with_gpu_memory_budget(kBudget);
  auto inner_probe = std::make_shared<Probe>();
  const ImageRecipe inner = fake(FakeOp(inner_probe, 140, box(0, 0, 8, 8)));
  {
    // On a context of its own, whose rendered-texture cache the nested render cannot find it in.
    auto rc = RenderContext::create(context_with_gpu_memory_budget(kBudget), false);
    ASSERT_TRUE(rc) << rc.error().message();
    auto alone = run(inner, *rc);
    EXPECT_TRUE(alone) << alone.error().message();
  }

  auto outer_probe = std::make_shared<Probe>();
  const ImageRecipe outer = fake(FakeOp(outer_probe, 141, box(0, 0, 8, 8)));
  auto rc = RenderContext::create(budgeted, false);
  ASSERT_TRUE(rc) << rc.error().message();
  std::optional<Result<std::optional<TiledTexture>>> nested;
  outer_probe->during_render = [&] { nested = run(inner, *rc); };
  const int inner_renders = inner_probe->renders;
  auto out = run(outer, *rc);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(nested.has_value());
  ASSERT_FALSE(*nested);
  EXPECT_TRUE(nested->error().is<errors::InvalidInput>());
  // The outer render holds its own result during its step.
  EXPECT_EQ(nested->error().message(), over_budget_message(kPooledResult + kAlone, kBudget));
  EXPECT_EQ(inner_probe->renders, inner_renders);
  // Once the outer execution is over, the inner recipe fits on the same render context again.
  EXPECT_TRUE(run(inner, *rc));
}

}  // namespace
}  // namespace zanbrel
