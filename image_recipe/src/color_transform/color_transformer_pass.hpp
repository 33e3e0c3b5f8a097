// One per-pixel colour step of a colour-transformer operation, and what the CPU does with lists of
// them: hashing, merging neighbours before a shader is built, and evaluating one colour.
// The GPU side (the generated shader, running the pass) lives in color_transformer_shader.hpp;
// this file only produces the WGSL body text each step contributes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "color/src/rgba.hpp"
#include "curve/src/curve_type.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// The named inputs of a caller-written colour step. Their kinds and GPU bindings belong to the
// custom-shader input code; a colour step only needs to count and hash them. Held immutable and
// shared, so copying a step shares them without any observable difference from a deep copy.
class CustomPassInputs {
 public:
  virtual ~CustomPassInputs() = default;
  virtual size_t count() const = 0;
  // The list's own hash, fed after the count the step writes itself.
  virtual void hash(Hasher& h) const = 0;
  // Whether an input is an array of vec4 values, whose struct the shader must then declare.
  virtual bool has_vector4f_array() const = 0;
  // Bytes the inputs keep alive (images' textures, buffers), for the result cache's byte budget.
  virtual uint64_t held_bytes() const { return 0; }
};

class ColorTransformerPass {
 public:
  // Caller WGSL: a function body taking "input: vec4<f32>" and returning vec4<f32>, module-scope
  // helpers (possibly empty), and the inputs the body reads.
  struct Custom {
    std::string function_body;
    std::string helpers;
    std::shared_ptr<const CustomPassInputs> inputs;  // null: no inputs

    size_t input_count() const { return inputs ? inputs->count() : 0; }
    // The texts and what the inputs keep alive.
    uint64_t held_bytes() const;
  };
  // out_i = sum_j matrix(i, j) * in_j over all four channels; alpha takes part.
  struct LinearTransform {
    SquareMatrix4 matrix;
  };
  struct ColorInvert {};
  // One tone curve per channel, evaluated as given (forward) or inverted.
  struct RGBCurve {
    CurveType red;
    CurveType green;
    CurveType blue;
    CurveType alpha;
    bool forward = true;
  };
  // Added to r, g, b and a.
  struct ColorAdd {
    std::array<float, 4> offset{};
  };
  struct PremultiplyAlpha {};
  struct UnpremultiplyAlpha {};
  struct CubeRootSigned {};
  struct Cubed {};

  // The variant index is written into hashes, so the order is fixed.
  using Variant = std::variant<Custom, LinearTransform, ColorInvert, RGBCurve, ColorAdd,
                               PremultiplyAlpha, UnpremultiplyAlpha, CubeRootSigned, Cubed>;
  enum class Kind : size_t {
    Custom = 0,
    LinearTransform = 1,
    ColorInvert = 2,
    RGBCurve = 3,
    ColorAdd = 4,
    PremultiplyAlpha = 5,
    UnpremultiplyAlpha = 6,
    CubeRootSigned = 7,
    Cubed = 8,
  };

  template <class T>
  requires std::is_constructible_v<Variant, T&&> ColorTransformerPass(T&& step)
      : variant_(std::forward<T>(step)) {}

  Kind kind() const { return static_cast<Kind>(variant_.index()); }
  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  // Fixed text naming the step in GPU profiling ("RGBCurveForward" / "RGBCurveInverse" by flag).
  std::string_view label() const;

  // The WGSL statements of "_bc_color_transform_fn_pass_{pass_number}"; pass numbers start at 1.
  std::string function_body(uint32_t pass_number) const;

  // How many custom shader inputs the step adds to the generated shader; counted against the
  // device's limit of uniform buffers per stage before steps are fused into one shader.
  size_t shader_input_count() const;

  // Bytes the step keeps alive, for the result cache's byte budget: a caller's texts and inputs,
  // a sampled curve's samples.
  uint64_t held_bytes() const;

  // A copy; curves copy their samples, caller inputs are shared (they are immutable).
  ColorTransformerPass clone() const { return *this; }

  // The step applied to one colour in f32. Custom steps fail with OpDoesNotSupportCPUEvaluation;
  // RGB curves with CurveNotMonotonic / CurveNotInvertible from the first channel (red, green,
  // blue, alpha) whose curve cannot run in the step's direction.
  Result<RGBA> cpu_evaluate(const RGBA& color) const;

  // Every step in order: variant index, then its data. The caller writes the list length first.
  static void hash_slice(std::span<const ColorTransformerPass> passes, Hasher& h);

  // Merges neighbours until nothing changes: two linear transforms into their product, two adds
  // into their sum, two inverts into nothing. Applying the result equals applying the input.
  static std::vector<ColorTransformerPass> fuse(std::vector<ColorTransformerPass> passes);

 private:
  Variant variant_;
};

// The list applied to one colour, steps in order; the first failing step's error.
Result<RGBA> cpu_evaluate_passes(std::span<const ColorTransformerPass> passes, RGBA color);

// A deep copy of a list.
std::vector<ColorTransformerPass> to_vec(std::span<const ColorTransformerPass> passes);

}  // namespace zanbrel
