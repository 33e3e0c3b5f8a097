// The user-shader compositions: caller WGSL as a per-pixel colour step, a point effect, a
// spacial effect or a freeform image. Each run reads its inputs in slot order, converts the
// composition and the Dictionary inputs into the working representation and calls one builder;
// the WGSL is compiled only when the composition first renders. Every run finishes without
// suspending.
#include "graph/src/nodes/run_kinds.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/builders/shader_effect_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "image_recipe/src/nodes/dictionary_shader_inputs.hpp"

namespace zanbrel::node_runs {

namespace {

// Short names for the input kinds the runs below request from NodeRun::input.
constexpr TypeKind kString = TypeKind::String;
constexpr TypeKind kPoint = TypeKind::Point2f;
constexpr TypeKind kBounds = TypeKind::Bounds2f;
constexpr TypeKind kRepresentation = TypeKind::ColorRepresentation;
constexpr TypeKind kDictionary = TypeKind::Dictionary;

// Reads a ColorRepresentation from slot `slot`; an Opaque holding nothing becomes an internal
// error, otherwise the held representation is copied out.
Result<ColorRepresentation> representation_input(const NodeRun& r, size_t slot) {
  const Opaque<ColorRepresentation> value = ZB_TRY(r.input<kRepresentation>(slot));
  if (!value.get()) return internal_error("a colour representation value holds nothing");
  return *value.get();
}

// The composition and the Dictionary entries, both converted into `working`.
struct InWorkingSpace {
  ImageRecipe recipe;
  std::vector<CustomTransformerShaderInput> inputs;
};

// Converts the recipe first, then the Dictionary, both into the same `working`; the first failure
// is returned. Because `working` is shared, an image entry in the Dictionary reaches the shader in
// the same representation as the main composition.
Result<InWorkingSpace> in_working_space(const NodeRun& r, const ImageRecipe& recipe,
                                        const Dictionary& dictionary,
                                        const ColorRepresentation& working) {
  ImageRecipe converted =
      ZB_TRY(builders::convert_to_color_representation(recipe, r.context, working));
  auto inputs = ZB_TRY(dictionary_shader_inputs(dictionary, r.context, working));
  return InWorkingSpace{std::move(converted), std::move(inputs)};
}

}  // namespace

// Slots: 0 composition, 1 body, 2 helpers, 3 input representation, 4 output representation, 5
// Dictionary. The composition and the Dictionary are both converted into the input representation.
Result<Type> run(const nodes::CompositionColorTransformerShader&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  std::string body = ZB_TRY(r.input<kString>(1));
  std::string helpers = ZB_TRY(r.input<kString>(2));
  const ColorRepresentation input_representation = ZB_TRY(representation_input(r, 3));
  ColorRepresentation output_representation = ZB_TRY(representation_input(r, 4));
  const Dictionary dictionary = ZB_TRY(r.input<kDictionary>(5));
  InWorkingSpace in = ZB_TRY(in_working_space(r, *recipe, dictionary, input_representation));
  // body, helpers and the converted inputs are moved into the builder and are not read afterwards.
  const ImageRecipe stepped = ZB_TRY(builders::color_transformer_shader(
      in.recipe, std::move(body), std::move(helpers), std::move(in.inputs)));
  // The values the WGSL returns are taken as values of the output representation.
  return composition_value(
      builders::mark_color_representation(stepped, std::move(output_representation)), r.id);
}

// Slots: 0 composition, 1 body, 2 helpers, 3 centre, 4 radius, 5 Dictionary, 6 working
// representation; here the representation comes after the Dictionary, unlike the colour
// transformer.
Result<Type> run(const nodes::CompositionPointEffectShader&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  std::string body = ZB_TRY(r.input<kString>(1));
  std::string helpers = ZB_TRY(r.input<kString>(2));
  const Point2f centre = ZB_TRY(r.input<kPoint>(3));
  const float radius = ZB_TRY(r.input<kFloat>(4));
  const Dictionary dictionary = ZB_TRY(r.input<kDictionary>(5));
  const ColorRepresentation working = ZB_TRY(representation_input(r, 6));
  InWorkingSpace in = ZB_TRY(in_working_space(r, *recipe, dictionary, working));
  // The centre is passed as a braced pair of its x and y, and the radius comes after the shader
  // inputs.
  return composition_value(
      ZB_TRY(builders::point_effect_shader(in.recipe, std::move(body), std::move(helpers),
                                           {centre.x, centre.y}, std::move(in.inputs), radius)),
      r.id);
}

// Slots: 0 composition, 1 body, 2 helpers, 3 maximum displacement, 4 Dictionary, 5 working
// representation.
Result<Type> run(const nodes::CompositionSpacialEffectShader&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  std::string body = ZB_TRY(r.input<kString>(1));
  std::string helpers = ZB_TRY(r.input<kString>(2));
  const float max_displacement = ZB_TRY(r.input<kFloat>(3));
  const Dictionary dictionary = ZB_TRY(r.input<kDictionary>(4));
  const ColorRepresentation working = ZB_TRY(representation_input(r, 5));
  InWorkingSpace in = ZB_TRY(in_working_space(r, *recipe, dictionary, working));
  return composition_value(
      ZB_TRY(builders::spacial_effect_shader(in.recipe, std::move(body), std::move(helpers),
                                             std::move(in.inputs), max_displacement)),
      r.id);
}

// There is no composition input, so slot 0 is the body and only the Dictionary is converted; the
// representation is read from slot 3, before the Dictionary in slot 4.
Result<Type> run(const nodes::CompositionFreeformShader&, NodeRun& r) {
  std::string body = ZB_TRY(r.input<kString>(0));
  std::string helpers = ZB_TRY(r.input<kString>(1));
  const Bounds2f bounds = ZB_TRY(r.input<kBounds>(2));
  ColorRepresentation working = ZB_TRY(representation_input(r, 3));
  const Dictionary dictionary = ZB_TRY(r.input<kDictionary>(4));
  // `working` is used here before it is moved into the builder below; reversing these steps would
  // hand the Dictionary conversion a moved-from representation.
  auto inputs = ZB_TRY(dictionary_shader_inputs(dictionary, r.context, working));
  return composition_value(
      ZB_TRY(builders::freeform_shader(std::move(body), std::move(helpers), bounds,
                                       std::move(working), std::move(inputs))),
      r.id);
}

}  // namespace zanbrel::node_runs
