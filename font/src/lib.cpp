#include "font/src/lib.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "font/src/parsed_font.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

uint32_t read_be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// One sfnt font with its whole table directory inside the bytes. A collection ("ttcf") holds
// several fonts behind another header and is refused here.
bool is_single_sfnt(const std::vector<uint8_t>& b) {
  if (b.size() < 12) return false;
  const uint32_t tag = read_be32(b, 0);
  const bool known =
      tag == 0x00010000u || tag == HB_TAG('O', 'T', 'T', 'O') || tag == HB_TAG('t', 'r', 'u', 'e');
  if (!known) return false;
  const size_t tables = (size_t{b[4]} << 8) | b[5];
  return 12 + 16 * tables <= b.size();
}

}  // namespace

Result<Font> Font::create(std::vector<uint8_t> bytes) {
  // The font library measures blobs in 32 bits; sfnt offsets cannot reach past that anyway.
  if (!is_single_sfnt(bytes) || bytes.size() > UINT32_MAX) return fail(errors::FontParsingFailed{});
  auto parsed = std::make_shared<Parsed>();
  parsed->bytes = std::move(bytes);
  parsed->blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(parsed->bytes.data()),
                                        static_cast<unsigned>(parsed->bytes.size()),
                                        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!parsed->blob) return fail(errors::FontParsingFailed{});
  parsed->face = hb_face_create(parsed->blob, 0);
  // The library opens anything as a face; one without glyphs (no readable 'maxp') is not a font.
  if (hb_face_get_glyph_count(parsed->face) == 0) return fail(errors::FontParsingFailed{});
  hb_face_make_immutable(parsed->face);
  // A new font's scale is units-per-em, so every answer below is in design units.
  parsed->font = hb_font_create(parsed->face);
  hb_font_make_immutable(parsed->font);
  return Font(std::move(parsed), UniqueId::create());
}

uint32_t Font::glyph_count() const { return hb_face_get_glyph_count(parsed_->face); }
uint32_t Font::units_per_em() const { return hb_face_get_upem(parsed_->face); }
const std::vector<uint8_t>& Font::bytes() const { return parsed_->bytes; }

LineMetrics Font::line_metrics() const {
  hb_font_extents_t extents{};
  hb_font_get_h_extents(parsed_->font, &extents);
  const float upem = static_cast<float>(units_per_em());
  return {static_cast<float>(extents.ascender) / upem,
          -static_cast<float>(extents.descender) / upem,
          static_cast<float>(extents.line_gap) / upem};
}

namespace {

PathBuilder& pen(void* data) { return *static_cast<PathBuilder*>(data); }

hb_draw_funcs_t* path_builder_funcs() {
  static hb_draw_funcs_t* const funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          pen(d).move_to(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          pen(d).line_to(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y,
           void*) { pen(d).quad_to(cx, cy, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx0, float cy0, float cx1, float cy1,
           float x, float y, void*) { pen(d).curve_to(cx0, cy0, cx1, cy1, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { pen(d).close(); }, nullptr,
        nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

Result<Path> Font::path(uint32_t glyph_id, float size) const {
  if (glyph_id >= glyph_count()) return fail(errors::FontGlyphNotFound{glyph_id});
  hb_font_extents_t extents{};
  hb_font_get_h_extents(parsed_->font, &extents);
  PathBuilder builder(size / static_cast<float>(units_per_em()),
                      static_cast<float>(extents.ascender));
  hb_font_get_glyph_shape(parsed_->font, glyph_id, path_builder_funcs(), &builder);
  return std::move(builder).finish();
}

void PathBuilder::apply(Result<Path> next) {
  if (error_) return;
  if (next) {
    path_ = std::move(*next);
  } else {
    error_.emplace(std::move(next).error());
  }
}

void PathBuilder::move_to(float x, float y) {
  if (error_) return;
  last_ = map(x, y);
  path_ = path_.move_to(PathPoint::at(last_));
}

void PathBuilder::line_to(float x, float y) {
  last_ = map(x, y);
  apply(path_.line_to(PathPoint::at(last_)));
}

void PathBuilder::quad_to(float cx0, float cy0, float x, float y) {
  last_ = map(x, y);
  apply(path_.quadratic_bezier_to(map(cx0, cy0), PathPoint::at(last_)));
}

namespace {

Point2f lerp(Point2f a, Point2f b, float t) {
  return Point2f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

}  // namespace

void PathBuilder::curve_to(float cx0, float cy0, float cx1, float cy1, float x, float y) {
  const Point2f p0 = last_;
  const Point2f p1 = map(cx0, cy0);
  const Point2f p2 = map(cx1, cy1);
  const Point2f p3 = map(x, y);
  // One quadratic with control (3 (p1 + p2) - (p0 + p3)) / 4 is within sqrt(3) / 36 × |d| of
  // the cubic, d = p3 - 3 p2 + 3 p1 - p0; cutting the cubic into n equal parameter pieces
  // divides that by n³.
  const float dx = p3.x - 3.0f * p2.x + 3.0f * p1.x - p0.x;
  const float dy = p3.y - 3.0f * p2.y + 3.0f * p1.y - p0.y;
  const double error = std::sqrt(3.0) / 36.0 * std::hypot(double{dx}, double{dy});
  double pieces = std::ceil(std::cbrt(error / double{kCubicTolerance}));
  // Beyond 64 pieces the outline is absurd (or not finite); keep the work bounded.
  if (!(pieces >= 1.0)) pieces = 1.0;
  const int n = static_cast<int>(std::min(pieces, 64.0));
  Point2f start = p0;
  for (int i = 1; i <= n; ++i) {
    // The piece of the cubic between parameters t0 and t1, by de Casteljau on the whole curve.
    const float t0 = static_cast<float>(i - 1) / static_cast<float>(n);
    const float t1 = static_cast<float>(i) / static_cast<float>(n);
    auto at = [&](float t) {
      const Point2f a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
      const Point2f ab = lerp(a, b, t), bc = lerp(b, c, t);
      return std::pair{lerp(ab, bc, t), Point2f(bc.x - ab.x, bc.y - ab.y)};
    };
    const auto [q0, d0] = at(t0);
    const auto [q3, d1] = at(t1);
    const Point2f end = i == n ? p3 : q3;
    // The piece's own inner controls, from the curve's derivative (3 (bc - ab)) at its ends.
    const float h = (t1 - t0);
    const Point2f c1(q0.x + d0.x * h, q0.y + d0.y * h);
    const Point2f c2(end.x - d1.x * h, end.y - d1.y * h);
    const Point2f control((3.0f * (c1.x + c2.x) - (start.x + end.x)) / 4.0f,
                          (3.0f * (c1.y + c2.y) - (start.y + end.y)) / 4.0f);
    apply(path_.quadratic_bezier_to(control, PathPoint::at(end)));
    start = end;
  }
  last_ = p3;
}

Result<Path> PathBuilder::finish() && {
  if (error_) return fail(errors::FontParsingFailed{});
  return std::move(path_);
}

}  // namespace zanbrel
