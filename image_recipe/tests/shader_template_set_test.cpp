// The built-in WGSL template set: every template renders from the values its pass provides and
// the result is a module the device accepts; context flags pick bindings and entry points; one
// broken template fails the whole set; render failures surface as TemplateFailed only; the tile
// structs are declared by one shared text that reads the bytes the host writes.
#include "image_recipe/src/source/shader_template_set.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"
#include "image_recipe/src/shaders/pixel_transformation_params.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"
#include "image_recipe/src/source/template_texts.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

// pipeline_inputs_value turns a list of inputs into a value a template can loop over.
TemplateValue inputs(std::vector<CustomShaderPipelineInput> list) {
  return pipeline_inputs_value(list);
}

// A scalar input and a vec4 input. The templates give each one its own binding, and the expected
// binding numbers differ from template to template.
const std::vector<CustomShaderPipelineInput> kTwoInputs = {
    {"strength", "var<uniform> strength: f32"},
    {"tint", "var<uniform> tint: vec4<f32>"},
};

// PixelTransformationParams sets use_compute and output_texture_format, as the last test confirms.
// input_is_array then selects the kind of input texture binding.
TemplateContext pixel_context(bool use_compute, bool input_is_array) {
  TemplateContext c;
  PixelTransformationParams{use_compute, TextureFormat::RGBA16Float}.add_to_template_context(c);
  c.set("input_is_array", input_is_array);
  return c;
}

