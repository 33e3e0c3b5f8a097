// Named inputs of WGSL snippets: numbers, vectors, matrices, colour arrays, ready-made buffers
// and textures, and whole compositions. Each input becomes one or two shader bindings with the
// declaration text the pass services place into their shader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/src/buffer.hpp"
#include "gpu/src/device.hpp"
#include "gpu/src/handle.hpp"
#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

class ImageRecipe;

// Colour arrays hold at most this many values; the WGSL struct has this many slots.
inline constexpr size_t kVector4fArrayCapacity = 64;

// One binding of a shader: the variable it introduces, its declaration without attributes and
// without the closing semicolon, module-scope functions it brings along, and what is bound.
struct CustomShaderBinding {
  std::string name;
  std::string declaration;
  std::optional<std::string> extra_wgsl;
  std::variant<TrackedBuffer, gpu::TextureView> resource;
};

class CustomTransformerShaderInputType {
 public:
  struct Int {
    int32_t value = 0;
  };
  struct Float {
    float value = 0.0f;
  };
  struct Vector2f {
    float x = 0.0f;
    float y = 0.0f;
  };
  struct Vector2i {
    std::array<int32_t, 2> value{};
  };
  struct Bounds2f {
    zanbrel::Bounds2f value;
  };
  struct Vector4f {
    std::array<float, 4> value{};
  };
  struct Matrix4x4 {
    SquareMatrix4 value;
  };
  struct Vector4fArray {
    std::vector<std::array<float, 4>> values;
  };
  // A buffer someone else filled; it hashes by `id`, never by content.
  struct Buffer {
    std::shared_ptr<const gpu::Buffer> buffer;
    UniqueId id;
    std::string wgsl_type;
  };
  enum class TextureDimension : uint8_t {
    D1 = 0,
    D2 = 1,
    D2Array = 2,
    Cube = 3,
    CubeArray = 4,
    D3 = 5
  };
  struct Texture {
    UniqueId id;
    std::shared_ptr<const gpu::TextureView> view;
    TextureDimension dimension = TextureDimension::D2;
    // The bytes of the texture the view shows, told by its maker: a view does not know them.
    uint64_t held_bytes = 0;
  };
  // A composition rendered within the same render; it hashes as its recipe's content hash,
  // taken when the input is made.
  struct Image {
    std::shared_ptr<const ImageRecipe> recipe;
    uint64_t recipe_hash = 0;
  };

  // The kind index is hashed, so the order is fixed.
  using Variant = std::variant<Int, Float, Vector2f, Vector2i, Bounds2f, Vector4f, Matrix4x4,
                               Vector4fArray, Buffer, Texture, Image>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> CustomTransformerShaderInputType(T&& value)
      : variant_(std::forward<T>(value)) {}

  // An image input over a copy of `recipe`, hashed by its content hash.
  static CustomTransformerShaderInputType image(const ImageRecipe& recipe);
  // The colour converted into `target` as a Vector4f; the conversion's error unchanged.
  static Result<CustomTransformerShaderInputType> vector4f_for_profiled_color(
      const ColorRepresentation& target, const ProfiledColor& colour);

  const Variant& variant() const { return variant_; }
  size_t kind_index() const { return variant_.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

 private:
  Variant variant_;
};

// Renders an image input within the current render: the tiled texture, or nothing when the
// recipe yields none. Supplied by the render planner, which owns the render context.
using ImageInputRenderer =
    std::function<Result<std::optional<TiledTexture>>(const std::shared_ptr<const ImageRecipe>&)>;

class CustomTransformerShaderInput {
 public:
  // Names come from callers' dictionary keys and are pasted into WGSL, so only plain
  // identifiers pass: ASCII letters, digits and '_', not starting with a digit or '_' (names
  // with a leading underscore are the generated code's), and no WGSL keyword. InvalidInput
  // otherwise.
  static Result<CustomTransformerShaderInput> create(std::string name,
                                                     CustomTransformerShaderInputType input_type);
  // An input of the engine's own generated code, whose names start with '_' so they never
  // meet a caller's; not checked.
  static CustomTransformerShaderInput generated(std::string name,
                                                CustomTransformerShaderInputType input_type) {
    return CustomTransformerShaderInput(std::move(name), std::move(input_type));
  }

  const std::string& name() const { return name_; }
  const CustomTransformerShaderInputType& input_type() const { return input_type_; }
  // Bytes the input keeps alive, for the result cache's byte budget: its name, a colour array's
  // values, a ready-made buffer, a texture input's texture as its maker told it, and an image's
  // textures as its recipe counted them.
  uint64_t held_bytes() const;

  // One binding, or two for an image (the texture and its "_tiles" uniform with the sampling
  // functions). Uniform buffers are made on `device` and registered in buffer accounting.
  // InternalUnexpected for a colour array over 64 values and for an image that renders to no
  // texture; the renderer's error unchanged.
  Result<std::vector<CustomShaderBinding>> to_binding(const gpu::Device& device,
                                                      const ImageInputRenderer& render_image) const;

  // Each input's name (bytes then 0xFF), kind index (8 bytes) and value; no count.
  static void hash_slice(std::span<const CustomTransformerShaderInput> inputs, Hasher& h);

 private:
  CustomTransformerShaderInput(std::string name, CustomTransformerShaderInputType input_type)
      : name_(std::move(name)), input_type_(std::move(input_type)) {}

  std::string name_;
  CustomTransformerShaderInputType input_type_;
};

// The inputs of one caller-written colour step, as the colour-transformer chain counts and
// hashes them.
class CustomTransformerShaderInputList final : public CustomPassInputs {
 public:
  explicit CustomTransformerShaderInputList(std::vector<CustomTransformerShaderInput> inputs)
      : inputs_(std::move(inputs)) {}

  const std::vector<CustomTransformerShaderInput>& inputs() const { return inputs_; }
  size_t count() const override { return inputs_.size(); }
  void hash(Hasher& h) const override { CustomTransformerShaderInput::hash_slice(inputs_, h); }
  uint64_t held_bytes() const override;
  bool has_vector4f_array() const override;

 private:
  std::vector<CustomTransformerShaderInput> inputs_;
};

// What the inputs keep alive together: each input's held bytes, summed up to UINT64_MAX.
uint64_t held_bytes(std::span<const CustomTransformerShaderInput> inputs);

// Whether `name` may be used as an input name (see create).
bool is_plain_wgsl_identifier(std::string_view name);

// The uniform bytes of the value kinds (Int to Vector4fArray), before padding; InternalUnexpected
// for a colour array over the capacity. Other kinds have no uniform of their own.
Result<std::vector<std::byte>> custom_input_uniform_bytes(
    const CustomTransformerShaderInputType& input);

// The text with its first character replaced by its full upper-case mapping.
std::string capitalize(std::string_view text);

// The sampling functions of an image input named `name` over a texture of `layers` layers.
std::string image_input_wgsl(std::string_view name, uint32_t layers);

// The bindings' extra WGSL, each followed by a line feed, in order; nothing when none has any.
std::optional<std::string> collect_extra_wgsl(std::span<const CustomShaderBinding> bindings);

}  // namespace zanbrel
