// Which built-in functions caller-written colour steps may not call. A colour step sees one
// pixel; reading other texels or the texture's size would tie it to the pass's texture layout,
// which fusion and tiling change freely.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zanbrel::builders {

// The first forbidden call in `function_body` or `helpers`, as the function's name followed by
// "(" ("textureLoad(" is looked for in both texts before "textureDimensions("). A call is the
// whole identifier followed by "(", with any WGSL blank space and comments in between; a name
// inside a comment, or as part of a longer identifier, is not a call. Nothing when neither text
// calls one.
std::optional<std::string> find_forbidden_function(std::string_view function_body,
                                                   std::string_view helpers);

// Whether `wgsl` calls the built-in `name`, in the sense above.
bool calls_function(std::string_view wgsl, std::string_view name);

}  // namespace zanbrel::builders
