// The buffer caches, the path calculations with their incremental extension, and eviction.
#include "image_recipe/src/painter/painter_buffer_manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "illustration/src/path/tessellation.hpp"
#include "illustration/src/stroke/stroke_extension.hpp"
#include "illustration/src/stroke/stroke_geometry.hpp"
#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {
namespace {

// Stride of one vertex in the GPU buffers; every offset and size below is a vertex count times
// this.
constexpr uint64_t kVertexBytes = sizeof(PainterVertex);
// Entries unused for more than this many ticks are evicted by tick(). An entry used at tick 10
// survives through tick 5010 and is dropped at 5011, where its age is 5001.
constexpr uint64_t kMaxAge = 5000;
// How many earlier versions of a path are searched for a calculation that can be extended, before
// the path is rasterized anew.
constexpr size_t kEarlierVersionsLooked = 200;

// A cached value with the tick it was last handed out at, which tick() compares against the
// current tick.
template <class V>
struct WithTick {
  V value;
  uint64_t last_used_tick = 0;
};

// Keyed by the rectangle and by which of fill and brush were requested, so either buffer may be
// absent.
struct RectangleBuffers {
  std::optional<CountedVertexBuffer> fill;
  std::optional<CountedVertexBuffer> stroke;
};

// Neither buffer depends on the style, so ellipses are keyed by the shape alone.
struct EllipseBuffers {
  SharedTrackedBuffer vertex_buffer;
  SharedTrackedBuffer elliptical_information_buffer;
};

// What one path version keeps at one scale: its pieces, so it can be extended, and its buffers.
struct Calculation {
  // The rasterized polylines at `scale`; extend_pieces edits them in place when a later version of
  // the path arrives.
  std::vector<std::vector<LineSegment>> line_segments;
  uint64_t last_used_tick = 0;
  // Made only when a style first asks for it; extend drops it when the style no longer does.
  std::optional<CountedVertexBuffer> fill;
  std::optional<CountedVertexBuffer> stroke;
  // The scale the pieces were rasterized at, which select chooses by.
  float scale = 1.0f;
};

// Clamps to zero, so an entry stamped at or after `now` has age 0.
uint64_t age(uint64_t now, uint64_t last_used) { return now > last_used ? now - last_used : 0; }

// Cached buffers are shared pointers, so a render can keep drawing from one after the cache drops
// or replaces it.
SharedTrackedBuffer share(TrackedBuffer buffer) {
  return std::make_shared<const TrackedBuffer>(std::move(buffer));
}

// A buffer still drawn by some render (or kept by another holder) besides the cache.
bool in_use(const SharedTrackedBuffer& buffer) { return buffer.use_count() > 1; }

Result<SharedTrackedBuffer> buffer_with_contents(const gpu::Device& device, std::string_view label,
                                                 gpu::BufferUsageFlags usage,
                                                 std::span<const std::byte> bytes) {
  // A device error becomes this function's failure; nothing is cached on that path.
  auto buffer = device.create_buffer_init(label, usage, bytes);
  if (!buffer) return fail(buffer.error());
  return share(TrackedBuffer(std::move(*buffer), label, __FILE__, __LINE__));
}

// Left uninitialised; only the first `count` vertices are ever written. copy_src lets it be copied
// into a larger buffer when it grows, and copy_dst lets vertices be written or copied in.
Result<SharedTrackedBuffer> empty_stroke_buffer(const gpu::Device& device, uint64_t capacity) {
  gpu::BufferDesc desc;
  desc.label = "Stroke Buffer";
  desc.size = capacity * kVertexBytes;
  desc.usage =
      gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst | gpu::buffer_usage::copy_src;
  auto buffer = device.create_buffer(desc);
  if (!buffer) return fail(buffer.error());
  return share(TrackedBuffer(std::move(*buffer), "Stroke Buffer", __FILE__, __LINE__));
}

Result<void> write_vertices(const gpu::Queue& queue, const TrackedBuffer& buffer, uint64_t first,
                            std::span<const PainterVertex> vertices) {
  if (vertices.empty()) return {};
  // The byte offset is the vertex offset times the stride, so new vertices land right after the
  // ones kept.
  auto written = queue.write_buffer(buffer.buffer(), first * kVertexBytes, std::as_bytes(vertices));
  if (!written) return fail(written.error());
  return {};
}

// Copies the first `count` vertices of `from` into `to` and submits the copy at once, so it
// does not depend on the render's encoder ever being submitted.
Result<void> copy_vertices_now(const Context& context, const TrackedBuffer& from,
                               const TrackedBuffer& to, uint64_t count) {
  // Nothing to copy, so no command buffer is submitted.
  if (count == 0) return {};
  gpu::CommandEncoder encoder = context.device().create_command_encoder("Stroke Buffer Copy");
  encoder.copy_buffer_to_buffer(from.buffer(), 0, to.buffer(), 0, count * kVertexBytes);
  auto commands = encoder.finish();
  if (!commands) return fail(commands.error());
  auto submitted = context.queue().submit(*commands);
  if (!submitted) return fail(submitted.error());
  return {};
}

// Spare room for later extensions: as many vertices again, but at least 256 and at most 32768. For
// example, 100 gives 356, 1000 gives 2000 and 100000 gives 132768.
uint64_t with_headroom(uint64_t count) { return count + std::clamp<uint64_t>(count, 256, 32768); }

Result<std::optional<CountedVertexBuffer>> make_fill_vertex_buffer(
    const Context& context, std::span<const PainterVertex> vertices) {
  // No vertices gives no buffer rather than an empty one; callers treat the empty optional as
  // nothing to draw.
  if (vertices.empty()) return std::optional<CountedVertexBuffer>();
  SharedTrackedBuffer buffer = ZB_TRY(buffer_with_contents(
      context.device(), "Rectangle Fill Buffer",
      gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst, std::as_bytes(vertices)));
  return std::optional<CountedVertexBuffer>(
      CountedVertexBuffer{std::move(buffer), vertices.size()});
}

Result<std::optional<CountedVertexBuffer>> make_fill_for_pieces(
    const Context& context, std::span<const std::vector<LineSegment>> pieces) {
  const std::vector<Triangle> triangles = tessellate_segments(pieces);
  return make_fill_vertex_buffer(context, fill_vertices_for_triangles(triangles));
}

Result<std::optional<CountedVertexBuffer>> make_stroke_vertex_buffer(
    const Context& context, std::span<const std::vector<LineSegment>> pieces, bool growable) {
  // The zero start polyline, piece and distance are the arguments extend passes as change.start_*;
  // here they start at the beginning.
  const std::vector<PainterVertex> vertices = create_line_segment_vertices_from(pieces, 0, 0, 0.0f);
  if (vertices.empty()) return std::optional<CountedVertexBuffer>();
  const uint64_t n = vertices.size();
  SharedTrackedBuffer buffer =
      ZB_TRY(empty_stroke_buffer(context.device(), growable ? with_headroom(n) : n));
  ZB_TRY_VOID(write_vertices(context.queue(), *buffer, 0, vertices));
  return std::optional<CountedVertexBuffer>(CountedVertexBuffer{std::move(buffer), n});
}

// The selection rule: the smallest scale not below `scale`, the first on ties.
std::optional<size_t> select(const std::vector<Calculation>& list, float scale) {
  // Example: with scales 1, 2, 2 and 4 and a request for 1.5, indices 1 and 2 qualify and index 1
  // wins as the first of the equal smallest. A request for 5 finds nothing.
  std::optional<size_t> best;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].scale < scale) continue;
    if (!best || list[i].scale < list[*best].scale) best = i;
  }
  return best;
}

