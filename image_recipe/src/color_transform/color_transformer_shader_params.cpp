// Pipeline keys, step bodies and module-scope helpers of colour-transformer shaders.
#include "image_recipe/src/color_transform/color_transformer_shader_params.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "image_recipe/src/shaders/content_digest.hpp"
#include "image_recipe/src/shaders/rgb_curve_wgsl.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel {

// Each list is written with its count ahead of its texts, so moving a text from one list to
// another changes what is hashed, even when the joined texts would read the same.
uint64_t ColorTransformerShaderParams::content_digest() const {
  ContentDigest digest;
  digest.write_str_list(transformers);
  digest.write_str_list(declarations);
  digest.write_str_list(helpers);
  return digest.finish();
}

// The key holds the digest rather than the WGSL texts, so chains with equal bodies, declarations
// and helpers share one pipeline; input_is_array goes in separately because the template reads it
// too.
std::string ColorTransformerShaderParams::pipeline_cache_key() const {
  return fmt::format("color_transformer_shader_{}_{}_inarr_{}", pixel.key_part(), content_digest(),
                     input_is_array);
}

Result<std::string> ColorTransformerShaderParams::shader_source(const gpu::Device& device) const {
  TemplateContext context;
  pixel.add_to_template_context(context);
  // Each list becomes a template list in its stored order, so declarations stay in binding order
  // and helpers in first-seen order in the rendered WGSL.
  auto texts = [](const std::vector<std::string>& list) {
    return TemplateValue(TemplateList(list.begin(), list.end()));
  };
  context.set("declarations", texts(declarations));
  context.set("transformers", texts(transformers));
  context.set("helpers", texts(helpers));
  context.set("input_is_array", input_is_array);
  std::string wgsl = ZB_TRY(render_shader_template("color_transformer.wgsl", context));
  // Validation runs on the whole rendered module; on failure its error comes back and the source
  // does not.
  ZB_TRY_VOID(validate_shader(device, wgsl));
  return wgsl;
}

}  // namespace zanbrel

namespace zanbrel {
namespace {

// Linear search, so a duplicate is dropped and the first copy keeps its place.
void add_once(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

// Step i of the span gets number i + 1, the same number color_transformer_helpers gives its curve
// functions, so both lists agree on each step's number.
std::vector<std::string> color_transformer_bodies(std::span<const ColorTransformerPass> passes) {
  std::vector<std::string> bodies;
  bodies.reserve(passes.size());
  for (size_t i = 0; i < passes.size(); ++i)
    bodies.push_back(passes[i].function_body(static_cast<uint32_t>(i + 1)));
  return bodies;
}

Result<std::vector<std::string>> color_transformer_helpers(
    std::span<const ColorTransformerPass> passes) {
  std::vector<std::string> helpers;
  for (size_t i = 0; i < passes.size(); ++i) {
    const auto number = static_cast<uint32_t>(i + 1);
    // With curves at steps 1 and 3, the list gets the shared declarations once, then the functions
    // for 1 and for 3.
    if (passes[i].get_if<ColorTransformerPass::RGBCurve>()) {
      add_once(helpers, ZB_TRY(rgb_curve_declarations_wgsl()));
      add_once(helpers, ZB_TRY(rgb_curve_functions_wgsl(number)));
    } else if (const auto* custom = passes[i].get_if<ColorTransformerPass::Custom>()) {
      if (!custom->helpers.empty()) add_once(helpers, custom->helpers);
      // The vec4 array struct is added at most once, however many custom steps have array inputs.
      if (custom->inputs && custom->inputs->has_vector4f_array())
        add_once(helpers, std::string(vector4f_array_wgsl()));
    }
  }
  return helpers;
}

std::string color_transformer_profiling_name(std::span<const ColorTransformerPass> passes) {
  std::string labels;
  for (size_t i = 0; i < passes.size(); ++i) {
    if (i > 0) labels += " -> ";
    labels += passes[i].label();
  }
  // An empty chain gives "ImageRecipe::ColorTransformerShader []".
  return fmt::format("ImageRecipe::ColorTransformerShader [{}]", labels);
}

}  // namespace zanbrel
