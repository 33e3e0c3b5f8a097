// The three styled-string nodes: the list of styled characters in slot 0 with one layout each
// (free from an origin, wrapped at a maximum width, wrapped inside fixed bounds). Parameters are
// stored as given; nothing is shaped or measured here.
#include "styled_text/src/generated/node_runs.hpp"
#include "styled_text/src/nodes/styled_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::StyledStringFromCharactersFree&, NodeRun& r) {
  const GenericList list = ZB_TRY(r.input<TypeKind::StyledCharacterList>(0));
  const Point2f origin = ZB_TRY(r.input<TypeKind::Point2f>(1));
  return styled_string_value(list, styled_string_layout::Free{origin});
}

Result<Type> run(const nodes::StyledStringFromCharactersMaxWidth&, NodeRun& r) {
  const GenericList list = ZB_TRY(r.input<TypeKind::StyledCharacterList>(0));
  const Point2f origin = ZB_TRY(r.input<TypeKind::Point2f>(1));
  const float max_width = ZB_TRY(r.input<TypeKind::Float>(2));
  return styled_string_value(list, styled_string_layout::MaxWidth{origin, max_width});
}

Result<Type> run(const nodes::StyledStringFromCharactersFixed&, NodeRun& r) {
  const GenericList list = ZB_TRY(r.input<TypeKind::StyledCharacterList>(0));
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(1));
  return styled_string_value(list, styled_string_layout::Fixed{bounds});
}

}  // namespace zanbrel::node_runs
