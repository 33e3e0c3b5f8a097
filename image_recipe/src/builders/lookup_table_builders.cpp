/*
 * Turns a lookup table into one colour step. The table's samples are uploaded into a new texture,
 * that texture gets a view, and the texture is wrapped as an input named "clut". That input is
 * then handed to the unchecked colour-step builder.
 */
#include "image_recipe/src/builders/lookup_table_builders.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/image_recipe/color_conversion_recipe.hpp"
#include "image_recipe/src/shaders/color_lookup_table.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel::builders {

namespace {

// The texture input the step reads, hashed by the table's identity rather than its contents.
Result<CustomTransformerShaderInput> table_input(const gpu::Texture& texture, UniqueId id) {
  // A failed view creation ends the build with its own error before any input exists.
  auto view = texture.create_view();
  if (!view) return fail(view.error());
  return CustomTransformerShaderInput::create(
      "clut", CustomTransformerShaderInputType::Texture{
                  id, std::make_shared<const gpu::TextureView>(std::move(*view)),
                  CustomTransformerShaderInputType::TextureDimension::D2, texture.bytes()});
}

ImageRecipe lookup_step(const ImageRecipe& recipe, std::string body,
                        CustomTransformerShaderInput input) {
  // The table texture is the step's only input, and the helpers text is empty; the unchecked
  // builder is used because this WGSL calls textureLoad.
  std::vector<CustomTransformerShaderInput> inputs;
  inputs.push_back(std::move(input));
  return color_transformer_shader_unchecked(recipe, std::move(body), "", std::move(inputs));
}

}  // namespace

Result<ImageRecipe> clut(const ImageRecipe& recipe, const Context& context, const Clut& table) {
  ImageRecipe input = recipe;
  // A table without an input representation is looked up on the recipe as it stands.
  if (table.input_representation)
    input = ZB_TRY(color_convert_if_needed(context, std::move(input), *table.input_representation));
  // Each call uploads a new texture on the context's device. The input is then hashed by
  // `table.id`, so two tables that share an id hash alike even when their samples differ.
  const gpu::Texture texture =
      ZB_TRY(make_clut_texture(context.device(), table.grid_size, table.samples));
  return lookup_step(input, clut_3_channel_wgsl(table), ZB_TRY(table_input(texture, table.id)));
}

Result<ImageRecipe> clut_4_channel_to_3_channel(const ImageRecipe& recipe, const Context& context,
                                                const Clut4ChannelTo3Channel& table) {
  // Unlike `clut`, this does no conversion: the four components reach the table as they are.
  const gpu::Texture texture = ZB_TRY(
      make_clut4_channel_to_3_channel_texture(context.device(), table.grid_size, table.samples));
  return lookup_step(recipe, clut_4_channel_wgsl(table), ZB_TRY(table_input(texture, table.id)));
}

}  // namespace zanbrel::builders
