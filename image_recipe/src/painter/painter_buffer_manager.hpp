// The context-wide cache of the painter's GPU buffers. Rectangles and ellipses are kept by
// content, instance lists by the bits of their matrices, and paths by identity and scale; a new
// version of a path that only appends to an earlier one takes over the earlier version's
// calculation and redoes just the tail of its stroke. Every render context counts one tick when
// it is dropped; whatever was not used for more than 5000 ticks is evicted with one line on
// standard output.
//
// Cached strokes stay consistent for every render that draws them: a stroke buffer still held by
// a render that has not finished (or by an older path version's drawing) is never written in
// place; a new buffer is made instead, and the vertices kept from the old one are copied in a
// submission of their own, so a render that fails before it submits cannot leave a grown buffer
// without its first vertices.
//
// Threading: one mutex, held for the whole of each call, buffer creation included; the
// buffer-accounting lock is only ever taken under it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>

#include "illustration/src/illustration.hpp"
#include "image_recipe/src/painter/render_style.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

class RenderContext;

// A buffer shared between the cache and the renders drawing from it; the cache tells from the
// count of holders whether a render still uses it.
using SharedTrackedBuffer = std::shared_ptr<const TrackedBuffer>;

// Vertex records and how many of them the buffer holds (a stroke buffer may have room for more).
struct CountedVertexBuffer {
  SharedTrackedBuffer buffer;
  uint64_t count = 0;
};

// Rectangles and paths: fill triangles and stroke geometry, drawn with "painter.wgsl".
struct PainterVertexForm {
  SharedTrackedBuffer instance_buffer;
  std::optional<CountedVertexBuffer> fill;
  std::optional<CountedVertexBuffer> stroke;
  uint64_t instance_count = 0;
};

// Ellipses: one quad and the ellipse's uniform, drawn exactly by "painter/elliptical.wgsl".
struct PainterEllipticalForm {
  SharedTrackedBuffer vertex_buffer;
  SharedTrackedBuffer elliptical_information_buffer;
  SharedTrackedBuffer instance_buffer;
  uint64_t instance_count = 0;
};

using PainterBuffers = std::variant<PainterVertexForm, PainterEllipticalForm>;

// How much the manager holds, for tests and diagnostics.
struct PainterBufferManagerSizes {
  size_t instance_buffers = 0;
  size_t rectangle_buffers = 0;
  size_t ellipse_buffers = 0;
  // Path versions with an entry, and the calculations in all of them.
  size_t paths = 0;
  size_t calculations = 0;
};

class PainterBufferManager {
 public:
  PainterBufferManager();
  ~PainterBufferManager();

  // Counts one render and evicts what was last used more than 5000 ticks ago, printing a line
  // for each. LockFailed when the lock is poisoned.
  Result<void> tick();
  // Renders counted so far.
  Result<uint64_t> ticks() const;

  // The buffers of one painted shape, from the cache or made now. `object_transform` maps the
  // painter's coordinates to the output and only chooses the tessellation scale. Queue writes
  // go out at once; copies of kept stroke vertices are submitted on their own. LockFailed when
  // the lock is poisoned; GPU failures as errors.
  Result<PainterBuffers> buffers(RenderContext& render, const Illustration& illustration,
                                 const RenderStyle& style, std::span<const Transform2> instances,
                                 const Transform2& object_transform);

  Result<PainterBufferManagerSizes> sizes() const;

  void poison_for_testing();

 private:
  struct State;
  std::unique_ptr<Guarded<State, std::mutex>> state_;
};

// max(1, the largest scale component of object x instance over the instances); NaN ignored.
float painter_tessellation_scale(const Transform2& object_transform,
                                 std::span<const Transform2> instances);

// XXH3-64 of the instances' matrices, nine f32 bit patterns each, row by row.
uint64_t painter_instance_key(std::span<const Transform2> instances);

}  // namespace zanbrel
