// Construction of input maps.
#include "kit/src/input_map.hpp"

namespace zanbrel {

InputMap InputMap::create() { return from_bindings({}); }

InputMap InputMap::from_bindings(InputBindings bindings) {
  return InputMap(std::make_shared<Guarded<InputBindings>>(std::move(bindings)));
}

}  // namespace zanbrel
