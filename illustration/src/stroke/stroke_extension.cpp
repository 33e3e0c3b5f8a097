/*
 * Keeps stroke pieces and their vertices in step with a path that grows between versions.
 * extend_pieces drops the tail pieces of the old last polyline from a resume segment on and cuts
 * them again from the grown polyline. It then cuts whole any polylines added since, and reports
 * how many old vertices went stale, how many follow, and where vertex generation restarts.
 * StrokeCalculation holds pieces, vertices and scale: from_scratch builds both, while extend
 * truncates its vertex list by the removed count and appends from the reported start, so vertices
 * before the restart point are never rewritten.
 */
#include "illustration/src/stroke/stroke_extension.hpp"

#include <algorithm>

#include "illustration/src/stroke/stroke_geometry.hpp"

namespace zanbrel {
namespace {

// Segments of the old last polyline that are cut again: the spline through a segment depends
// on the points up to two beyond it, so the last few change shape once points follow.
constexpr size_t kRedoneSegments = 5;

// Each piece's count is fixed by its first and last flags alone, so this sum equals the number of
// vertices those pieces produced.
uint64_t vertex_count(std::span<const LineSegment> pieces) {
  uint64_t count = 0;
  for (const LineSegment& piece : pieces) count += stroke_vertex_count(piece);
  return count;
}

// Room for a growing stroke: as many vertices again, at least 256 and at most 32768, so that
// adding samples one by one moves the vertices only now and then.
size_t with_headroom(size_t count) { return count + std::clamp<size_t>(count, 256, 32768); }

}  // namespace

Result<PiecesExtension> extend_pieces(std::vector<std::vector<LineSegment>>& pieces,
                                      const Path& earlier, const Path& current, float scale) {
  const size_t n_old = earlier.polylines().size();
  const size_t n_new = current.polylines().size();
  // Versions only grow, so fewer polylines means the two paths are not an earlier and a later
  // version of one drawing.
  if (n_new < n_old) {
    return internal_error("assertion failed: current_polyline_count >= previous_polyline_count");
  }
  PiecesExtension out;
  if (n_old > 0) {
    const size_t j = n_old - 1;
    const size_t p = earlier.polylines()[j].points.size();
    const Polyline& grown = current.polylines()[j];
    if (grown.points.size() < p) {
      return internal_error("assertion failed: current_point_count >= previous_point_count");
    }
    // Gives every old polyline a list even when `pieces` held fewer, so that pieces[j] exists
    // below.
    if (pieces.size() < n_old) pieces.resize(n_old);
    // The old last polyline did not grow, so nothing in it changes: work starts at the first new
    // polyline, piece 0.
    if (grown.points.size() == p) {
      out.start_polyline = n_old;
    } else {
      out.start_polyline = j;
      std::vector<LineSegment>& list = pieces[j];
      size_t resume = 0;
      // The cut is p - 5, and resume backs off to the segment index of the last piece below the
      // cut. For example, p = 10 gives cut 5, and if the last piece below 5 belongs to segment 4,
      // resume is 4. With 5 points or fewer, resume stays 0 and the whole polyline is cut again.
      if (p > kRedoneSegments) {
        const size_t cut = p - kRedoneSegments;
        resume = cut;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
          if (it->segment_index.value_or(0) < cut) {
            resume = it->segment_index.value_or(0);
            break;
          }
        }
      }
      // A segment can span several pieces, so trailing pieces are dropped by their segment index
      // at or past `resume` rather than by position.
      size_t keep = list.size();
      while (keep > 0 && list[keep - 1].segment_index.value_or(0) >= resume) --keep;
      // Counted before the resize, from the pieces that are about to go.
      out.removed_vertices = vertex_count(std::span(list).subspan(keep));
      list.resize(keep);
      const size_t before = list.size();
      // Appends the grown polyline's pieces from segment `resume` on, after the kept ones.
      grown.rasterize_from(resume, scale, list);
      out.added_vertices += vertex_count(std::span(list).subspan(before));
      // Vertex generation restarts at the first piece that was cut again.
      out.start_piece = keep;
    }
  }
  // Polylines added since `earlier` are cut whole and appended after the old lists.
  for (size_t k = n_old; k < n_new; ++k) {
    pieces.push_back(current.polylines()[k].rasterize(scale));
    out.added_vertices += vertex_count(pieces.back());
  }
  if (out.start_polyline < pieces.size()) {
    const std::vector<LineSegment>& list = pieces[out.start_polyline];
    // Summed piece by piece in the same order in which write_segment accumulates distance, so
    // restarted vertices get the same distances a full rebuild would. An empty sum stays -0.0f,
    // the field's default.
    float distance = -0.0f;
    for (size_t k = 0; k < out.start_piece; ++k) distance += piece_length(list[k]);
    out.start_distance = distance;
  } else {
    // There is nothing to restart on, because start_polyline is past the last list.
    out.start_distance = 0.0f;
  }
  return out;
}

StrokeCalculation StrokeCalculation::from_scratch(const Path& path, float scale) {
  StrokeCalculation out;
  out.scale_ = scale;
  out.pieces_ = path.rasterize(scale);
  // The reserve includes headroom so that the first extensions can append without reallocating.
  out.vertices_.reserve(with_headroom(stroke_vertex_count_from(out.pieces_, 0, 0)));
  append_line_segment_vertices_from(out.pieces_, 0, 0, 0.0f, out.vertices_);
  return out;
}

Result<PiecesExtension> StrokeCalculation::extend(const Path& earlier, const Path& current) {
  const PiecesExtension change = ZB_TRY(extend_pieces(pieces_, earlier, current, scale_));
  // The stale vertices are the last removed_vertices of the buffer, so truncating leaves the
  // earlier ones untouched.
  const size_t kept = vertices_.size() - change.removed_vertices;
  vertices_.resize(kept);
  const size_t total = kept + change.added_vertices;
  // append_line_segment_vertices_from does not reserve, so the buffer grows here, and only when
  // the new total would not fit, then with fresh headroom.
  if (total > vertices_.capacity()) vertices_.reserve(with_headroom(total));
  append_line_segment_vertices_from(pieces_, change.start_polyline, change.start_piece,
                                    change.start_distance, vertices_);
  return change;
}

}  // namespace zanbrel
