// The fixed WGSL of the effects built on the point-effect and spacial-effect shaders, held by the
// effect_bodies.wgsl template (where each piece is described).
#pragma once

#include <string>
#include <string_view>

#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel::effect_bodies {

// An effect's body ("swirl") or the helper functions it calls ("kaleidoscope_helpers");
// TemplateFailed for a name the template does not hold.
inline Result<std::string> wgsl(std::string_view piece) {
  return render_shader_piece("effect_bodies.wgsl", piece);
}

}  // namespace zanbrel::effect_bodies