// One rendering check. The template is rendered with the given context, each string in present
// must appear in the output, and each string in absent must not.
struct Case {
  std::string name;
  std::string template_name;
  TemplateContext context;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The passes that read one tiled input, on both paths and with both input bindings.
std::vector<Case> per_pixel_cases() {
  // Two paths times two input bindings times six templates gives 24 cases.
  std::vector<Case> cases;
  for (bool compute : {false, true}) {
    for (bool array : {false, true}) {
      // The tag is, for example, "compute_array" or "render_plain".
      const std::string tag =
          fmt::format("{}_{}", compute ? "compute" : "render", array ? "array" : "plain");
      // The array input needs a layer argument in textureLoad, which is why the load call differs
      // along with the binding.
      std::vector<std::string> present = {
          array ? "var input: texture_2d_array<f32>;" : "var input: texture_2d<f32>;",
          array ? "textureLoad(input, pos, layer, 0)" : "textureLoad(input, pos, 0)"};
      std::vector<std::string> absent;
      // On the compute path, group 1 holds the storage output texture at binding 0 and the tiles
      // at binding 1, and there is no fs_main. On the render path, the tiles are at binding 0,
      // output_layer is at binding 1, and there is no compute entry point and no storage texture.
      if (compute) {
        present.push_back(
            "@group(1) @binding(0) var output_texture: texture_storage_2d_array<rgba16float, "
            "write>;");
        present.push_back("@group(1) @binding(1) var<uniform> output_tiles: TilesUniform;");
        absent = {"output_layer", "fn fs_main"};
      } else {
        present.push_back("@group(1) @binding(0) var<uniform> output_tiles: TilesUniform;");
        present.push_back("@group(1) @binding(1) var<uniform> output_layer: u32;");
        absent = {"texture_storage_2d_array", "fn compute"};
      }

      TemplateContext morph = pixel_context(compute, array);
      morph.set("is_max", true);
      // horizontal_pass is tied to !array, so the plain input checks the x offset and the array
      // input checks the y offset.
      morph.set("horizontal_pass", !array);
      auto morph_present = present;
      // With is_max set, the text must start its comparison from -99999999.0.
      morph_present.push_back("const INITIAL_COMP: f32 = -99999999.0;");
      morph_present.push_back(array ? "position.y + f32(offset)" : "position.x + f32(offset)");
      cases.push_back({"morphological_" + tag, "morphological.wgsl", morph, morph_present, absent});

      TemplateContext conv = pixel_context(compute, array);
      // include_alpha is true only for the array input, and in that case the output must not
      // contain center_alpha.
      conv.set("include_alpha", array);
      auto conv_absent = absent;
      if (array) conv_absent.push_back("center_alpha");
      cases.push_back({"convolution_" + tag, "convolution.wgsl", conv, present, conv_absent});

      TemplateContext orient = pixel_context(compute, array);
      // Compute uses "traverse", which maps (x, y) to (width-1-y, height-1-x). Render uses
      // "rotate_90_clockwise", which maps (x, y) to (y, height-1-x).
      orient.set("orientation_change", compute ? "traverse" : "rotate_90_clockwise");
      auto orient_present = present;
      orient_present.push_back(
          compute ? "return vec2<u32>(width - 1u - coord.y, height - 1u - coord.x);"
                  : "return vec2<u32>(coord.y, height - 1u - coord.x);");
      cases.push_back(
          {"modify_orientation_" + tag, "modify_orientation.wgsl", orient, orient_present, absent});

      TemplateContext chain = pixel_context(compute, array);
      // The declaration is expected at group 2, binding 0. With two transformers, the text must
      // call the function for pass 2.
      chain.set("declarations", TemplateList{"var<uniform> _bc_offset_1: vec4<f32>"});
      chain.set("transformers",
                TemplateList{"return input + _bc_offset_1;", "return input * 2.0;"});
      // The helper is never called but must still be present in a module that validates.
      chain.set("helpers", TemplateList{"fn _bc_unused() {}"});
      auto chain_present = present;
      chain_present.push_back("@group(2) @binding(0) var<uniform> _bc_offset_1: vec4<f32>;");
      chain_present.push_back("color = _bc_color_transform_fn_pass_2(color);");
      cases.push_back(
          {"color_transformer_" + tag, "color_transformer.wgsl", chain, chain_present, absent});

      TemplateContext variant = pixel_context(compute, array);
      variant.set("transform_content",
                  "return sample(position + vec2<f32>(strength, 0.0)) * tint;");
      variant.set("helper_content", "fn extra() -> f32 { return 1.0; }");
      // Pipeline inputs go to group 3, and tint, the second input, lands at binding 1. The `_ =
      // strength;` line must also be present.
      variant.set("pipeline_inputs", inputs(kTwoInputs));
      auto variant_present = present;
      variant_present.push_back("@group(3) @binding(1) var<uniform> tint: vec4<f32>;");
      variant_present.push_back("_ = strength;");
      cases.push_back({"spacial_" + tag, "custom_transformer_shader/variant.wgsl", variant,
                       variant_present, absent});

      TemplateContext point = pixel_context(compute, array);
      point.set("transform_content", "return sample(position) * distance_from_center * strength;");
      point.set("helper_content", "");
      point.set("pipeline_inputs", inputs(kTwoInputs));
      auto point_present = present;
      // Here tint is at binding 3 and effect_radius at binding 1, so this template places its own
      // uniforms before the pipeline inputs in group 3.
      point_present.push_back("@group(3) @binding(3) var<uniform> tint: vec4<f32>;");
      point_present.push_back("@group(3) @binding(1) var<uniform> effect_radius: f32;");
      cases.push_back(
          {"point_effect_" + tag, "point_effect_shader.wgsl", point, point_present, absent});
    }
  }
  return cases;
}

std::vector<Case> standalone_cases() {
  std::vector<Case> cases;
  // All seven modes use an array background and a plain foreground. Only "stencil" must leave out
  // apply_blend.
  for (const char* mode : {"add", "subtract", "max", "min", "multiply", "alpha", "stencil"}) {
    TemplateContext c = pixel_context(false, false);
    c.set("mode", mode);
    c.set("background_is_array", true);
    c.set("foreground_is_array", false);
    const bool stencil = std::string(mode) == "stencil";
    std::vector<std::string> present = {"var background: texture_2d_array<f32>;",
                                        "var foreground: texture_2d<f32>;"};
    std::vector<std::string> absent;
    (stencil ? absent : present).push_back("fn apply_blend");
    cases.push_back({fmt::format("blend_{}", mode), "blend.wgsl", c, present, absent});
  }
  // blit reads only input_is_array, so it gets a bare context without the pixel parameters.
  for (bool array : {false, true}) {
    TemplateContext c;
    c.set("input_is_array", array);
    cases.push_back({fmt::format("blit_{}", array),
                     "blit.wgsl",
                     c,
                     {array ? "var input_texture: texture_2d_array<f32>;"
                            : "var input_texture: texture_2d<f32>;"},
                     {}});
  }
  TemplateContext freeform;
  // freeform takes its inputs under the key "inputs" and places them in group 1, starting at
  // binding 0.
  freeform.set("inputs", inputs(kTwoInputs));
  freeform.set("function_body", "return tint * strength * helper(canvas_position);");
  freeform.set("helpers", "fn helper(p: vec2<f32>) -> f32 { return p.x; }");
  cases.push_back({"freeform",
                   "freeform.wgsl",
                   freeform,
                   {"@group(1) @binding(0) var<uniform> strength: f32;", "_ = tint;"},
                   {}});

  // Both painter templates are checked with and without sample shading. The fill input goes to
  // group 1, binding 0, and the brush input to group 2, binding 1.
  for (const char* painter : {"painter.wgsl", "painter/elliptical.wgsl"}) {
    for (bool sample_shading : {false, true}) {
      TemplateContext c;
      c.set("fill_declarations", inputs({kTwoInputs[0]}));
      c.set("brush_declarations", inputs({kTwoInputs[1]}));
      c.set("supports_sample_shading", sample_shading);
      c.set("fill_function_body", "return vec4<f32>(strength, fill_helper(), 0.0, 1.0);");
      c.set("brush_function_body", "return tint * pressure;");
      c.set("fill_helpers", "fn fill_helper() -> f32 { return 0.5; }");
      c.set("brush_helpers", "");
      // The colour-array struct the painter adds once when an input is an array.
      c.set("vector4f_array_struct", sample_shading ? std::string(vector4f_array_wgsl()) : "");
      std::vector<std::string> present = {"@group(1) @binding(0) var<uniform> strength: f32;",
                                          "@group(2) @binding(1) var<uniform> tint: vec4<f32>;"};
      if (sample_shading) present.push_back("struct _BcVector4fArray");
      std::vector<std::string> absent;
      (sample_shading ? present : absent).push_back("@interpolate(perspective, sample)");
      cases.push_back({fmt::format("{}_{}", painter, sample_shading), painter, c, present, absent});
    }
  }
  return cases;
}

// Each UI snippet is rendered with the same context. It must hold its own function signature and
// the body between the MARK and ENDMARK lines, byte for byte.
std::vector<Case> ui_cases() {
  std::vector<Case> cases;
  const std::vector<std::pair<std::string, std::string>> snippets = {
      {"ui/fill_custom.wgsl", "fn render_fill(canvas_position: vec2<f32>) -> vec4<f32>"},
      {"ui/brush_custom.wgsl", "fn render_brush(line_position: vec2<f32>"},
      {"ui/point_effect_shader.wgsl",
       "fn render_point_effect(position: vec2<f32>, distance_from_center: f32)"},
      {"ui/spacial_displacement_shader.wgsl", "fn render(position: vec2<f32>) -> vec4<f32>"},
      {"ui/color_transformer_shader.wgsl", "fn transform_color(input: vec4<f32>) -> vec4<f32>"},
      {"ui/freeform.wgsl", "fn render_freeform(canvas_position: vec2<f32>) -> vec4<f32>"},
  };
  for (const auto& [name, signature] : snippets) {
    TemplateContext c;
    c.set("ui_inputs", "@group(0) @binding(0) var<uniform> amount: f32;\n");
    c.set("function_body", "return vec4<f32>(amount);");
    c.set("helpers", "fn unused_helper() {}");
    cases.push_back(
        {name,
         name,
         c,
         {signature, "// MARK: Content\nreturn vec4<f32>(amount);\n// ENDMARK: Content"},
         {}});
  }
  return cases;
}

using ShaderTemplateSetGpu = gpu::testing::GpuTest;

TEST_F(ShaderTemplateSetGpu, EveryTemplateRendersAValidModule) {
  std::vector<Case> cases = per_pixel_cases();
  // Appends the standalone and UI cases to the per-pixel ones.
  for (auto& more : {standalone_cases(), ui_cases()})
    cases.insert(cases.end(), more.begin(), more.end());
  {
    TemplateContext c = pixel_context(true, false);
    // The shared input_textures template is rendered on its own, on the compute path with a plain
    // input.
    cases.push_back(
        {"input_textures", "shared/input_textures.wgsl", c, {"fn textureLoadInput("}, {}});
  }
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure with the case name. The ASSERT below still ends the whole
    // test at the first template that fails to render.
    SCOPED_TRACE(c.name);
    auto text = render_shader_template(c.template_name, c.context);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    for (const std::string& s : c.present)
      EXPECT_NE(text->find(s), std::string::npos) << "missing: " << s;
    for (const std::string& s : c.absent)
      EXPECT_EQ(text->find(s), std::string::npos) << "unexpected: " << s;
    // The device validates each rendered text, so a text that matches every substring but does not
    // compile still fails.
    auto valid = validate_shader(device(), *text);
    EXPECT_TRUE(valid.has_value()) << valid.error().message();
  }
}