// The buffers one path draw uses. Each is empty where the style lacks a fill or a brush.
struct FillAndStroke {
  std::optional<CountedVertexBuffer> fill;
  std::optional<CountedVertexBuffer> stroke;
};

}  // namespace

// All cached state, reached only through the guarded mutex, so one thread at a time touches it.
struct PainterBufferManager::State {
  std::unordered_map<uint64_t, WithTick<SharedTrackedBuffer>> instance_buffers;
  std::unordered_map<uint64_t, WithTick<RectangleBuffers>> rectangle_buffers;
  std::unordered_map<uint64_t, WithTick<EllipseBuffers>> ellipse_buffers;
  // Calculations per path id; one path holds several when it is drawn at different scales.
  std::unordered_map<u128, std::vector<Calculation>, U128Hash> calculations;
  // Advanced only by tick(); each lookup stamps the entries it returns with this value.
  uint64_t current_tick = 0;

  Result<FillAndStroke> path_buffers(const Context& context, const Path& path, float scale,
                                     bool has_brush, bool has_fill);
  Result<void> extend(const Context& context, Calculation& c, const Path& earlier,
                      const Path& current, bool has_brush, bool has_fill);
};

PainterBufferManager::PainterBufferManager()
    : state_(std::make_unique<Guarded<State, std::mutex>>()) {}
PainterBufferManager::~PainterBufferManager() = default;

