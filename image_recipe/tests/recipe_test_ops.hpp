// Test doubles for the recipe engine: a configurable operation that counts what the engine asks
// of it, long chains and a thread with little stack to handle them on, and a GPU context shared
// by a test suite.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/painter_op.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel::testing_ops {

// What the engine did with the operations sharing one probe.
struct Probe {
  std::atomic<int> renders{0};
  std::atomic<int> fuses{0};
  std::mutex mutex;
  std::vector<Bounds2f> rendered_bounds;      // bounds of each perform_render_passes, in call order
  std::vector<size_t> rendered_input_counts;  // inputs handed to each call
  std::vector<uint64_t> rendered_tags;        // tag of the operation of each call
  std::function<void()> during_render;        // runs inside perform_render_passes when set
};

struct Input {
  ImageRecipe recipe;
  Transform2 transform = Transform2::identity();
};

// An operation of any number of inputs. Its tag enters the hash, so two fakes with different
// tags differ; `output` chooses what perform_render_passes returns.
class FakeOp final : public ImageRecipeOpOf<FakeOp, ImageRecipeKind::Blend> {
 public:
  enum class Output { Transparent, Nothing, Fail };

  FakeOp(std::shared_ptr<Probe> probe, uint64_t tag, Bounds2f bounds,
         std::vector<Input> inputs = {})
      : probe_(std::move(probe)), tag_(tag), bounds_(bounds), inputs_(std::move(inputs)) {}

  FakeOp& with_output(Output output) {
    output_ = output;
    return *this;
  }
  FakeOp& with_output_space(bool output_space) {
    output_space_ = output_space;
    return *this;
  }
  // Each fusion returns a node with the next tag, so the hash never settles.
  FakeOp& never_settling() {
    never_settles_ = true;
    return *this;
  }
  FakeOp& growing_by(float margin) {
    grow_ = margin;
    return *this;
  }

  void hash_internal_items(Hasher& h) const override { h.write_u64(tag_); }
  std::vector<ImageRecipeDependency> dependencies() const override {
    std::vector<ImageRecipeDependency> out;
    for (const Input& input : inputs_) out.push_back({&input.recipe, input.transform});
    return out;
  }
  Result<std::optional<TiledTexture>> perform_render_passes(RenderContext& render_context,
                                                            std::span<const TiledTexture> inputs,
                                                            const Bounds2f& bounds,
                                                            const Transform2&) const override {
    ++probe_->renders;
    {
      std::lock_guard lock(probe_->mutex);
      probe_->rendered_bounds.push_back(bounds);
      probe_->rendered_input_counts.push_back(inputs.size());
      probe_->rendered_tags.push_back(tag_);
    }
    if (probe_->during_render) probe_->during_render();
    switch (output_) {
      case Output::Nothing:
        return std::optional<TiledTexture>();
      case Output::Fail:
        return internal_error("fake pass failed");
      case Output::Transparent:
        break;
    }
    return std::optional<TiledTexture>(ZB_TRY(TiledTexture::transparent(render_context.context())));
  }
  // As an operation rendering over its bounds states it, whatever the fake's pass returns.
  TextureNeed texture_need(const StepTextures& step) const override {
    return TextureNeed::taken(step.rendered_in(step.bounds()));
  }
  Result<ColorRepresentation> color_representation() const override {
    return ColorRepresentation::srgb();
  }
  Bounds2f working_space_bounds() const override { return bounds_; }
  Bounds2f expand_bounds(const Bounds2f& requested) const override {
    return {{requested.min.x - grow_, requested.min.y - grow_},
            {requested.max.x + grow_, requested.max.y + grow_}};
  }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override {
    ++probe_->fuses;
    FakeOp fused = *this;
    for (Input& input : fused.inputs_) input.recipe = ZB_TRY(input.recipe.fuse(render_context));
    if (never_settles_) ++fused.tag_;
    return ImageRecipe::create(std::make_unique<FakeOp>(std::move(fused)));
  }
  bool output_space() const override { return output_space_; }

 private:
  std::shared_ptr<Probe> probe_;
  uint64_t tag_;
  Bounds2f bounds_;
  std::vector<Input> inputs_;
  Output output_ = Output::Transparent;
  bool output_space_ = false;
  bool never_settles_ = false;
  float grow_ = 0.0f;
};

inline ImageRecipe fake(FakeOp op) {
  return ImageRecipe::create(std::make_unique<FakeOp>(std::move(op)));
}

inline Bounds2f box(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

// `length` nodes over `base`, each over the last as graph nodes build them: a colour inversion, a
// representation label (XYZ and sRGB in turn) and a passthrough, in turn.
inline ImageRecipe long_chain(ImageRecipe base, int length) {
  ImageRecipe chain = std::move(base);
  for (int i = 0; i < length; ++i) {
    if (i % 3 == 0) {
      chain = ImageRecipe::make<ColorTransformerShaderOp>(
          ColorTransformerShaderOp::color_invert(std::move(chain)));
    } else if (i % 3 == 1) {
      chain = ImageRecipe::make<MarkColorRepresentationOp>(
          std::move(chain), i % 2 ? ColorRepresentation::xyza() : ColorRepresentation::srgb());
    } else {
      chain = ImageRecipe::make<PassthroughOp>(std::move(chain));
    }
  }
  return chain;
}

// Runs `body` on a thread with a stack of `bytes`: recursion as deep as a long chain then crashes
// the test instead of passing on the main thread's roomy stack.
inline void on_small_stack(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  const int started =
      pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
}

// A painter recipe of one square from (0, 0) to (side, side) filled with `paint` in the painter's
// input representation (which a raw render keeps).
inline ImageRecipe painted_square(float side, const std::array<float, 4>& paint) {
  const Transform2 identity = Transform2::identity();
  Rectangle square;
  square.center = PathPoint::at({side / 2, side / 2});
  square.dimensions = {side, side};
  Fill fill =
      Fill::solid(ProfiledColor::new_rgba(paint, painter_input_color_representation()).value())
          .value();
  Painter painter = Painter()
                        .add_illustration(Illustration{square}, RenderStyle(std::nullopt, fill),
                                          std::span(&identity, 1))
                        .value();
  return ImageRecipe::make<PainterOp>(std::move(painter));
}

// Representations compare by their hashes (profile and encoding).
inline bool same_representation(const ColorRepresentation& a, const ColorRepresentation& b) {
  Hasher ha, hb;
  a.hash(ha);
  b.hash(hb);
  return ha.digest64() == hb.digest64();
}

// One GPU context for every test of a suite, render contexts on it, and fresh contexts for tests
// that need caches nobody else has touched.
class GpuSuite : public testing::GpuContextSuite {
 protected:
  const Context& context() const { return *context_; }

  RenderContext render_context() const {
    auto made = RenderContext::create(context(), false);
    EXPECT_TRUE(made.has_value()) << made.error().message();
    return std::move(*made);
  }

  // A test cannot go on without its context, so failing to make one ends the run.
  static Context fresh_context(const ContextOptions& options = {}) {
    auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
    if (!made) {
      ADD_FAILURE() << made.error().message();
      std::abort();
    }
    return std::move(*made);
  }
};

}  // namespace zanbrel::testing_ops
