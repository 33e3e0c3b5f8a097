/*
 * Reads profiled colours and colour representations out of node inputs, and wraps new ones as
 * graph values. Each value is stored as a shared const object inside an Opaque handle. Reading
 * dereferences the handle and returns a copy of the object.
 */
#include "image_recipe/src/nodes/color_values.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace zanbrel {

namespace {

// The object behind a handle; a value always holds one, so an empty handle is a broken value.
template <class T>
Result<T> held_object(const Opaque<T>& handle, const char* what) {
  // An empty handle means the input had the right variant but no object, so this is an internal
  // error naming the kind rather than InvalidInput.
  if (!handle.get()) return internal_error(fmt::format("a {} value holds nothing", what));
  return *handle.get();
}

}  // namespace

Result<ProfiledColor> profiled_color_input(const NodeRun& run, size_t slot) {
  return held_object(ZB_TRY(run.input<TypeKind::ProfiledColor>(slot)), "ProfiledColor");
}

Type profiled_color_value(ProfiledColor color) {
  return Type::make<TypeKind::ProfiledColor>(
      Opaque<ProfiledColor>::make(std::make_shared<const ProfiledColor>(std::move(color))));
}

Result<ColorRepresentation> color_representation_input(const NodeRun& run, size_t slot) {
  return held_object(ZB_TRY(run.input<TypeKind::ColorRepresentation>(slot)), "ColorRepresentation");
}

Type color_representation_value(ColorRepresentation representation) {
  return Type::make<TypeKind::ColorRepresentation>(Opaque<ColorRepresentation>::make(
      std::make_shared<const ColorRepresentation>(std::move(representation))));
}

}  // namespace zanbrel
