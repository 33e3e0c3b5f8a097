// Growing strokes: a drawing made sample by sample is a chain of path versions, each one a few
// points longer than the one before. Instead of cutting and stroking the whole path again, the
// pieces kept for an earlier version are brought up to date by redoing only the tail of its last
// polyline (the spline through the old last points bends once a point follows) and cutting the
// polylines added since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "illustration/src/path/line_segment.hpp"
#include "illustration/src/path/path.hpp"
#include "illustration/src/stroke/painter_vertex.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// What an extension changed, for whoever keeps vertices of the old pieces: the old vertices past
// the first (count - removed) are stale, and create_line_segment_vertices_from(pieces,
// start_polyline, start_piece, start_distance) yields the `added` vertices that follow them.
struct PiecesExtension {
  size_t start_polyline = 0;
  size_t start_piece = 0;
  // Distance along the start polyline to the start piece.
  float start_distance = -0.0f;
  uint64_t removed_vertices = 0;
  uint64_t added_vertices = 0;
};

// Brings `pieces`, cut at `scale` from `earlier`, up to `current`, a later version of the same
// drawing (reached through `previous` links). InternalUnexpected when `current` has fewer
// polylines than `earlier`, or fewer points in the polyline that was last in `earlier`.
Result<PiecesExtension> extend_pieces(std::vector<std::vector<LineSegment>>& pieces,
                                      const Path& earlier, const Path& current, float scale);

// The pieces and stroke vertices of one path version at one scale, kept on the CPU: the model
// of the painter's growable stroke buffer, whose first vertices stay while later ones are
// rewritten.
class StrokeCalculation {
 public:
  static StrokeCalculation from_scratch(const Path& path, float scale);

  // Moves this calculation, made for `earlier`, to `current` (see extend_pieces).
  Result<PiecesExtension> extend(const Path& earlier, const Path& current);

  const std::vector<std::vector<LineSegment>>& pieces() const { return pieces_; }
  const std::vector<PainterVertex>& vertices() const { return vertices_; }
  float scale() const { return scale_; }

 private:
  std::vector<std::vector<LineSegment>> pieces_;
  std::vector<PainterVertex> vertices_;
  float scale_ = 1.0f;
};

}  // namespace zanbrel
