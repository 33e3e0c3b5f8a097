// Planning a fused recipe into executions and recording their passes.
//
// Planning walks the tree depth first with an explicit stack (deep trees cost no native stack).
// Children are pushed in dependency order, so the order of recording is a post-order: every
// execution follows its dependencies. An execution reached twice is planned once; one found in
// the rendered-texture cache is never planned, and neither is its subtree.
#include "image_recipe/src/image_recipe/execution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_peak.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

namespace {

int32_t saturating_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The larger (or smaller) of two values; a NaN gives way to the other value.
float max_ignoring_nan(float a, float b) { return std::fmax(a, b); }
float min_ignoring_nan(float a, float b) { return std::fmin(a, b); }

using ExecutionMap = std::unordered_map<uint64_t, ImageRecipeExecution, ComputationHashKeyHash>;
using TextureMap = std::unordered_map<uint64_t, TiledTexture, ComputationHashKeyHash>;
using DependencyMap = std::unordered_map<uint64_t, std::vector<uint64_t>, ComputationHashKeyHash>;

using ReaderCounts = std::unordered_map<uint64_t, size_t, ComputationHashKeyHash>;

struct Plan {
  ExecutionMap planned;
  DependencyMap dependency_hashes;
  TextureMap rendered;
  std::vector<uint64_t> execution_order;
  // How many planned executions still have to read each result (once per listing).
  ReaderCounts readers;
};

Result<void> plan(const ImageRecipeExecution& root, const RenderContext& render_context,
                  Plan& out) {
  struct Item {
    ImageRecipeExecution execution;
    bool expanded;
  };
  std::vector<Item> work_stack{{root, false}};
  while (!work_stack.empty()) {
    Item item = std::move(work_stack.back());
    work_stack.pop_back();
    const ImageRecipeExecution& e = item.execution;
    if (item.expanded) {
      out.execution_order.push_back(e.hash);
      continue;
    }
    if (out.planned.contains(e.hash)) continue;
    std::optional<TiledTexture> cached =
        ZB_TRY(render_context.texture_cache().get_tiled_texture(render_context.context(), e.hash));
    if (cached) {
      out.rendered.insert_or_assign(e.hash, std::move(*cached));
      continue;
    }
    out.planned.emplace(e.hash, e);
    work_stack.push_back({e, true});
    if (!e.bounds) continue;
    std::vector<uint64_t> dependencies;
    for (const ImageRecipeDependency& d : e.recipe->op().dependencies()) {
      ImageRecipeExecution child = child_execution(e, d);
      dependencies.push_back(child.hash);
      ++out.readers[child.hash];
      work_stack.push_back({std::move(child), false});
    }
    out.dependency_hashes.insert_or_assign(e.hash, std::move(dependencies));
  }
  return {};
}

// Per planned execution, the texture its readers get.
using MadeTextures = std::unordered_map<uint64_t, TextureKey, ComputationHashKeyHash>;

// The key a result found in the rendered-texture cache is filed under.
TextureKey cached_key(const TiledTexture& texture) { return texture.texture()->key(); }

// The need of one planned step, its inputs' textures taken from the steps planned before it or
// from the cache. An execution without bounds renders the transparent texture instead.
TextureNeed step_need(const ImageRecipeExecution& e, const Plan& plan, const MadeTextures& made,
                      const gpu::Device& device) {
  if (!e.bounds) {
    const StepTextures step(device, Bounds2f{}, e.transform, {});
    return TextureNeed::taken(step.pooled(TiledTexture::transparent_request(), TextureFit::Exact));
  }
  std::vector<TextureKey> inputs;
  if (auto listed = plan.dependency_hashes.find(e.hash); listed != plan.dependency_hashes.end()) {
    for (uint64_t dependency : listed->second) {
      if (auto found = made.find(dependency); found != made.end())
        inputs.push_back(found->second);
      else if (auto cached = plan.rendered.find(dependency); cached != plan.rendered.end())
        inputs.push_back(cached_key(cached->second));
      else  // an input that draws elsewhere: its reader never runs
        inputs.push_back(TiledTexture::transparent_request());
    }
  }
  return e.recipe->op().texture_need(StepTextures(device, *e.bounds, e.transform, inputs));
}

// The plan's steps in the order they run: what each takes from the pool, at the sizes the pool
// gives, and which planned results it reads. Results found in the cache already exist and are
// not counted. The root runs last and nothing reads it, so it is held to the end. `made`
// receives the texture each step's readers get.
std::vector<PlannedTextures> planned_textures(const Plan& plan, const gpu::Device& device,
                                              MadeTextures& made) {
  std::unordered_map<uint64_t, size_t, ComputationHashKeyHash> step_of;
  std::vector<PlannedTextures> steps(plan.execution_order.size());
  for (size_t step = 0; step < steps.size(); ++step) {
    const uint64_t hash = plan.execution_order[step];
    step_of.emplace(hash, step);
    auto planned = plan.planned.find(hash);
    if (planned == plan.planned.end()) continue;
    const TextureNeed need = step_need(planned->second, plan, made, device);
    if (need.result) {
      made.insert_or_assign(hash, *need.result);
      if (need.result_taken) steps[step].output_bytes = pooled_bytes(device, *need.result);
    }
    for (const TextureKey& scratch : need.scratch)
      steps[step].scratch_bytes =
          saturating_add(steps[step].scratch_bytes, pooled_bytes(device, scratch));
    auto listed = plan.dependency_hashes.find(hash);
    if (listed == plan.dependency_hashes.end()) continue;
    for (uint64_t dependency : listed->second)
      if (auto read = step_of.find(dependency); read != step_of.end())
        steps[step].reads.push_back(read->second);
  }
  return steps;
}

// What the render holds during each planned step and at the end, the root's untiled copy
// included (saturating). A render executed inside another's pass does not submit early, so it
// holds everything to its end.
std::vector<uint64_t> planned_texture_bytes(const Plan& plan, const ImageRecipeExecution& root,
                                            const RenderContext& render_context) {
  const gpu::Device device = render_context.context().device();
  MadeTextures made;
  const std::vector<PlannedTextures> steps = planned_textures(plan, device, made);
  gpu::TextureFormat root_format = gpu::TextureFormat::RGBA16Float;
  if (auto found = made.find(root.hash); found != made.end())
    root_format = found->second.format;
  else if (auto cached = plan.rendered.find(root.hash); cached != plan.rendered.end())
    root_format = cached_key(cached->second).format;
  const uint64_t untiled =
      pooled_bytes(device, TiledTexture::untile_request(root_format, integer_bounds(*root.bounds)));
  return held_texture_bytes(steps, untiled, !render_context.executing());
}

Result<std::vector<TiledTexture>> gather_inputs(uint64_t hash, const Plan& plan) {
  std::vector<TiledTexture> inputs;
  auto listed = plan.dependency_hashes.find(hash);
  if (listed == plan.dependency_hashes.end()) return inputs;
  for (uint64_t dependency : listed->second) {
    auto found = plan.rendered.find(dependency);
    if (found == plan.rendered.end()) {
      return internal_error(fmt::format(
          "dependency texture {} for execution {} was not rendered before its dependent",
          dependency, hash));
    }
    inputs.push_back(found->second);
  }
  return inputs;
}

Result<void> run_one(uint64_t hash, RenderContext& render_context, Plan& plan) {
  auto planned = plan.planned.find(hash);
  if (planned == plan.planned.end()) {
    std::fprintf(stderr, "execution %llu is missing from its own plan\n",
                 static_cast<unsigned long long>(hash));
    std::abort();
  }
  const ImageRecipeExecution& e = planned->second;
  if (!e.bounds) {
    plan.rendered.insert_or_assign(hash,
                                   ZB_TRY(TiledTexture::transparent(render_context.context())));
    return {};
  }
  std::vector<TiledTexture> inputs = ZB_TRY(gather_inputs(hash, plan));
  (void)render_context.encoder();  // stops the process when the render context was submitted
  render_context.set_encoder_has_work();
  std::optional<TiledTexture> output =
      ZB_TRY(e.recipe->op().perform_render_passes(render_context, inputs, *e.bounds, e.transform));
  if (!output) return {};
  // An output-space result does not depend on the transform, so later renders find it by the
  // recipe's content hash whatever transform they ask for.
  const uint64_t key = e.recipe->output_space() ? e.recipe->hash() : hash;
  ZB_TRY_VOID(render_context.texture_cache().mark_texture_result(key, *output));
  plan.rendered.insert_or_assign(hash, std::move(*output));
  return {};
}

// After `hash` has run: its inputs that no later execution reads are released, except the root
// (which the render returns).
void release_read_inputs(uint64_t hash, uint64_t root, RenderContext& render_context, Plan& plan) {
  auto listed = plan.dependency_hashes.find(hash);
  if (listed == plan.dependency_hashes.end()) return;
  for (uint64_t dependency : listed->second) {
    if (--plan.readers[dependency] != 0 || dependency == root) continue;
    auto found = plan.rendered.find(dependency);
    if (found == plan.rendered.end()) continue;
    render_context.release(std::move(found->second));
    plan.rendered.erase(found);
  }
  plan.dependency_hashes.erase(listed);
}

// Runs the plan's executions in order, letting go of each result once its last reader has run.
// During each step the render context's planned total is what the enclosing executions hold
// plus `held` for that step, so that a recipe executed inside the step's pass is checked beside
// it. On failure every result still held is released to the render context, which holds it
// until the recorded work that may read it is submitted.
Result<void> run_all(uint64_t root, RenderContext& render_context, Plan& plan,
                     std::span<const uint64_t> held) {
  struct Running {
    RenderContext& render_context;
    uint64_t outer;
    explicit Running(RenderContext& r) : render_context(r), outer(r.planned_bytes_held()) {
      r.enter_execution();
    }
    ~Running() {
      render_context.set_planned_bytes_held(outer);
      render_context.leave_execution();
    }
  } running(render_context);
  for (size_t step = 0; step < plan.execution_order.size(); ++step) {
    const uint64_t hash = plan.execution_order[step];
    render_context.set_planned_bytes_held(saturating_add(running.outer, held[step]));
    Result<void> ran = run_one(hash, render_context, plan);
    if (ran) {
      release_read_inputs(hash, root, render_context, plan);
      ran = render_context.finish_step();
    }
    if (!ran) {
      for (auto& [held_hash, texture] : plan.rendered) render_context.release(std::move(texture));
      plan.rendered.clear();
      return ran;
    }
  }
  return {};
}

}  // namespace

