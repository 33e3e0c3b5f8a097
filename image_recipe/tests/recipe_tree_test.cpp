// Recipe nodes without a device: content hashes, shared copies, tree queries by node id, and CPU
// evaluation of single colours through the markers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/hasher.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;

ImageRecipe transparent() { return ImageRecipe::make<TransparentOp>(); }

ImageRecipe color_root(std::array<float, 4> components,
                       ColorRepresentation representation = ColorRepresentation::srgb()) {
  return ImageRecipe::make<ProfiledColorRoot>(ProfiledColor(std::move(representation), components));
}

// Builds a two-input fake with a fresh probe over the box (0, 0) to (10, 10). `first` and `second`
// become its dependencies in that order with identity transforms, so swapping them leaves the same
// children in a different order. The fake has no CPU form.
ImageRecipe pair(ImageRecipe first, ImageRecipe second, uint64_t tag = 1) {
  return fake(FakeOp(std::make_shared<Probe>(), tag, box(0, 0, 10, 10),
                     {{std::move(first)}, {std::move(second)}}));
}

// The expected value is xxh3 over the eight-byte array alone, so a transparent node hashes nothing
// beyond those bytes. Two separately built transparent nodes must therefore agree.
TEST(RecipeHash, TransparentIsTheHashOfItsKindAlone) {
  const uint8_t kind_bytes[8] = {0x10, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(transparent().hash(), xxh3_64(kind_bytes));
  EXPECT_EQ(transparent().hash(), transparent().hash());
  EXPECT_TRUE(transparent().output_space());
}

// The expected digest writes a fixed u64 and then the inner hash. Matching it pins both the order
// of the two writes and that nothing else enters. The last check rebuilds an equal tree from
// scratch, so the hash follows content, not node identity.
TEST(RecipeHash, PassthroughIsItsKindThenItsInputsHash) {
  ImageRecipe inner = color_root({0.1f, 0.2f, 0.3f, 1.0f});
  ImageRecipe wrapped = ImageRecipe::make<PassthroughOp>(inner);
  Hasher expected;
  expected.write_u64(7);
  expected.write_u64(inner.hash());
  EXPECT_EQ(wrapped.hash(), expected.digest64());
  EXPECT_NE(wrapped.hash(), inner.hash());
  EXPECT_EQ(wrapped.hash(),
            ImageRecipe::make<PassthroughOp>(color_root({0.1f, 0.2f, 0.3f, 1.0f})).hash());
}

// Both pairs hold the same two children, so only the order in which dependencies enter the hash
// can tell them apart.
TEST(RecipeHash, InputsEnterInOrder) {
  ImageRecipe a = color_root({1, 0, 0, 1});
  ImageRecipe b = color_root({0, 1, 0, 1});
  EXPECT_NE(pair(a, b).hash(), pair(b, a).hash());
  EXPECT_EQ(pair(a, b).hash(), pair(a, b).hash());
}

TEST(RecipeHash, ItemsThatMustTellNodesApart) {
  struct Case {
    const char* name;
    ImageRecipe first;
    ImageRecipe second;
  };
  // Each case differs in a single item. 0.0f and -0.0f compare equal as floats but differ in their
  // bits, so only a hash that reads the bits can separate the first case.
  const Case cases[] = {
      {"zero and negative zero", color_root({0.0f, 0, 0, 1}), color_root({-0.0f, 0, 0, 1})},
      {"component order", color_root({1, 0, 0, 1}), color_root({0, 1, 0, 1})},
      {"colour encoding", color_root({1, 0, 0, 1}, ColorRepresentation::srgb()),
       color_root({1, 0, 0, 1}, *ColorRepresentation::create(ColorProfile(ColorProfile::PNGSRGB{}),
                                                             PixelEncoding::Linear))},
      {"declared representation",
       ImageRecipe::make<MarkColorRepresentationOp>(transparent(), ColorRepresentation::srgb()),
       ImageRecipe::make<MarkColorRepresentationOp>(transparent(), ColorRepresentation::xyza())},
      {"marker and passthrough",
       ImageRecipe::make<MarkColorRepresentationOp>(transparent(), ColorRepresentation::srgb()),
       ImageRecipe::make<PassthroughOp>(transparent())},
  };
  for (const Case& c : cases) EXPECT_NE(c.first.hash(), c.second.hash()) << c.name;
}

// The output-space flag comes from the input. A fake built with the default `output_space_` of
// false makes the passthrough false, while transparent makes both markers true.
TEST(RecipeHash, OutputSpaceFollowsTheInputThroughMarkers) {
  ImageRecipe drawn = fake(FakeOp(std::make_shared<Probe>(), 1, box(0, 0, 1, 1)));
  EXPECT_FALSE(ImageRecipe::make<PassthroughOp>(drawn).output_space());
  EXPECT_TRUE(ImageRecipe::make<PassthroughOp>(transparent()).output_space());
  EXPECT_TRUE(
      ImageRecipe::make<MarkColorRepresentationOp>(transparent(), ColorRepresentation::xyza())
          .output_space());
}

TEST(RecipeCopy, SharesTheNodeAndKeepsIdHashAndFlag) {
  ImageRecipe original =
      ImageRecipe::make<PassthroughOp>(color_root({1, 2, 3, 4})).with_node_id(make_u128(0, 42));
  // Copying an ImageRecipe copies a shared reference. The checks below compare op addresses rather
  // than values to prove that nothing was duplicated.
  ImageRecipe copy = original;
  EXPECT_EQ(copy.hash(), original.hash());
  EXPECT_EQ(copy.output_space(), original.output_space());
  EXPECT_EQ(copy.node_id(), std::optional<u128>(make_u128(0, 42)));
  // A copy costs the same at any depth: the operation and its inputs are shared, not copied.
  EXPECT_EQ(&copy.op(), &original.op());
  EXPECT_EQ(&copy.op_as<PassthroughOp>()->input(), &original.op_as<PassthroughOp>()->input());
  // A copy with another id still shares the node.
  EXPECT_EQ(&original.with_node_id(make_u128(0, 7)).op(), &original.op());
  // The copy stands on its own once the original is gone.
  original = transparent();
  // This evaluation runs after `original` was reassigned, so it only works if the copy's own
  // reference keeps the nodes alive. The passthrough hands the components through unchanged,
  // including values above 1.
  auto color = copy.cpu_evaluate();
  ASSERT_TRUE(color.has_value());
  EXPECT_EQ(color->components(), (std::array<float, 4>{1, 2, 3, 4}));
  // A node built anew has no id.
  EXPECT_FALSE(ImageRecipe::make<PassthroughOp>(copy).node_id().has_value());
}

// The hash of a 16,384-node chain over a colour root, as recipes computed it when every copy
// was deep: sharing nodes must not change any hash.
constexpr uint64_t kLongChainHash = 11163053321045819534ull;
// long_chain cycles inversion, label and passthrough by i % 3. With 16,384 nodes, each recursive
// walk over the chain goes 16,384 frames deep.
constexpr int kLongChain = 16384;

TEST(RecipeChain, ALongChainKeepsItsHashAndItsLastLabel) {
  const ImageRecipe chain = long_chain(color_root({0.25f, 0.5f, 0.75f, 1.0f}), kLongChain);
  EXPECT_EQ(chain.hash(), kLongChainHash);
  // The top node is an inversion over a passthrough over the XYZ label of node 16,381.
  auto representation = chain.color_representation();
  ASSERT_TRUE(representation) << representation.error().message();
  // Neither the inversion nor the passthrough above the label changes the reported representation,
  // so the top of the chain answers with the label's XYZ.
  EXPECT_TRUE(same_representation(*representation, ColorRepresentation::xyza()));
}

TEST(RecipeChain, ALongChainIsBuiltCopiedAndDroppedInLittleStack) {
  // The body gets 256 * 1024 = 262,144 bytes of stack. Building, hashing, querying and the final
  // drop all run there, so any step that recursed once per node would crash the process instead of
  // failing an expectation.
  on_small_stack(256 * 1024, [] {
    ImageRecipe chain = long_chain(color_root({0.25f, 0.5f, 0.75f, 1.0f}), kLongChain);
    ImageRecipe copy = chain.with_node_id(make_u128(0, 1));
    chain = transparent();  // the copy still holds every node
    EXPECT_EQ(copy.hash(), kLongChainHash);
    EXPECT_TRUE(copy.color_representation().has_value());
    copy = transparent();  // the last holder: the whole chain goes here
  });
}

// Copies of one tree let go on several threads at once, each thread reading the shared nodes
// (and copying their inputs) up to the moment it drops its copy: each node must go exactly once,
// after every other thread's last read of it. The sanitizer build checks the memory; the probe
// every node holds tells that all of them went.
TEST(RecipeChain, CopiesDroppedOnManyThreadsAtOnceReleaseEveryNodeOnce) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 20;
  auto probe = std::make_shared<Probe>();
  auto chain_over = [&probe](ImageRecipe base, uint64_t first_tag, int length) {
    for (int i = 0; i < length; ++i)
      base = fake(FakeOp(probe, first_tag + i, box(0, 0, 4, 4), {{std::move(base)}}));
    return base;
  };
  for (int round = 0; round < kRounds; ++round) {
    // Each round builds one 2,000-node chain shared by all threads and six 200-node chains on top
    // of it. That is 3,200 fakes per round, each holding the probe. The tags start at 10,000 * (t
    // + 1), so the six tops hash apart.
    ImageRecipe shared = chain_over(transparent(), 0, 2000);
    std::vector<ImageRecipe> own;
    for (int t = 0; t < kThreads; ++t) own.push_back(chain_over(shared, 10000 * (t + 1), 200));
    // The latch counts kThreads + 1 so that the main thread's release of `shared` and the threads'
    // walks begin together.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&start, top = std::move(own[t])]() mutable {
        start.arrive_and_wait();
        // Following the first dependency down to the bottom copies every input on the way. These
        // reads race with the other threads dropping their holds on the same shared nodes.
        ImageRecipe walk = top;
        while (!walk.op().dependencies().empty()) walk = *walk.op().dependencies().front().recipe;
        EXPECT_EQ(walk.kind(), ImageRecipeKind::Transparent);
        // `walk` takes a fresh copy of the top before `top` is released. The thread's last
        // reference then goes when the lambda returns, not at the reassignment.
        walk = ImageRecipe(top);
        top = transparent();
      });
    }
    start.arrive_and_wait();
    // Dropping the main thread's hold here leaves the shared nodes owned only by the threads still
    // walking them.
    shared = transparent();
    for (std::thread& thread : threads) thread.join();
  }
  // Every FakeOp keeps a shared_ptr to the probe. A count of 1 means only this local remains, so
  // all 64,000 fakes from the 20 rounds were destroyed.
  EXPECT_EQ(probe.use_count(), 1);
}

