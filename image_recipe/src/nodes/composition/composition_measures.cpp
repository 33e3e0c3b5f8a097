// The nodes that measure a composition: its working-space bounds, the box of its opaque pixels,
// the boxes of a mask's blobs, its darkest and lightest colours, its palette and its OkLab
// histogram. All but the first render the composition and read its pixels back; every input is
// checked before anything is rendered.
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/src/value/typed_generic_list.hpp"
#include "image_recipe/src/computations/colour_measures.hpp"
#include "image_recipe/src/computations/connected_component_boxes.hpp"
#include "image_recipe/src/computations/opaque_bounds.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::node_runs {

namespace {

// Wraps each colour as its own graph value, moving it in, then packs the values into one
// ProfiledColorList. The vector passed in is consumed.
Type profiled_color_list(std::vector<ProfiledColor> colours) {
  std::vector<Type> items;
  items.reserve(colours.size());
  for (ProfiledColor& c : colours) items.push_back(profiled_color_value(std::move(c)));
  return Type::make<TypeKind::ProfiledColorList>(GenericList::from_vector(items));
}

// The item of a min/max pair: the two nodes of one colour run a private graph that ends in the
// pair node, so either finds the pair in the result cache once the other has computed it.
Task<Result<Type>> min_max_item(NodeRun& r, size_t index) {
  // Inside these coroutines, each Result is checked by hand and its error forwarded with co_return
  // rather than through ZB_TRY.
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  // The constant node is built from the recipe's hash. MinColor and MaxColor on the same
  // composition therefore build the same pair graph, which is what lets the cache serve the second
  // from the first.
  const Graph pair = Graph::composition_min_max_colors(
      Graph::composition_constant(CompositionValue{(*recipe)->hash(), *recipe}));
  // The pair graph runs with this run's context and handle. The item is taken from its output, not
  // computed here.
  Result<Type> out = co_await Graph::execute(pair, r.context, r.handle);
  if (!out) co_return std::unexpected(std::move(out).error());
  // The output's kind is checked before it is read as a list, so an unexpected kind is
  // InvalidInput rather than a failed conversion.
  if (out->kind() != TypeKind::ProfiledColorList)
    co_return invalid_input("expected type ProfiledColorList");
  Result<GenericList> list = out->as_profiled_color_list();
  if (!list) co_return std::unexpected(std::move(list).error());
  Result<TypedGenericList<Opaque<ProfiledColor>>> colours = list->as_profiled_color_list();
  if (!colours) co_return std::unexpected(std::move(colours).error());
  const std::vector<Opaque<ProfiledColor>> items = colours->to_vec();
  // Index 0 is the pair's first member and 1 its second, the order MinMaxColors pushes them. A
  // shorter list or an empty handle gives IndexOutOfBounds.
  if (index >= items.size() || !items[index].get()) co_return fail(errors::IndexOutOfBounds{});
  co_return profiled_color_value(*items[index].get());
}

}  // namespace

// Needs no rendering, because the bounds come from the recipe itself. This is why this run alone
// is not a coroutine.
Result<Type> run(const nodes::CompositionBounds&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  return Type::make<TypeKind::Bounds2f>(recipe->working_space_bounds());
}

Task<Result<Type>> run(const nodes::CompositionOpaqueBounds&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  // The threshold is read before anything is rendered, so a bad threshold fails without rendering.
  Result<float> threshold = r.input<TypeKind::Float>(1);
  if (!threshold) co_return std::unexpected(std::move(threshold).error());
  Result<Bounds2f> box = co_await composition_opaque_bounds(**recipe, r.context, *threshold);
  if (!box) co_return std::unexpected(std::move(box).error());
  co_return Type::make<TypeKind::Bounds2f>(*box);
}

Task<Result<Type>> run(const nodes::CompositionConnectedComponentBoxes&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  // The helper renders the composition and returns one integer box per blob.
  Result<std::vector<Bounds2i>> boxes =
      co_await composition_connected_component_boxes(**recipe, r.context);
  if (!boxes) co_return std::unexpected(std::move(boxes).error());
  std::vector<Type> items;
  items.reserve(boxes->size());
  // Each box becomes its own Bounds2i value. An empty vector gives an empty list.
  for (const Bounds2i& box : *boxes)
    items.push_back(Type::make<TypeKind::Bounds2i>(Bounds2iWrapped(box)));
  co_return Type::make<TypeKind::Bounds2iList>(GenericList::from_vector(items));
}

Task<Result<Type>> run(const nodes::CompositionMinMaxColors&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  // min_max renders the composition. Its first member is stored before its second, which fixes the
  // indices min_max_item reads.
  auto pair = co_await min_max(**recipe, r.context);
  if (!pair) co_return std::unexpected(std::move(pair).error());
  std::vector<ProfiledColor> colours;
  colours.push_back(std::move(pair->first));
  colours.push_back(std::move(pair->second));
  co_return profiled_color_list(std::move(colours));
}

Task<Result<Type>> run(const nodes::CompositionMinColor&, NodeRun& r) {
  co_return co_await min_max_item(r, 0);
}

Task<Result<Type>> run(const nodes::CompositionMaxColor&, NodeRun& r) {
  co_return co_await min_max_item(r, 1);
}

Task<Result<Type>> run(const nodes::CompositionPalette&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  Result<int32_t> size = r.input<TypeKind::Int>(1);
  if (!size) co_return std::unexpected(std::move(size).error());
  // Zero and negative sizes are refused here, before the cast to size_t. Without this check, -1
  // would become a palette size of 18446744073709551615.
  if (*size <= 0) co_return invalid_input("palette size must be greater than zero");
  auto palette = co_await make_palette(**recipe, size_t(*size), r.context);
  if (!palette) co_return std::unexpected(std::move(palette).error());
  co_return profiled_color_list(std::move(*palette));
}

Task<Result<Type>> run(const nodes::CompositionToOkLabHist&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  // The histogram is computed from the rendered pixels, and on success it is moved into the
  // returned value.
  Result<OkLabHist> histogram = co_await make_ok_lab_histogram(**recipe, r.context);
  if (!histogram) co_return std::unexpected(std::move(histogram).error());
  co_return Type::make<TypeKind::OkLabHist>(std::move(*histogram));
}

}  // namespace zanbrel::node_runs
