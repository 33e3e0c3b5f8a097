// The runs of the image-family node kinds, which live beside the image engine because the graph
// module must not depend on it. The Python module calls register_image_node_runs once at
// start-up, after the graph's own runs; until then these kinds fail as "not built yet".
#pragma once

namespace zanbrel {

// Installs every image-family run built so far: the tone adjustments and the image sources
// (ImageFromBytes, CompositionFromImage, CompositionRenderToImage). Calling it again only
// re-installs the same runs.
void register_image_node_runs();

// The families, for callers (tests) that want one of them only.
void register_tone_node_runs();
void register_image_source_node_runs();

}  // namespace zanbrel