// The tile structs as the templates declare them must read the bytes the host writes: 64 tiles of
// 32 bytes from offset 16 and the matrix columns from 2064.
TEST_F(ShaderTemplateSetGpu, TileStructsMatchTheHostLayout) {
  std::vector<TemplateSource> sources(shader_template_sources().begin(),
                                      shader_template_sources().end());
  // The probe template is added to the built-in sources so that its import of
  // shared/tiled_texture.wgsl resolves. It copies eight chosen fields into a storage array of
  // floats.
  sources.push_back({"probe.wgsl", R"wgsl({% import "shared/tiled_texture.wgsl" as tiled %}
{{ tiled::tile_structs() }}
@group(0) @binding(0) var<uniform> probe_tiles: TilesUniform;
@group(0) @binding(1) var<storage, read_write> probe_out: array<f32, 8>;

@compute @workgroup_size(1)
fn main() {
    probe_out[0] = f32(probe_tiles.tile_count);
    probe_out[1] = f32(probe_tiles.tiles[63].origin_x);
    probe_out[2] = f32(probe_tiles.tiles[63].texture_start_y);
    probe_out[3] = f32(probe_tiles.tiles[1].layer);
    probe_out[4] = f32(probe_tiles.tiles[1].height);
    probe_out[5] = probe_tiles.screen_to_texture_transform[0][1];
    probe_out[6] = probe_tiles.screen_to_texture_transform[2][0];
    probe_out[7] = probe_tiles.screen_to_texture_transform[2][2];
}
)wgsl"});
  auto set = build_shader_template_set(sources);
  ASSERT_TRUE(set.has_value());
  auto wgsl = render_shader_template(set, "probe.wgsl", TemplateContext{});
  ASSERT_TRUE(wgsl.has_value());

  std::vector<Tile> tiles;
  // Tile i holds -i, i, 10+i, 20+i, i%5, 2i, 3i and 0. The expected values trace through these:
  // tiles[63].origin_x is -63, tiles[63].texture_start_y is 3*63 = 189, tiles[1].layer is 1%5 = 1
  // and tiles[1].height is 20+1 = 21.
  for (int32_t i = 0; i < 64; ++i) {
    tiles.push_back({-i, i, 10 + i, 20 + i, static_cast<uint32_t>(i % 5),
                     static_cast<uint32_t>(2 * i), static_cast<uint32_t>(3 * i), 0});
  }
  Transform2 transform;
  // The entries run row by row, so element [2][0] is 3 and element [2][2] is 9.
  transform.matrix.entries = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto bytes = tiles_uniform::bytes(tiles, transform);
  ASSERT_TRUE(bytes.has_value());

  GPU_ASSERT_OK(uniform,
                device().create_buffer_init("probe tiles", gpu::buffer_usage::uniform, *bytes));
  // 32 bytes hold the eight f32 results the probe writes.
  GPU_ASSERT_OK(out,
                device().create_buffer(
                    {"probe out", 32, gpu::buffer_usage::storage | gpu::buffer_usage::copy_src}));
  GPU_ASSERT_OK(readback, device().create_buffer(
                              {"probe readback", 32,
                               gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst}));
  GPU_ASSERT_OK(module, device().create_shader_module("probe", *wgsl));
  GPU_ASSERT_OK(pipeline, device().create_compute_pipeline({"probe", module, "main"}));
  GPU_ASSERT_OK(layout, pipeline.bind_group_layout(0));
  std::vector<gpu::BindGroupEntry> entries{{0, gpu::BufferBinding{uniform}},
                                           {1, gpu::BufferBinding{out}}};
  GPU_ASSERT_OK(group, device().create_bind_group("probe", layout, entries));
  auto encoder = device().create_command_encoder("probe");
  auto pass = encoder.begin_compute_pass("probe");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch_workgroups(1);
  pass.end();
  encoder.copy_buffer_to_buffer(out, 0, readback, 0, 32);
  GPU_ASSERT_OK(commands, encoder.finish());
  ASSERT_TRUE(device().queue().submit(commands));
  GPU_ASSERT_OK(read, readback.read_blocking(0, 32));
  // Column 0 of the matrix is (1, 4, 7), column 2 is (3, 6, 9).
  EXPECT_EQ(gpu::testing::values_of<float>(read),
            (std::vector<float>{64, -63, 189, 1, 21, 4, 3, 9}));
}

// The source list must match the expected names in this exact order. The built set must contain
// every one of them, but not the include piece, which is not a template of its own.
TEST(ShaderTemplateSet, HoldsTheNamedTemplatesAndNoIncludePiece) {
  const std::vector<std::string_view> expected = {
      "blend.wgsl",
      "blit.wgsl",
      "color_transformer.wgsl",
      "convolution.wgsl",
      "custom_transformer_shader/variant.wgsl",
      "effect_bodies.wgsl",
      "freeform.wgsl",
      "modify_orientation.wgsl",
      "morphological.wgsl",
      "painter.wgsl",
      "painter/elliptical.wgsl",
      "palette_reduction.wgsl",
      "point_effect_shader.wgsl",
      "readback_convert.wgsl",
      "refine_foreground.wgsl",
      "rgb_curve/declarations.wgsl",
      "rgb_curve/functions.wgsl",
      "shared/input_textures.wgsl",
      "shared/tiled_texture.wgsl",
      "shared/variant_modifier_base.wgsl",
      "ui/brush_custom.wgsl",
      "ui/color_transformer_shader.wgsl",
      "ui/fill_custom.wgsl",
      "ui/freeform.wgsl",
      "ui/point_effect_shader.wgsl",
      "ui/spacial_displacement_shader.wgsl",
  };
  std::vector<std::string_view> names;
  for (const TemplateSource& source : shader_template_sources()) names.push_back(source.name);
  EXPECT_EQ(names, expected);
  const auto& set = shader_template_set();
  ASSERT_TRUE(set.has_value()) << set.error().message();
  for (std::string_view name : expected) EXPECT_TRUE(set->contains(name)) << name;
  EXPECT_FALSE(set->contains("include/tile_structs.wgsl"));
}

// The tile structs are written once: every template that declares them holds that one text,
// and no include directive is left for the template engine to choke on.
TEST(ShaderTemplateSet, EveryTileStructDeclarationIsTheSharedOne) {
  // file_text returns the raw shared text, which the built-in sources must contain verbatim.
  const std::string_view structs = wgsl_templates::file_text("include/tile_structs.wgsl");
  ASSERT_NE(structs.find("struct TilesUniform {"), std::string_view::npos);
  std::vector<std::string_view> declaring;
  for (const TemplateSource& source : shader_template_sources()) {
    SCOPED_TRACE(source.name);
    EXPECT_EQ(source.text.find("#include"), std::string_view::npos);
    // Templates without "struct Tile" are skipped, so the find and rfind check below runs only
    // where the struct appears.
    if (source.text.find("struct Tile") == std::string_view::npos) continue;
    declaring.push_back(source.name);
    EXPECT_NE(source.text.find(structs), std::string_view::npos);
    // find and rfind returning the same position means "struct Tile {" appears exactly once.
    EXPECT_EQ(source.text.find("struct Tile {"), source.text.rfind("struct Tile {"));
  }
  // The list follows the order of the sources and must contain exactly these four templates.
  EXPECT_EQ(declaring, (std::vector<std::string_view>{"blend.wgsl", "blit.wgsl", "freeform.wgsl",
                                                      "shared/tiled_texture.wgsl"}));
}

std::vector<TemplateSource>::iterator named(std::vector<TemplateSource>& sources,
                                            std::string_view name) {
  // Finds the source by name through the name projection. The EXPECT reports a missing name, and
  // the caller edits or erases whatever iterator comes back.
  auto found = std::ranges::find(sources, name, &TemplateSource::name);
  EXPECT_NE(found, sources.end()) << name;
  return found;
}

TEST(ShaderTemplateSet, OneBrokenTemplateFailsTheWholeSet) {
  struct BreakCase {
    const char* name;
    std::function<void(std::vector<TemplateSource>&)> damage;
  };
  const BreakCase cases[] = {
      {"unclosed tag",
       [](auto& s) {
         // Replaces the template text with a block that is opened but never closed.
         named(s, "color_transformer.wgsl")->text = "{% if use_compute %}never closed";
       }},
      {"missing parent", [](auto& s) { s.erase(named(s, "shared/variant_modifier_base.wgsl")); }},
      {"missing import", [](auto& s) { s.erase(named(s, "shared/tiled_texture.wgsl")); }},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so the damage from one case does not carry into the
    // next.
    std::vector<TemplateSource> sources(shader_template_sources().begin(),
                                        shader_template_sources().end());
    c.damage(sources);
    auto set = build_shader_template_set(sources);
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().is<errors::TemplateFailed>());
    // Templates that parsed on their own cannot be rendered from the failed set either.
    auto text = render_shader_template(set, "blit.wgsl", pixel_context(false, false));
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().is<errors::TemplateFailed>());
  }
}

