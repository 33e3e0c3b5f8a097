/*
 * Turns custom shader inputs into GPU bindings with WGSL declaration text, and hashes and sizes
 * them. Value kinds are packed into small byte blocks and uploaded as uniform buffers. Ready-made
 * buffers and texture views are bound as they are. Image inputs are rendered through the supplied
 * renderer and bound as a texture plus a "_tiles" uniform, whose generated sampling functions find
 * the tile that covers a pixel. Names are checked before they are pasted into declarations.
 * hash_slice feeds each input's name, kind index and value into the hash, and held_bytes totals
 * what inputs keep alive using saturating sums.
 */
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/src/utf8.hpp"
#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/image_recipe/color_conversion.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/saturating.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {
namespace {

using InputType = CustomTransformerShaderInputType;

// WGSL's keywords: a variable with one of these names would not compile, or would change what
// the surrounding generated code means.
constexpr std::string_view kWgslKeywords[] = {
    "alias",   "break",      "case",    "const", "const_assert", "continue", "continuing",
    "default", "diagnostic", "discard", "else",  "enable",       "false",    "fn",
    "for",     "if",         "let",     "loop",  "override",     "requires", "return",
    "struct",  "switch",     "true",    "var",   "while",
};

// Copies the value's object bytes in host byte order; a float adds 4 bytes.
template <class T>
void append_bytes(std::vector<std::byte>& out, const T& value) {
  const auto* p = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

std::vector<std::byte> floats_bytes(std::span<const float> values) {
  std::vector<std::byte> out;
  for (float v : values) append_bytes(out, v);
  return out;
}

// The stored rows become the rows of WGSL's column-major matrix.
std::vector<std::byte> matrix_bytes(const SquareMatrix4& m) {
  // Writing entry (r,c) to slot 4*c+r transposes the matrix; for example, stored entries[1] (row
  // 0, column 1) lands at transposed[4].
  std::array<float, 16> transposed{};
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 4; ++c) transposed[4 * c + r] = m.entries[4 * r + c];
  return floats_bytes(transposed);
}

Result<std::vector<std::byte>> vector4f_array_bytes(const InputType::Vector4fArray& array) {
  // A longer array is rejected rather than cut down to the capacity.
  if (array.values.size() > kVector4fArrayCapacity) {
    return internal_error(
        fmt::format("Vector4fArray input has {} values, but the maximum supported is {}",
                    array.values.size(), kVector4fArrayCapacity));
  }
  // The block has a fixed size: 64 slots of 16 bytes (1024 bytes) with unused slots zeroed, then a
  // 4-byte count at offset 1024, for 1028 bytes in all. With 3 values, bytes 0–47 hold them and
  // the count reads 3.
  std::vector<std::byte> out(kVector4fArrayCapacity * 16, std::byte{0});
  for (size_t i = 0; i < array.values.size(); ++i)
    std::memcpy(out.data() + 16 * i, array.values[i].data(), 16);
  append_bytes(out, uint32_t(array.values.size()));
  return out;
}

// Indexed by the variant's kind index, so the order must follow Variant's first eight
// alternatives; Bounds2f is declared as a vec4 of its four floats. An index past the table yields
// an empty string.
const char* wgsl_value_type(size_t kind) {
  static const char* const types[] = {"i32",       "f32",       "vec2<f32>",   "vec2<i32>",
                                      "vec4<f32>", "vec4<f32>", "mat4x4<f32>", "_BcVector4fArray"};
  return kind < std::size(types) ? types[kind] : "";
}

// The buffer labels use the same kind-index order as wgsl_value_type.
const char* uniform_label(size_t kind) {
  static const char* const labels[] = {
      "User Defined Shader Int Input",       "User Defined Shader Float Input",
      "User Defined Shader Vector2f Input",  "User Defined Shader Vector2i Input",
      "User Defined Shader Bounds2f Input",  "User Defined Shader Vector4f Input",
      "User Defined Shader Matrix4x4 Input", "User Defined Shader Vector4fArray Input",
  };
  return kind < std::size(labels) ? labels[kind] : "";
}

const char* texture_type(InputType::TextureDimension dimension) {
  // Each of the six enumerators has its own case; the return after the switch covers only values
  // outside the enum.
  switch (dimension) {
    case InputType::TextureDimension::D1:
      return "texture_1d<f32>";
    case InputType::TextureDimension::D2:
      return "texture_2d<f32>";
    case InputType::TextureDimension::D2Array:
      return "texture_2d_array<f32>";
    case InputType::TextureDimension::Cube:
      return "texture_cube<f32>";
    case InputType::TextureDimension::CubeArray:
      return "texture_cube_array<f32>";
    case InputType::TextureDimension::D3:
      return "texture_3d<f32>";
  }
  return "texture_2d<f32>";
}

Result<std::vector<CustomShaderBinding>> image_bindings(const std::string& name,
                                                        const TiledTexture& tiled) {
  const uint32_t layers = tiled.gpu_texture().layers();
  gpu::TextureViewDesc desc;
  // A single-layer texture gets a 2D view and a layered one gets an array view; image_input_wgsl
  // receives the same layer count, so its textureLoad call takes a layer argument exactly when the
  // view is an array.
  desc.dimension = layers < 2 ? gpu::ViewDimension::D2 : gpu::ViewDimension::D2Array;
  auto view = tiled.gpu_texture().create_view(desc);
  if (!view) return fail(view.error());
  std::vector<CustomShaderBinding> out;
  out.push_back(CustomShaderBinding{
      name, "var " + name + (layers < 2 ? ": texture_2d<f32>" : ": texture_2d_array<f32>"),
      std::nullopt, std::move(*view)});
  // The second binding carries the tile table and, in extra_wgsl, the sampling functions that read
  // it.
  out.push_back(CustomShaderBinding{name + "_tiles",
                                    "var<uniform> " + name + "_tiles: TilesUniform",
                                    image_input_wgsl(name, layers), tiled.tiles_buffer()});
  return out;
}

Result<std::vector<CustomShaderBinding>> uniform_binding(const gpu::Device& device,
                                                         const std::string& name,
                                                         const InputType& input) {
  // Buffer, texture and image kinds fail here with an internal error, but to_binding never sends
  // them this way.
  std::vector<std::byte> bytes = ZB_TRY(custom_input_uniform_bytes(input));
  const size_t kind = input.kind_index();
  TrackedBuffer buffer =
      ZB_TRY(gpu_buffer::create_uniform_buffer(device, uniform_label(kind), bytes));
  std::vector<CustomShaderBinding> out;
  out.push_back(CustomShaderBinding{name, "var<uniform> " + name + ": " + wgsl_value_type(kind),
                                    std::nullopt, std::move(buffer)});
  return out;
}

void hash_value(const InputType& input, Hasher& h) {
  // Buffers and textures hash by id and never by content, and an image hashes by the recipe hash
  // stored when it was made. A Vector2i writes a length of 2 before its two values.
  std::visit(
      [&h](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, InputType::Int>) {
          h.write_i32(v.value);
        } else if constexpr (std::is_same_v<T, InputType::Float>) {
          h.write_f32(v.value);
        } else if constexpr (std::is_same_v<T, InputType::Vector2f>) {
          h.write_f32(v.x);
          h.write_f32(v.y);
        } else if constexpr (std::is_same_v<T, InputType::Vector2i>) {
          h.write_u64(2);
          h.write_i32(v.value[0]);
          h.write_i32(v.value[1]);
        } else if constexpr (std::is_same_v<T, InputType::Bounds2f>) {
          for (float f : {v.value.min.x, v.value.min.y, v.value.max.x, v.value.max.y})
            h.write_f32(f);
        } else if constexpr (std::is_same_v<T, InputType::Vector4f>) {
          for (float f : v.value) h.write_f32(f);
        } else if constexpr (std::is_same_v<T, InputType::Matrix4x4>) {
          for (float f : v.value.entries) h.write_f32(f);
        } else if constexpr (std::is_same_v<T, InputType::Vector4fArray>) {
          // A colour array writes its values in order with no count; the kind index written by
          // hash_slice comes before them.
          for (const auto& value : v.values)
            for (float f : value) h.write_f32(f);
        } else if constexpr (std::is_same_v<T, InputType::Buffer>) {
          v.id.hash(h);
          h.write_str(v.wgsl_type);
        } else if constexpr (std::is_same_v<T, InputType::Texture>) {
          v.id.hash(h);
          h.write_u64(uint64_t(v.dimension));
        } else {
          h.write_u64(v.recipe_hash);
        }
      },
      input.variant());
}

}  // namespace

