/*
 * Both calls take the state's lock; `ticks` also goes through `write`, only reading the counter.
 */
#include "image_recipe/src/image_recipe/painter_buffer_manager.hpp"

namespace zanbrel {

Result<void> PainterBufferManager::tick() {
  return state_.write([](State& state) { ++state.tick; });
}

Result<uint64_t> PainterBufferManager::ticks() const {
  return state_.write([](State& state) { return state.tick; });
}

}  // namespace zanbrel