TEST(RecipeCpuEvaluate, MarkersPassTheColourThrough) {
  ImageRecipe root = color_root({0.25f, 0.5f, 0.75f, 1.0f});
  auto through_passthrough = ImageRecipe::make<PassthroughOp>(root).cpu_evaluate();
  ASSERT_TRUE(through_passthrough.has_value());
  EXPECT_EQ(through_passthrough->components(), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));

  // A marker relabels without converting. The components stay as given while the profile becomes
  // XYZ and the encoding linear, both in the evaluated colour and in color_representation().
  auto relabelled = ImageRecipe::make<MarkColorRepresentationOp>(root, ColorRepresentation::xyza())
                        .cpu_evaluate();
  ASSERT_TRUE(relabelled.has_value());
  EXPECT_EQ(relabelled->components(), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(relabelled->color_representation().profile().index(),
            ColorRepresentation::xyza().profile().index());
  EXPECT_EQ(relabelled->color_representation().encoding(), PixelEncoding::Linear);
  auto reported = ImageRecipe::make<MarkColorRepresentationOp>(root, ColorRepresentation::xyza())
                      .color_representation();
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(reported->profile().index(), ColorRepresentation::xyza().profile().index());
}

TEST(RecipeCpuEvaluate, KindsWithoutACpuFormRefuse) {
  // A passthrough over transparent refuses too, because the passthrough's CPU form depends on its
  // input. The fake pair has no CPU form at all. Each refusal must carry this exact error variant
  // and message.
  const ImageRecipe cases[] = {
      transparent(),
      ImageRecipe::make<PassthroughOp>(transparent()),
      pair(color_root({1, 1, 1, 1}), color_root({1, 1, 1, 1})),
  };
  for (const ImageRecipe& recipe : cases) {
    auto evaluated = recipe.cpu_evaluate();
    ASSERT_FALSE(evaluated.has_value()) << to_string(recipe.kind());
    EXPECT_TRUE(evaluated.error().is<errors::OpDoesNotSupportCPUEvaluation>());
    EXPECT_EQ(evaluated.error().message(), "Operation does not support CPU evaluation");
  }
}

