#include "image_recipe/src/shaders/position_changing_pass.hpp"

namespace zanbrel {

Result<TiledTexture> position_changing_pass(RenderContext&, const TiledTexture&, const Transform2&,
                                            const Bounds2f&, std::vector<AdditionalBindGroup>,
                                            TextureFormat, const ShaderSourceParams&) {
  return internal_error("the position-changing pass runner is not built yet");
}

}  // namespace zanbrel
