/*
 * Installs the image-family runs by calling each family's registration in turn.
 */
#include "image_recipe/src/nodes/image_node_runs.hpp"

namespace zanbrel {

void register_image_node_runs() {
  register_tone_node_runs();
  register_image_source_node_runs();
}

}  // namespace zanbrel