CustomTransformerShaderInputType CustomTransformerShaderInputType::image(
    const ImageRecipe& recipe) {
  // The input shares a fresh copy of the recipe, and its hash is taken now, so later hashing of
  // the input does not walk the recipe.
  return CustomTransformerShaderInputType(
      Image{std::make_shared<const ImageRecipe>(recipe), recipe.hash()});
}

Result<CustomTransformerShaderInputType>
CustomTransformerShaderInputType::vector4f_for_profiled_color(const ColorRepresentation& target,
                                                              const ProfiledColor& colour) {
  // The chain starts at the colour's own representation and gains a conversion to target only when
  // one is needed; the colour's four components then run through it on the CPU.
  ColorConversionChain chain =
      ZB_TRY(color_convert_if_needed(ColorConversionChain(colour.color_representation()), target));
  const auto& c = colour.components();
  const RGBA converted = ZB_TRY(chain.cpu_evaluate(RGBA{c[0], c[1], c[2], c[3]}));
  return CustomTransformerShaderInputType(
      Vector4f{{converted.r, converted.g, converted.b, converted.a}});
}

// Examples: "blur_2" passes; "_x" and "2d" fail on the first character; "fn" fails as a keyword.
// Any byte outside ASCII fails the all_of check.
bool is_plain_wgsl_identifier(std::string_view name) {
  if (name.empty()) return false;
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!is_letter(name.front())) return false;
  if (!std::all_of(name.begin(), name.end(),
                   [&](char c) { return is_letter(c) || is_digit(c) || c == '_'; })) {
    return false;
  }
  return std::find(std::begin(kWgslKeywords), std::end(kWgslKeywords), name) ==
         std::end(kWgslKeywords);
}