uint64_t execution_hash(uint64_t recipe_hash, const Transform2& transform,
                        const std::optional<Bounds2f>& bounds) {
  Hasher h;
  h.write_u64(recipe_hash);
  for (float entry : transform.matrix.entries) h.write_f32(entry);
  h.write_u64(bounds ? 1 : 0);
  if (bounds) {
    h.write_f32(bounds->min.x);
    h.write_f32(bounds->min.y);
    h.write_f32(bounds->max.x);
    h.write_f32(bounds->max.y);
  }
  return h.digest64();
}

ImageRecipeExecution ImageRecipeExecution::create(const ImageRecipe& recipe,
                                                  const Transform2& transform,
                                                  const std::optional<Bounds2f>& bounds) {
  return {&recipe, execution_hash(recipe.hash(), transform, bounds), transform, bounds};
}

Bounds2i integer_bounds(const Bounds2f& bounds) {
  const int32_t x0 = saturating_i32(std::floor(bounds.min.x));
  const int32_t y0 = saturating_i32(std::floor(bounds.min.y));
  const int32_t x1 = saturating_i32(std::ceil(bounds.max.x));
  const int32_t y1 = saturating_i32(std::ceil(bounds.max.y));
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

std::optional<Bounds2f> intersect_bounds(const Bounds2f& a, const Bounds2f& b) {
  Bounds2f i{{max_ignoring_nan(a.min.x, b.min.x), max_ignoring_nan(a.min.y, b.min.y)},
             {min_ignoring_nan(a.max.x, b.max.x), min_ignoring_nan(a.max.y, b.max.y)}};
  if (i.max.x <= i.min.x || i.max.y <= i.min.y) return std::nullopt;
  return i;
}

ImageRecipeExecution child_execution(const ImageRecipeExecution& parent,
                                     const ImageRecipeDependency& dependency) {
  const ImageRecipe& child = *dependency.recipe;
  const Transform2 to_child = dependency.transform.inverted() * parent.transform;
  const Bounds2f working = child.working_space_bounds();
  std::optional<Bounds2f> bounds;
  if (parent.bounds) {
    const Bounds2f on_screen =
        working.applying_transform_and_then_axis_aligned(to_child.inverted());
    if (std::optional<Bounds2f> needed = intersect_bounds(on_screen, *parent.bounds)) {
      const Bounds2f requested = needed->applying_transform_and_then_axis_aligned(to_child);
      if (std::optional<Bounds2f> kept =
              intersect_bounds(child.op().expand_bounds(requested), working)) {
        bounds = kept->applying_transform_and_then_axis_aligned(to_child.inverted());
      }
    }
  }
  return ImageRecipeExecution::create(child, to_child, bounds);
}

Result<std::optional<TiledTexture>> ImageRecipe::execute_to_tiled_texture(
    RenderContext& render_context) const {
  const Bounds2i root_bounds = integer_bounds(working_space_bounds());
  const ImageRecipe fused = ZB_TRY(run_fuse(render_context));
  const ImageRecipeExecution root =
      ImageRecipeExecution::create(fused, Transform2::identity(), Bounds2f::from(root_bounds));
  Plan plan;
  ZB_TRY_VOID(zanbrel::plan(root, render_context, plan));
  // A recipe executed inside another's pass is counted beside what that render holds meanwhile.
  const std::vector<uint64_t> held = planned_texture_bytes(plan, root, render_context);
  const uint64_t peak = *std::max_element(held.begin(), held.end());
  ZB_TRY_VOID(render_context.context().check_gpu_memory(
      saturating_add(render_context.planned_bytes_held(), peak), "this render"));
  ZB_TRY_VOID(run_all(root.hash, render_context, plan, held));
  auto found = plan.rendered.find(root.hash);
  if (found == plan.rendered.end()) return std::optional<TiledTexture>();
  return std::optional<TiledTexture>(std::move(found->second));
}

Result<RenderOutput> ImageRecipe::execute(RenderContext& render_context) const {
  ColorRepresentation representation = ZB_TRY(color_representation());
  const Bounds2i bounds = integer_bounds(working_space_bounds());
  std::optional<TiledTexture> tiled = ZB_TRY(execute_to_tiled_texture(render_context));
  std::optional<TiledTexture::SharedTexture> texture;
  if (tiled)
    texture = ZB_TRY(tiled->untile(render_context.context(), render_context.encoder(), bounds));
  return RenderOutput{std::move(representation), std::move(texture),
                      render_context.painter_reported()};
}

}  // namespace zanbrel
