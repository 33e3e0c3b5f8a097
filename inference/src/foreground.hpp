// Masks from the inference servers as compositions, and the foreground matte behind the
// foreground nodes.
//
// Mask convention: white, the mask value in alpha, labelled as unmanaged linear colour so that
// no colour conversion ever touches the values the server wrote.
#pragma once

#include <cstdint>
#include <vector>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel::inference {

// The mask image's bytes (PNG, else JPEG) as a composition in the mask convention: colour the
// image's alpha, alpha its red channel. Decoding errors are returned unchanged.
Result<ImageRecipe> mask_from_image_bytes(const Context& context, std::span<const uint8_t> bytes);

// The mask placed over `source`: moved by the minimum corner of the source's working-space
// bounds unless that corner is exactly the origin.
Result<ImageRecipe> placed_over(const ImageRecipe& mask, const ImageRecipe& source);

// The image rendered in sRGB, sent to the background-removal server, and its matte back in the
// mask convention, placed over the composition. A failure of the server's client keeps its kind
// (inference/src/failure.hpp).
Task<Result<ImageRecipe>> foreground_mask(Context context, ImageRecipe composition);

// The server's matte file for the PNG bytes, or the client's failure.
Task<Result<std::vector<uint8_t>>> predict_matte(std::vector<uint8_t> image_png);

}  // namespace zanbrel::inference