Result<CustomTransformerShaderInput> CustomTransformerShaderInput::create(
    std::string name, CustomTransformerShaderInputType input_type) {
  if (!is_plain_wgsl_identifier(name)) {
    // The rejected name is quoted by outside_text_quoted before it goes into the message.
    return invalid_input(
        "shader input name " + outside_text_quoted(name) +
        " must be a plain identifier: ASCII letters, digits and '_', starting with a letter, "
        "and not a WGSL keyword");
  }
  return CustomTransformerShaderInput(std::move(name), std::move(input_type));
}

Result<std::vector<std::byte>> custom_input_uniform_bytes(
    const CustomTransformerShaderInputType& input) {
  using Bytes = Result<std::vector<std::byte>>;
  // Sizes: Int or Float 4 bytes, Vector2f 8, Vector2i 8, Bounds2f 16 (min x, min y, max x, max y),
  // Vector4f 16, Matrix4x4 64 transposed, and a colour array 1028.
  return std::visit(
      [](const auto& v) -> Bytes {
        using T = std::decay_t<decltype(v)>;
        std::vector<std::byte> out;
        if constexpr (std::is_same_v<T, InputType::Int> || std::is_same_v<T, InputType::Float>) {
          append_bytes(out, v.value);
        } else if constexpr (std::is_same_v<T, InputType::Vector2f>) {
          out = floats_bytes(std::array<float, 2>{v.x, v.y});
        } else if constexpr (std::is_same_v<T, InputType::Vector2i>) {
          append_bytes(out, v.value);
        } else if constexpr (std::is_same_v<T, InputType::Bounds2f>) {
          out = floats_bytes(
              std::array<float, 4>{v.value.min.x, v.value.min.y, v.value.max.x, v.value.max.y});
        } else if constexpr (std::is_same_v<T, InputType::Vector4f>) {
          out = floats_bytes(v.value);
        } else if constexpr (std::is_same_v<T, InputType::Matrix4x4>) {
          out = matrix_bytes(v.value);
        } else if constexpr (std::is_same_v<T, InputType::Vector4fArray>) {
          return vector4f_array_bytes(v);
        } else {
          // The Buffer, Texture and Image kinds reach this branch.
          return internal_error("shader input kind has no uniform of its own");
        }
        return out;
      },
      input.variant());
}