// Transparent reports an unmanaged, linear representation. Both sources have default (empty)
// bounds.
TEST(RecipeSources, ColourAndTransparentSourcesReportTheirRepresentationAndEmptyBounds) {
  auto transparent_representation = transparent().color_representation();
  ASSERT_TRUE(transparent_representation.has_value());
  EXPECT_TRUE(std::holds_alternative<ColorProfile::Unmanaged>(
      transparent_representation->profile().variant()));
  EXPECT_EQ(transparent_representation->encoding(), PixelEncoding::Linear);
  EXPECT_EQ(transparent().working_space_bounds(), Bounds2f{});
  EXPECT_EQ(color_root({1, 1, 1, 1}).working_space_bounds(), Bounds2f{});
  std::vector<ImageRecipeHitTest> hits;
  // Even with node ids set, hit_test on these bounds-less sources returns true and adds nothing to
  // `hits`.
  EXPECT_TRUE(transparent().with_node_id(1).hit_test({0, 0}, Transform2::identity(), hits));
  EXPECT_TRUE(
      color_root({1, 1, 1, 1}).with_node_id(1).hit_test({0, 0}, Transform2::identity(), hits));
  EXPECT_TRUE(hits.empty());
}

// A tree with ids: marker(id 1) over passthrough(id 2) over colour(id 3).
ImageRecipe tree_with_ids() {
  ImageRecipe leaf = color_root({1, 1, 1, 1}).with_node_id(3);
  ImageRecipe middle = ImageRecipe::make<PassthroughOp>(leaf).with_node_id(2);
  return ImageRecipe::make<MarkColorRepresentationOp>(middle, ColorRepresentation::xyza())
      .with_node_id(1);
}

