// OkLab colours: lightness and the two opponent axes, with and without alpha.
#pragma once

#include "color/src/hash_floats.hpp"

namespace zanbrel {

struct OkLabA {
  float l{};
  float a{};
  float b{};
  float alpha{};

  // L, a, b, alpha as bit patterns.
  void hash(Hasher& h) const { hash_floats(h, {l, a, b, alpha}); }
  bool operator==(const OkLabA&) const = default;
};

// The sample type of the OkLab histogram.
struct OkLabColor {
  float l{};
  float a{};
  float b{};

  void hash(Hasher& h) const { hash_floats(h, {l, a, b}); }
  bool operator==(const OkLabColor&) const = default;
};

}  // namespace zanbrel