Result<std::vector<CustomShaderBinding>> CustomTransformerShaderInput::to_binding(
    const gpu::Device& device, const ImageInputRenderer& render_image) const {
  // The kinds are tried in order: ready-made buffer, texture, image, and last every value kind
  // through a new uniform buffer.
  if (const auto* buffer = input_type_.get_if<InputType::Buffer>()) {
    std::vector<CustomShaderBinding> out;
    out.push_back(CustomShaderBinding{
        name_, "var<uniform> " + name_ + ": " + buffer->wgsl_type, std::nullopt,
        ZB_TRACKED_BUFFER(*buffer->buffer, "User Defined Shader Buffer Input (pre-existing)")});
    return out;
  }
  if (const auto* texture = input_type_.get_if<InputType::Texture>()) {
    std::vector<CustomShaderBinding> out;
    out.push_back(CustomShaderBinding{name_,
                                      "var " + name_ + ": " + texture_type(texture->dimension),
                                      std::nullopt, *texture->view});
    return out;
  }
  if (const auto* image = input_type_.get_if<InputType::Image>()) {
    // The image is rendered again on each call; a renderer error passes through unchanged, and an
    // empty result becomes an internal error.
    std::optional<TiledTexture> tiled = ZB_TRY(render_image(image->recipe));
    if (!tiled)
      return internal_error("Tiled texture expected to have output for shader input image recipe");
    return image_bindings(name_, *tiled);
  }
  return uniform_binding(device, name_, input_type_);
}

void CustomTransformerShaderInput::hash_slice(std::span<const CustomTransformerShaderInput> inputs,
                                              Hasher& h) {
  // No count of inputs is written here; hash_snippet_inputs writes one before calling this.
  for (const CustomTransformerShaderInput& input : inputs) {
    h.write_str(input.name_);
    h.write_u64(input.input_type_.kind_index());
    hash_value(input.input_type_, h);
  }
}

uint64_t CustomTransformerShaderInput::held_bytes() const {
  // Plain value kinds add nothing beyond the name. A colour array counts 16 bytes per value, and a
  // buffer counts its size plus its type text, or 0 when it has no buffer.
  const uint64_t kept = std::visit(
      [](const auto& v) -> uint64_t {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, InputType::Vector4fArray>) {
          return v.values.size() * sizeof(v.values[0]);
        } else if constexpr (std::is_same_v<V, InputType::Buffer>) {
          return (v.buffer ? v.buffer->size() : 0) + v.wgsl_type.size();
        } else if constexpr (std::is_same_v<V, InputType::Texture>) {
          return v.held_bytes;
        } else if constexpr (std::is_same_v<V, InputType::Image>) {
          return v.recipe ? v.recipe->held_bytes() : 0;
        } else {
          return 0;
        }
      },
      input_type_.variant());
  // The total saturates at UINT64_MAX instead of wrapping.
  return saturating_add(name_.size(), kept);
}

uint64_t held_bytes(std::span<const CustomTransformerShaderInput> inputs) {
  uint64_t bytes = 0;
  // Each input is summed with saturation, so one huge input cannot wrap the total.
  for (const CustomTransformerShaderInput& input : inputs)
    bytes = saturating_add(bytes, input.held_bytes());
  return bytes;
}

uint64_t CustomTransformerShaderInputList::held_bytes() const {
  return zanbrel::held_bytes(inputs_);
}

bool CustomTransformerShaderInputList::has_vector4f_array() const {
  // True as soon as any input is a colour array; an empty list gives false.
  return std::any_of(inputs_.begin(), inputs_.end(), [](const CustomTransformerShaderInput& input) {
    return input.input_type().get_if<InputType::Vector4fArray>() != nullptr;
  });
}