TEST(RecipeQueries, FindInTreeListsMatchesWithTheirBounds) {
  std::vector<ImageRecipeTreeMatch> matches;
  // Id 2 is the passthrough in the middle. The match carries the translation passed in at the
  // root, and its bounds are empty because the colour leaf below has none.
  tree_with_ids().find_in_tree(2, Transform2::translation(5, 6), matches);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].recipe.kind(), ImageRecipeKind::Passthrough);
  EXPECT_EQ(matches[0].transform, Transform2::translation(5, 6));
  EXPECT_EQ(matches[0].bounds, Bounds2f{});

  matches.clear();
  // An id absent from the tree leaves `matches` empty rather than failing.
  tree_with_ids().find_in_tree(99, Transform2::identity(), matches);
  EXPECT_TRUE(matches.empty());
}

TEST(RecipeQueries, SearchAncestorReturnsTheNearestAncestorThatMatches) {
  auto is_kind = [](ImageRecipeKind kind) {
    return ImageRecipeOpPredicate([kind](const ImageRecipeOp& op) { return op.kind() == kind; });
  };
  struct Case {
    const char* name;
    u128 id;
    ImageRecipeKind wanted;
    std::optional<u128> found_id;
  };
  // In tree_with_ids, id 3 is the colour leaf, with the passthrough (id 2) as its parent and the
  // marker (id 1) as its grandparent. The search skips the node itself and stops at the nearest
  // match going upward.
  const Case cases[] = {
      {"parent", 3, ImageRecipeKind::Passthrough, u128{2}},
      {"grandparent", 3, ImageRecipeKind::MarkColorRepresentation, u128{1}},
      {"the node itself is not its ancestor", 2, ImageRecipeKind::Passthrough, std::nullopt},
      {"root has no ancestors", 1, ImageRecipeKind::MarkColorRepresentation, std::nullopt},
      {"unknown id", 9, ImageRecipeKind::Passthrough, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<ImageRecipe> ancestors;
    auto found = tree_with_ids().search_ancestor_in_tree(c.id, is_kind(c.wanted), ancestors);
    // `ancestors` is the search's scratch path. It must be empty again after every search, whether
    // or not one was found.
    EXPECT_TRUE(ancestors.empty()) << c.name;
    ASSERT_EQ(found.has_value(), c.found_id.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->node_id(), c.found_id) << c.name;
    }
  }
}

}  // namespace
}  // namespace zanbrel