void PainterBufferManager::poison_for_testing() { state_->poison(); }

// Takes the largest scale component of any instance composed with the object transform, never
// below 1, so tessellation gets finer only under magnification. For example, instances scaling by
// 0.5 and 3 under an identity object transform give 3.
float painter_tessellation_scale(const Transform2& object_transform,
                                 std::span<const Transform2> instances) {
  float scale = 1.0f;
  for (const Transform2& instance : instances) {
    const float s = (object_transform * instance).max_scale_component();
    if (s > scale) scale = s;  // NaN never compares greater
  }
  return scale;
}

// Hashes all nine matrix entries of each instance in order. Equal lists share one instance buffer;
// the same transforms in another order get another key.
uint64_t painter_instance_key(std::span<const Transform2> instances) {
  Hasher h;
  for (const Transform2& instance : instances) {
    for (size_t r = 0; r < 3; ++r) {
      for (size_t c = 0; c < 3; ++c) h.write_f32(instance.matrix(r, c));
    }
  }
  return h.digest64();
}

// Brings a calculation made for `earlier` up to `current`. The pieces are edited in place, stroke
// vertices are rebuilt only from the first changed piece on, and the fill is retessellated whole.
Result<void> PainterBufferManager::State::extend(const Context& context, Calculation& c,
                                                 const Path& earlier, const Path& current,
                                                 bool has_brush, bool has_fill) {
  const PiecesExtension change = ZB_TRY(extend_pieces(c.line_segments, earlier, current, c.scale));
  // A style without a brush drops the stroke, so no outdated vertices are kept.
  if (!has_brush) {
    c.stroke.reset();
  } else if (!c.stroke) {
    c.stroke = ZB_TRY(make_stroke_vertex_buffer(context, c.line_segments, true));
  } else {
    const std::vector<PainterVertex> added = create_line_segment_vertices_from(
        c.line_segments, change.start_polyline, change.start_piece, change.start_distance);
    // The vertices before the change stay; the added ones are written directly after them.
    const uint64_t kept = c.stroke->count - change.removed_vertices;
    const uint64_t total = kept + added.size();
    // A buffer another render still draws from keeps its vertices: the new ones go elsewhere.
    if (kVertexBytes * total > c.stroke->buffer->size() || in_use(c.stroke->buffer)) {
      // Only the kept vertices are copied across; with_headroom leaves room so most later
      // extensions fit in place.
      SharedTrackedBuffer grown =
          ZB_TRY(empty_stroke_buffer(context.device(), with_headroom(total)));
      ZB_TRY_VOID(copy_vertices_now(context, *c.stroke->buffer, *grown, kept));
      c.stroke->buffer = std::move(grown);
    }
    ZB_TRY_VOID(write_vertices(context.queue(), *c.stroke->buffer, kept, added));
    c.stroke->count = total;
  }
  if (!has_fill) {
    c.fill.reset();
  } else {
    // The fill is tessellated again from all pieces each time. Its old buffer is rewritten only
    // when it is large enough and no render still holds it.
    const std::vector<PainterVertex> vertices =
        fill_vertices_for_triangles(tessellate_segments(c.line_segments));
    if (c.fill && c.fill->buffer->size() >= kVertexBytes * vertices.size() &&
        !in_use(c.fill->buffer)) {
      ZB_TRY_VOID(write_vertices(context.queue(), *c.fill->buffer, 0, vertices));
      c.fill->count = vertices.size();
    } else {
      // A new buffer, or none if tessellation yields no triangles.
      c.fill = ZB_TRY(make_fill_vertex_buffer(context, vertices));
    }
  }
  return {};
}