std::string capitalize(std::string_view text) {
  // Invalid UTF-8 is decoded lossily rather than rejected; empty text gives an empty result.
  std::u32string chars = decode_utf8_lossy(text);
  if (chars.empty()) return std::string();
  // Full mappings that are longer than one character; utf8proc gives only the simple ones.
  static const std::pair<char32_t, std::u32string_view> kSpecial[] = {
      {U'\u00DF', U"SS"},      {U'\uFB00', U"FF"},           {U'\uFB01', U"FI"},
      {U'\uFB02', U"FL"},      {U'\uFB03', U"FFI"},          {U'\uFB04', U"FFL"},
      {U'\uFB05', U"ST"},      {U'\uFB06', U"ST"},           {U'\u0149', U"\u02BCN"},
      {U'\u01F0', U"J\u030C"}, {U'\u0587', U"\u0535\u0552"},
  };
  // The simple one-character mapping comes first and is replaced when the table lists a longer
  // one; for example, "blur" becomes "Blur".
  std::u32string first(1, char32_t(utf8proc_toupper(utf8proc_int32_t(chars[0]))));
  for (const auto& [from, to] : kSpecial)
    if (chars[0] == from) first = to;
  // Only the first character changes; the rest is encoded back as decoded.
  return encode_utf8(first + chars.substr(1));
}

// For the name "src" this generates _loadSrc, _textureLoadSrc and sampleSrc. _textureLoad walks
// the tiles and returns transparent black for a position outside all of them. sample is bilinear:
// position (3.5,2.5) gives p=(3,2) and f=0, so it reads exactly texel (3,2), while (4.0,2.5) mixes
// texels x=3 and x=4 evenly.
std::string image_input_wgsl(std::string_view name, uint32_t layers) {
  const std::string n(name);
  const std::string c = capitalize(name);
  // The fewer-than-2-layers test matches the view dimension chosen in image_bindings.
  const std::string load =
      layers < 2 ? "textureLoad(" + n + ", pos, 0)" : "textureLoad(" + n + ", pos, layer, 0)";
  // Doubled braces are fmt's escape for literal WGSL braces; the named arguments fill c, n and
  // load.
  return fmt::format(
      "fn _load{c}(pos: vec2<i32>, layer: i32) -> vec4<f32> {{\n"
      "  return {load};\n"
      "}}\n"
      "\n"
      "fn _textureLoad{c}(position: vec2<i32>) -> vec4<f32> {{\n"
      "  for (var i: u32 = 0u; i < {n}_tiles.tile_count; i = i + 1u) {{\n"
      "    let tile = {n}_tiles.tiles[i];\n"
      "    let origin = vec2<i32>(tile.origin_x, tile.origin_y);\n"
      "    let size = vec2<i32>(i32(tile.width), i32(tile.height));\n"
      "    if (all(position >= origin) && all(position < origin + size)) {{\n"
      "      let start = vec2<i32>(i32(tile.texture_start_x), i32(tile.texture_start_y));\n"
      "      return _load{c}(position - origin + start, i32(tile.layer));\n"
      "    }}\n"
      "  }}\n"
      "  return vec4<f32>(0.0, 0.0, 0.0, 0.0);\n"
      "}}\n"
      "\n"
      "fn sample{c}(position: vec2<f32>) -> vec4<f32> {{\n"
      "  let p = position - vec2<f32>(0.5, 0.5);\n"
      "  let i0 = vec2<i32>(floor(p));\n"
      "  let f = fract(p);\n"
      "  let top = mix(_textureLoad{c}(i0), _textureLoad{c}(i0 + vec2<i32>(1, 0)), f.x);\n"
      "  let bottom = mix(_textureLoad{c}(i0 + vec2<i32>(0, 1)), _textureLoad{c}(i0 + vec2<i32>(1, "
      "1)), f.x);\n"
      "  return mix(top, bottom, f.y);\n"
      "}}",
      fmt::arg("c", c), fmt::arg("n", n), fmt::arg("load", load));
}

std::optional<std::string> collect_extra_wgsl(std::span<const CustomShaderBinding> bindings) {
  std::optional<std::string> out;
  for (const CustomShaderBinding& binding : bindings) {
    if (!binding.extra_wgsl) continue;
    // The string is created only at the first binding that has extra WGSL, so the result stays
    // nullopt when none does.
    if (!out) out.emplace();
    *out += *binding.extra_wgsl + "\n";
  }
  return out;
}

}  // namespace zanbrel