// A piece comes out exactly, without the line breaks around the tags that select it; a piece
// the template does not hold fails instead of giving an empty text.
TEST(ShaderTemplateSet, PiecesRenderAloneAndAMissingPieceFails) {
  auto body = render_shader_piece("palette_reduction.wgsl", "body");
  ASSERT_TRUE(body.has_value());
  // The body piece must come out alone, with no line breaks before or after it.
  EXPECT_EQ(*body, "return _bc_palette_reduction_nearest_color(input);");
  auto helpers = render_shader_piece("effect_bodies.wgsl", "kaleidoscope_helpers");
  ASSERT_TRUE(helpers.has_value());
  EXPECT_TRUE(helpers->starts_with("// A triangle wave between 0 and 1.\nfn mirror01("))
      << *helpers;
  EXPECT_TRUE(helpers->ends_with("s * v.x + c * v.y);\n}")) << *helpers;
  // Failures are checked for an unknown piece name, an empty piece name and an unknown template.
  const std::pair<const char*, const char*> missing[] = {
      {"effect_bodies.wgsl", "no_such_effect"},
      {"refine_foreground.wgsl", ""},
      {"no_such.wgsl", "body"},
  };
  for (const auto& [name, piece] : missing) {
    SCOPED_TRACE(std::string(name) + " " + piece);
    auto failed = render_shader_piece(name, piece);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<errors::TemplateFailed>());
  }
}

