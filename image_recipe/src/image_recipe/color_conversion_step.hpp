// The steps a colour conversion appends to a composition, held as a list before they become
// recipe nodes: per-pixel colour steps, relabelling markers, ICC lookup tables and the decoding
// of ICC connection-space Lab. Keeping the plan as data lets planning be checked step by step
// and lets one colour be run through it on the CPU.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "color/src/rgba.hpp"
#include "curve/src/curve_type.hpp"
#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/shaders/color_lookup_table.hpp"
#include "kit/src/error.hpp"
#include "kit/src/id.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// A three-input lookup table, shared and immutable. Sample index (r * g + g') * g + b for grid
// indices r, g', b (red slowest). Inputs are normalised by the domain and clamped to [0, 1].
struct Clut {
  UniqueId id;
  // When set, the recipe is converted into this representation before the lookup.
  std::optional<ColorRepresentation> input_representation;
  uint32_t grid_size = 0;
  std::vector<ClutEntry> samples;
  std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
  std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};
};

// A four-input, three-output lookup table, shared and immutable. Sample index
// ((c * g + m) * g + y) * g + k, the first input slowest.
struct Clut4ChannelTo3Channel {
  UniqueId id;
  std::vector<ClutEntry> samples;
  size_t sample_count = 0;
  uint32_t grid_size = 0;
};

class ColorConversionStep {
 public:
  // A colour-transformer step: matrix, curves, cube root, cube, (un)premultiply.
  struct Color {
    ColorTransformerPass pass;
  };
  // Declares what the values now mean; no pixel work.
  struct Label {
    ColorRepresentation representation;
  };
  struct LookupTable {
    std::shared_ptr<const Clut> table;
  };
  struct LookupTable4To3 {
    std::shared_ptr<const Clut4ChannelTo3Channel> table;
  };
  // ICC connection-space Lab (L = c0 * 100, a = c1 * 255 - 128, b = c2 * 255 - 128) to XYZ
  // relative to the connection-space white; alpha unchanged.
  struct PcsLabToXyz {};

  using Variant = std::variant<Color, Label, LookupTable, LookupTable4To3, PcsLabToXyz>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> ColorConversionStep(T&& step)
      : variant_(std::forward<T>(step)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

 private:
  Variant variant_;
};

// The 4x4 form of a 3x3 colour matrix: (0, 0, 0, 1) as last row and column, so alpha passes.
SquareMatrix4 embed_color_matrix(const SquareMatrix3& m);

// A composition's colour conversion in the making: the representation its values are in now
// and the steps appended so far. Steps that change nothing are not appended, as the recipe
// builders would give a passthrough for them.
class ColorConversionChain {
 public:
  explicit ColorConversionChain(ColorRepresentation start) : representation_(std::move(start)) {}

  // The representation the last label declared, or the starting one.
  const ColorRepresentation& representation() const { return representation_; }
  const std::vector<ColorConversionStep>& steps() const { return steps_; }

  void matrix(const SquareMatrix3& m);
  // Three channel curves with the identity on alpha; nothing when all are the identity.
  void curves(const std::array<CurveType, 3>& rgb, bool forward);
  // Four curves, alpha included; nothing when all are the identity.
  void curves(const std::array<CurveType, 4>& rgba, bool forward);
  void cube_root();
  void cubed();
  void premultiply();
  void unpremultiply();
  void label(ColorRepresentation representation);
  void lookup_table(std::shared_ptr<const Clut> table);
  void lookup_table(std::shared_ptr<const Clut4ChannelTo3Channel> table);
  void pcs_lab_to_xyz();

  // One colour through every step in order. The lookup tables and the Lab decoding run only on
  // the GPU: OpDoesNotSupportCPUEvaluation, as for any recipe holding them.
  Result<RGBA> cpu_evaluate(RGBA color) const;

 private:
  void push(ColorConversionStep step);

  ColorRepresentation representation_;
  std::vector<ColorConversionStep> steps_;
};

}  // namespace zanbrel