Result<FillAndStroke> PainterBufferManager::State::path_buffers(const Context& context,
                                                                const Path& path, float scale,
                                                                bool has_brush, bool has_fill) {
  // operator[] creates an empty list for a new path, so select below simply finds nothing.
  std::vector<Calculation>& own = calculations[path.id()._internal];
  const auto wanted = [&](const Calculation& c) {
    return FillAndStroke{has_fill ? c.fill : std::nullopt, has_brush ? c.stroke : std::nullopt};
  };
  // First choice: this path's own calculation at a fine enough scale, adding any buffer the
  // current style needs and the calculation lacks.
  if (const auto found = select(own, scale)) {
    Calculation& c = own[*found];
    c.last_used_tick = current_tick;
    if (has_fill && !c.fill) c.fill = ZB_TRY(make_fill_for_pieces(context, c.line_segments));
    if (has_brush && !c.stroke) {
      c.stroke = ZB_TRY(make_stroke_vertex_buffer(context, c.line_segments, false));
    }
    return wanted(c);
  }
  // Second choice: a calculation of an earlier version. It is moved out of that version's list and
  // extended, so each calculation belongs to one version at a time.
  for (const Path* earlier : path.earlier_versions(kEarlierVersionsLooked)) {
    const auto entry = calculations.find(earlier->id()._internal);
    if (entry == calculations.end()) continue;
    const auto found = select(entry->second, scale);
    if (!found) continue;
    // Moved out and then erased. If extend fails, the local copy is destroyed and the earlier
    // version has lost it as well.
    Calculation c = std::move(entry->second[*found]);
    entry->second.erase(entry->second.begin() + static_cast<ptrdiff_t>(*found));
    ZB_TRY_VOID(extend(context, c, *earlier, path, has_brush, has_fill));
    c.last_used_tick = current_tick;
    // The look-up above may have rehashed the map; find the path's own list again.
    std::vector<Calculation>& list = calculations[path.id()._internal];
    list.push_back(std::move(c));
    return wanted(list.back());
  }
  // Last choice: rasterize this version at the requested scale. The stroke is growable because
  // later versions may extend it.
  Calculation c;
  c.line_segments = path.rasterize(scale);
  c.scale = scale;
  c.last_used_tick = current_tick;
  if (has_fill) c.fill = ZB_TRY(make_fill_for_pieces(context, c.line_segments));
  if (has_brush) c.stroke = ZB_TRY(make_stroke_vertex_buffer(context, c.line_segments, true));
  own.push_back(std::move(c));
  return wanted(own.back());
}

// Finds or builds the instance buffer first, then the shape's buffers by kind: rectangles and
// ellipses come from caches keyed by content, and paths go through path_buffers. All of it runs
// under the state lock.
Result<PainterBuffers> PainterBufferManager::buffers(RenderContext& render,
                                                     const Illustration& illustration,
                                                     const RenderStyle& style,
                                                     std::span<const Transform2> instances,
                                                     const Transform2& object_transform) {
  const Context& context = render.context();
  return state_->write([&](State& state) -> Result<PainterBuffers> {
    // Only the path branch uses the scale; rectangles and ellipses are cached independent of it.
    const float scale = painter_tessellation_scale(object_transform, instances);
    const uint64_t instance_key = painter_instance_key(instances);
    SharedTrackedBuffer instance_buffer;
    if (auto hit = state.instance_buffers.find(instance_key); hit != state.instance_buffers.end()) {
      hit->second.last_used_tick = state.current_tick;
      instance_buffer = hit->second.value;
    } else {
      // Each instance becomes 16 floats, a homogeneous 4x4 matrix in column-major order, matching
      // the reserve.
      std::vector<float> records;
      records.reserve(instances.size() * 16);
      for (const Transform2& instance : instances) {
        const auto columns = gpu_buffer::transform2_as_homogeneous_column_major(instance);
        records.insert(records.end(), columns.begin(), columns.end());
      }
      instance_buffer = ZB_TRY(
          buffer_with_contents(context.device(), "PainterBufferManager Instance Buffer",
                               gpu::buffer_usage::vertex, std::as_bytes(std::span(records))));
      // Stamped with the current tick, so a fresh entry is not evicted by the next tick.
      state.instance_buffers.emplace(
          instance_key, WithTick<SharedTrackedBuffer>{instance_buffer, state.current_tick});
    }
    const uint64_t instance_count = instances.size();
    const bool has_fill = style.fill().has_value();
    const bool has_brush = style.brush().has_value();

    if (const auto* rectangle = std::get_if<Rectangle>(&illustration.shape)) {
      Hasher h;
      rectangle->hash(h);
      // The fill and brush flags are part of the key, so one rectangle drawn with different styles
      // gets separate entries, each holding only what it needs.
      h.write_u8(has_fill ? 1 : 0);
      h.write_u8(has_brush ? 1 : 0);
      const uint64_t key = h.digest64();
      auto hit = state.rectangle_buffers.find(key);
      if (hit == state.rectangle_buffers.end()) {
        RectangleBuffers made;
        if (has_brush) {
          made.stroke = ZB_TRY(make_stroke_vertex_buffer(context, rectangle->rasterize(), false));
        }
        if (has_fill) {
          made.fill = ZB_TRY(make_fill_vertex_buffer(
              context, fill_vertices_for_triangles(rectangle->tessellate())));
        }
        // Stamped 0 here; the line below sets the current tick for hits and misses alike.
        hit = state.rectangle_buffers.emplace(key, WithTick<RectangleBuffers>{std::move(made), 0})
                  .first;
      }
      hit->second.last_used_tick = state.current_tick;
      return PainterBuffers(PainterVertexForm{instance_buffer, hit->second.value.fill,
                                              hit->second.value.stroke, instance_count});
    }
    if (const auto* ellipse = std::get_if<Ellipse>(&illustration.shape)) {
      Hasher h;
      ellipse->hash(h);
      const uint64_t key = h.digest64();
      auto hit = state.ellipse_buffers.find(key);
      if (hit == state.ellipse_buffers.end()) {
        const auto information = elliptical_information_bytes(*ellipse);
        SharedTrackedBuffer information_buffer = share(ZB_TRY(gpu_buffer::create_uniform_buffer(
            context.device(), "Ellipse Information Buffer", information)));
        const auto quad = ellipse_vertices(*ellipse);
        SharedTrackedBuffer vertex_buffer = ZB_TRY(
            buffer_with_contents(context.device(), "PainterBufferManager Ellipse Vertex Buffer",
                                 gpu::buffer_usage::vertex, std::as_bytes(std::span(quad))));
        hit = state.ellipse_buffers
                  .emplace(key,
                           WithTick<EllipseBuffers>{
                               {std::move(vertex_buffer), std::move(information_buffer)}, 0})
                  .first;
      }
      hit->second.last_used_tick = state.current_tick;
      return PainterBuffers(PainterEllipticalForm{hit->second.value.vertex_buffer,
                                                  hit->second.value.elliptical_information_buffer,
                                                  instance_buffer, instance_count});
    }
    // The remaining kind, paths, is the only one tessellated at the computed scale.
    const Path& path = std::get<Path>(illustration.shape);
    FillAndStroke made = ZB_TRY(state.path_buffers(context, path, scale, has_brush, has_fill));
    return PainterBuffers(PainterVertexForm{instance_buffer, std::move(made.fill),
                                            std::move(made.stroke), instance_count});
  });
}

