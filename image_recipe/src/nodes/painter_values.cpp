/*
 * Reads painter-related node inputs out of their graph values, and wraps built painters, brushes,
 * fills and styles back into values. The Opaque-held kinds share one empty check, `held`. A
 * Painter is stored with its unique id and a byte counter; the other kinds are stored as a shared
 * immutable object without an id.
 */
#include "image_recipe/src/nodes/painter_values.hpp"

#include <fmt/format.h>

#include <memory>

#include "graph/src/value/typed_generic_list.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/nodes/dictionary_shader_inputs.hpp"

namespace zanbrel::painter_values {
namespace {

// Returns the held pointer, which is never null on success; `what` fills the message, so "brush"
// gives "a brush value holds nothing".
template <class T>
Result<const T*> held(const Opaque<T>& value, std::string_view what) {
  if (!value.get()) return internal_error(fmt::format("a {} value holds nothing", what));
  return value.get();
}

}  // namespace

Result<ProfiledColor> color_input(const NodeRun& r, size_t slot) {
  const Opaque<ProfiledColor> value = ZB_TRY(r.input<TypeKind::ProfiledColor>(slot));
  // The held object is copied out, so the caller gets its own value.
  return *ZB_TRY(held(value, "profiled colour"));
}

Result<Brush> brush_input(const NodeRun& r, size_t slot) {
  const Opaque<Brush> value = ZB_TRY(r.input<TypeKind::Brush>(slot));
  return *ZB_TRY(held(value, "brush"));
}

Result<Fill> fill_input(const NodeRun& r, size_t slot) {
  const Opaque<Fill> value = ZB_TRY(r.input<TypeKind::Fill>(slot));
  return *ZB_TRY(held(value, "fill"));
}

Result<RenderStyle> style_input(const NodeRun& r, size_t slot) {
  const Opaque<RenderStyle> value = ZB_TRY(r.input<TypeKind::RenderStyle>(slot));
  return *ZB_TRY(held(value, "render style"));
}

// Painter values are Identified, not Opaque, so they get their own null check; the painter is
// copied out of the shared value.
Result<Painter> painter_input(const NodeRun& r, size_t slot) {
  const Identified<Painter> value = ZB_TRY(r.input<TypeKind::Painter>(slot));
  if (!value.object) return internal_error("a painter value holds no painter");
  return *value.object;
}

Result<std::vector<Transform2>> instances_input(const NodeRun& r, size_t slot) {
  const GenericList list = ZB_TRY(r.input<TypeKind::Transform2List>(slot));
  // A list of another element kind fails in as_transform2_list; otherwise the transforms are
  // copied into a vector.
  return ZB_TRY(list.as_transform2_list()).to_vec();
}

Type painter_value(Painter painter) {
  const UniqueId id = painter.unique_id();
  return Type::make<TypeKind::Painter>(
      Identified<Painter>{id, std::make_shared<const Painter>(std::move(painter)),
                          [](const Painter& p) { return p.held_bytes(); }});
}

Type brush_value(Brush brush) {
  return Type::make<TypeKind::Brush>(
      Opaque<Brush>::make(std::make_shared<const Brush>(std::move(brush))));
}

Type fill_value(Fill fill) {
  return Type::make<TypeKind::Fill>(
      Opaque<Fill>::make(std::make_shared<const Fill>(std::move(fill))));
}

Type style_value(RenderStyle style) {
  return Type::make<TypeKind::RenderStyle>(
      Opaque<RenderStyle>::make(std::make_shared<const RenderStyle>(std::move(style))));
}

// Slots 0 to 2 are always body, helpers and Dictionary. `more` runs after they are read and before
// the Dictionary is converted, so a failure in `more` ends the run early.
Result<PaintFunction> custom_function(const NodeRun& r, const std::function<Result<void>()>& more) {
  std::string body = ZB_TRY(r.input<TypeKind::String>(0));
  std::string helpers = ZB_TRY(r.input<TypeKind::String>(1));
  const Dictionary dictionary = ZB_TRY(r.input<TypeKind::Dictionary>(2));
  ZB_TRY_VOID(more());
  auto inputs =
      ZB_TRY(dictionary_shader_inputs(dictionary, r.context, painter_input_color_representation()));
  return PaintFunction{std::move(body), std::move(helpers), std::move(inputs)};
}

}  // namespace zanbrel::painter_values
