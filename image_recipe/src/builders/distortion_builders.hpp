// Effects that move or restyle pixels through fixed WGSL: kaleidoscope, swirl, fisheye, liquify,
// pixelate, halftone, scanlines, vignette and zoom blur. Each packs its parameters as named
// shader inputs and hands its body to the point-effect or spacial-effect builder; nothing is
// rendered here. The effects' bounds (a point effect's radius, a spacial effect's reach) are
// computed once from the input's working-space bounds.
#pragma once

#include <cstdint>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "kit/src/context.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel::builders {

// Mirrored wedges of `segments` (below 1 or NaN acts as 1) around the bounds' centre, cropped to
// finite bounds. The point effect fails for bounds that are not finite.
Result<ImageRecipe> kaleidoscope(const ImageRecipe& recipe, const Context& context, float segments,
                                 float rotation, float warp, float warp_frequency);
// A twist of `amount` radians at the centre falling to none at `radius` (NaN or below 0.0001
// acts as 0.0001). InvalidInput for an amount that is not finite.
Result<ImageRecipe> swirl(const ImageRecipe& recipe, Vector2f center, float radius, float amount);
// The disc of `radius` seen through a fisheye whose angle is strength (clamped to 0.0001 .. 1)
// x 1.55 radians. InvalidInput for a strength that is not finite.
Result<ImageRecipe> fisheye(const ImageRecipe& recipe, Vector2f center, float radius,
                            float strength);
// Sine waves of `frequency` moving pixels by up to |amplitude|.
Result<ImageRecipe> liquify(const ImageRecipe& recipe, float amplitude, float frequency);
// Blocks of `pixel_size` (below 1 acts as 1) showing the sample near their centre.
Result<ImageRecipe> pixelate(const ImageRecipe& recipe, int32_t pixel_size);
// Dots of the foreground over the background in cells of `pixel_size` (below 1 acts as 1), in
// OkLab, larger where the cell is darker; transparent outside the bounds, cropped to finite
// bounds. The colours' conversion errors come first.
Result<ImageRecipe> halftone(const ImageRecipe& recipe, const Context& context, int32_t pixel_size,
                             const ProfiledColor& foreground_color,
                             const ProfiledColor& background_color);
// Horizontal lines of period 2 x size darkening rows by `intensity`.
Result<ImageRecipe> scanlines(const ImageRecipe& recipe, float size, float beam_power,
                              float line_offset, float intensity);
// Linear RGB darkened by `strength` beyond the ellipse of the two radii, over `softness` pixels.
Result<ImageRecipe> vignette(const ImageRecipe& recipe, const Context& context, Vector2f center,
                             float radius_x, float radius_y, float softness, float strength);
// 32 premultiplied linear samples towards the centre, within `effect_radius`.
Result<ImageRecipe> zoom_blur(const ImageRecipe& recipe, const Context& context, Vector2f center,
                              float strength, float falloff, float effect_radius);
// Multi-octave value-noise grain added in OkLab (the result is in OkLab): L moves by the weighted
// noise less one half, times (1 - L) x grain_strength x 0.1, and a and b by a fiftieth of that;
// each pixel samples only its own position.
Result<ImageRecipe> film_grain(const ImageRecipe& recipe, const Context& context,
                               float grain_strength, float fine_grain_frequency, float fine_weight,
                               float medium_grain_frequency, float medium_weight,
                               float high_grain_frequency, float high_weight);

// The largest distance from `center` to a corner of `bounds`, NaN distances skipped (0 when all
// are NaN); infinite when a corner is.
float farthest_corner_distance(const Bounds2f& bounds, Vector2f center);

}  // namespace zanbrel::builders