// Advances the tick, then evicts every calculation and cached buffer unused for more than kMaxAge
// ticks, printing a line for each. Paths whose lists end up empty are removed from the map.
Result<void> PainterBufferManager::tick() {
  return state_->write([](State& state) {
    const uint64_t t = ++state.current_tick;
    for (auto entry = state.calculations.begin(); entry != state.calculations.end();) {
      std::vector<Calculation>& list = entry->second;
      std::erase_if(list, [&](const Calculation& c) {
        if (age(t, c.last_used_tick) <= kMaxAge) return false;
        const uint64_t vertices = (c.fill ? c.fill->count : 0) + (c.stroke ? c.stroke->count : 0);
        fmt::print(
            "[painter buffer manager] evicting calculation: path={} scale={:.4f} vertices={} "
            "last_used_tick={} at tick {}\n",
            UniqueId{entry->first}.debug(), c.scale, vertices, c.last_used_tick, t);
        return true;
      });
      // erase returns the next iterator; otherwise step past the kept entry.
      entry = list.empty() ? state.calculations.erase(entry) : std::next(entry);
    }
    // One eviction rule for the three keyed caches, whose entries all carry a last_used_tick.
    const auto evict = [t](auto& map, std::string_view name) {
      std::erase_if(map, [&](const auto& entry) {
        if (age(t, entry.second.last_used_tick) <= kMaxAge) return false;
        fmt::print("[painter buffer manager] evicting {}: key={} last_used_tick={} at tick {}\n",
                   name, entry.first, entry.second.last_used_tick, t);
        return true;
      });
    };
    evict(state.instance_buffers, "instance buffer");
    evict(state.rectangle_buffers, "rectangle buffer");
    evict(state.ellipse_buffers, "ellipse buffer");
    // Flushes so the eviction lines appear promptly even when stdout is buffered.
    std::fflush(stdout);
  });
}

Result<uint64_t> PainterBufferManager::ticks() const {
  // Goes through the same write guard as the other methods but only reads.
  return state_->write([](State& state) { return state.current_tick; });
}

Result<PainterBufferManagerSizes> PainterBufferManager::sizes() const {
  return state_->write([](State& state) {
    // calculations.size() counts paths, while the calculations field, filled below, adds up the
    // entries across every path's list.
    PainterBufferManagerSizes sizes{state.instance_buffers.size(), state.rectangle_buffers.size(),
                                    state.ellipse_buffers.size(), state.calculations.size(), 0};
    for (const auto& [id, list] : state.calculations) sizes.calculations += list.size();
    return sizes;
  });
}

}  // namespace zanbrel