TEST(ShaderTemplateSet, RenderFailureIsTemplateFailedAndTheSetStaysUsable) {
  TemplateContext missing;  // blit needs "input_is_array"
  auto failed = render_shader_template("blit.wgsl", missing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<errors::TemplateFailed>());
  auto unknown = render_shader_template("no_such.wgsl", pixel_context(false, false));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().is<errors::TemplateFailed>());
  // After two failed renders, the shared set still renders blit.wgsl with a full context.
  EXPECT_TRUE(render_shader_template("blit.wgsl", pixel_context(false, true)).has_value());
}

TEST(PixelTransformationParams, ContextValuesReplaceEarlierOnes) {
  const std::vector<std::pair<PixelTransformationParams, std::string>> cases = {
      {{false, TextureFormat::RGBA8Unorm}, "rgba8unorm"},
      {{true, TextureFormat::RGBA32Float}, "rgba32float"},
      {{true, TextureFormat::RGBA16Float}, "rgba16float"},
  };
  for (const auto& [params, format] : cases) {
    TemplateContext c;
    // Values of other types are set first under the same keys. add_to_template_context must
    // overwrite them with a bool and a lowercase format name.
    c.set("use_compute", "stale");
    c.set("output_texture_format", 7);
    params.add_to_template_context(c);
    ASSERT_NE(c.find("use_compute"), nullptr);
    EXPECT_EQ(*c.find("use_compute"), TemplateValue(params.use_compute));
    EXPECT_EQ(*c.find("output_texture_format"), TemplateValue(format));
  }
}

}  // namespace
}  // namespace zanbrel
