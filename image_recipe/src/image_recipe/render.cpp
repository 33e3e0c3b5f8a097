// The render entry points: the only ways a recipe becomes pixels.
//
// Threading: a render runs on the task that drives it, from its permit to the end of its submit;
// it suspends for a permit, a replacement device and the device wait, and may resume on another
// worker. The context's three-permit semaphore is the only coordination between renders; a
// fourth render waits for a permit holding nothing else.
#include <fmt/format.h>

#include <functional>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/color_conversion_recipe.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "kit/src/context.hpp"

namespace zanbrel {

namespace {

using RenderStep = std::function<Result<RenderOutput>(RenderContext&)>;

Task<Result<RenderOutput>> render_with_permit(Context context, RenderStep step) {
  SemaphorePermit permit = co_await context.render_semaphore().acquire();
  // Waits for a new device here, suspended, rather than inside `create` on this thread.
  co_await context.replace_lost_device();
  Result<RenderContext> made = RenderContext::create(context, false);
  if (!made) co_return std::unexpected(std::move(made).error());
  // A lost device quietly ignores every call, so whatever the steps said, a loss of the device
  // this render ran on is its outcome.
  const Context device = made->context();
  std::optional<RenderContext> render_context(std::move(*made));
  Result<RenderOutput> output = step(*render_context);
  RenderContext owned = std::move(*render_context);
  render_context.reset();
  if (!output) {
    // Recorded work is submitted and awaited before the permit goes.
    co_await RenderContext::discard(std::move(owned));
    permit.release();
    ZB_CO_TRY_VOID(device.check_device());
    co_return std::move(output);
  }
  Result<void> submitted = co_await RenderContext::submit(std::move(owned), std::move(permit));
  ZB_CO_TRY_VOID(device.check_device());
  if (!submitted) co_return std::unexpected(std::move(submitted).error());
  co_return std::move(output);
}

}  // namespace

// The builders own the rule (an RGB recipe keeps its profile, anything else goes to sRGB).
Result<ImageRecipe> ImageRecipe::convert_to_rgb(const Context& context, uint8_t encoding) const {
  if (encoding > 2) return invalid_input(fmt::format("pixel encoding {} does not exist", encoding));
  return builders::convert_to_rgb(*this, context, PixelEncoding(encoding));
}

Result<RenderOutput> ImageRecipe::render_to_texture_internal(RenderContext& render_context) const {
  ImageRecipe rgb = ZB_TRY(convert_to_rgb(render_context.context(), 0));
  return rgb.execute(render_context);
}

Task<Result<RenderOutput>> ImageRecipe::render_to_texture(ImageRecipe recipe, Context context) {
  return render_with_permit(std::move(context),
                            [recipe = std::move(recipe)](RenderContext& render_context) {
                              return recipe.render_to_texture_internal(render_context);
                            });
}

Task<Result<Image>> ImageRecipe::render_to_image(ImageRecipe recipe, Context context) {
  Result<RenderOutput> output = co_await render_to_texture(std::move(recipe), std::move(context));
  if (!output) co_return std::unexpected(std::move(output).error());
  if (!output->texture) co_return internal_error("Expected render output texture");
  ColorProfile profile = output->color_representation.profile();
  Result<PngImage> image =
      PngImage::make_with_texture(std::move(*output->texture), std::move(profile));
  if (!image) co_return std::unexpected(std::move(image).error());
  co_return Image(std::move(*image));
}

Task<Result<RenderOutput>> ImageRecipe::render_to_texture_raw(ImageRecipe recipe, Context context) {
  return render_with_permit(std::move(context),
                            [recipe = std::move(recipe)](RenderContext& render_context) {
                              return recipe.execute(render_context);
                            });
}

}  // namespace zanbrel
