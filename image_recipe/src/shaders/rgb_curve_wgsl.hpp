// The WGSL that evaluates RGB curve passes from the buffers of rgb_curve_buffer.hpp, rendered
// from the templates in source/templates/rgb_curve/.
#pragma once

#include <cstdint>
#include <string>

#include "kit/src/error.hpp"

namespace zanbrel {

// The mode constants and the two structs; the same for every pass of a shader. TemplateFailed
// only when the built-in templates are broken.
Result<std::string> rgb_curve_declarations_wgsl();

// The read, sampled, forward and inverse functions of pass `pass_id`, reading the module-scope
// variable "_bc_params_{pass_id}" of type _BcRgbCurveParams that the pass binds. TemplateFailed
// only when the built-in templates are broken.
Result<std::string> rgb_curve_functions_wgsl(uint32_t pass_id);

}  // namespace zanbrel
