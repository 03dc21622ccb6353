// Painting: brush and pen sources (solid, 8x8 hatches, pattern tiles),
// fills and strokes under the clip, and ROP2.
//
// R2_COPYPEN (and the solid forms of R2_BLACK, R2_WHITE, R2_NOTCOPYPEN)
// draws straight onto the surface with cairo. Every other ROP2 draws the
// shape as a mask over its bounds and combines pen and destination pixel by
// pixel, so only those operations pay for a mask.
//
// One-pixel pens are not stroked by cairo: GDI paints the pixels whose
// centres a Bresenham line visits and leaves out each line's last point, so
// the pixels are computed here and filled through a mask. Their dash patterns are
// fixed device pixels; the gaps of dashed CREATEPEN pens take the bk colour
// when the bk mode is OPAQUE.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Remainder in 0..m-1 for positive m. The % operator keeps the sign of a, so for a = -3 and m = 8
// it gives -3, which becomes 5. Pixels left of or above the brush origin depend on this.
int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// The cairo tile of a pattern brush (mono tiles in the colours given).
cairo_surface_t* PatternSurface(const Pattern& pattern, uint32_t textColor, uint32_t bkColor) {
  const Bitmap& bm = pattern.bitmap;
  // A colour tile never depends on the DC colours and is reused as it is. A mono tile is reused
  // only while both colours it was built with still match.
  if (pattern.surface && (!pattern.mono || (pattern.surfaceText == textColor && pattern.surfaceBk == bkColor)))
    return pattern.surface.get();
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(bm.width),
                                          static_cast<int>(bm.height)));
  // On failure the previously cached tile and its colours stay untouched, and SetPaintSource then
  // reports that there is nothing to draw.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  uint8_t* data = cairo_image_surface_get_data(s.get());
  int stride = cairo_image_surface_get_stride(s.get());
  uint32_t text = RgbOf(textColor), bk = RgbOf(bkColor);
  for (uint32_t y = 0; y < bm.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const size_t at = static_cast<size_t>(y) * bm.width;
    for (uint32_t x = 0; x < bm.width; ++x)
      row[x] = pattern.mono ? (bm.index[at + x] ? bk : text) : bm.rgb[at + x];
  }
  // The pixels were written behind cairo's back, so it must be told before the surface is used as
  // a source.
  cairo_surface_mark_dirty(s.get());
  // The pattern keeps the tile, so the pointer returned is borrowed and lasts only until a call
  // with other colours replaces it.
  pattern.surface = std::move(s);
  pattern.surfaceText = textColor;
  pattern.surfaceBk = bkColor;
  return pattern.surface.get();
}

// Repeats the tile over the plane with its top left pixel at origin. A pattern matrix maps device
// to tile coordinates, hence the negated offset: with origin.x = 3, device column 3 reads tile
// column 0. PaintAt computes the same phase by hand, so the two must change together.
PatternPtr TiledPattern(cairo_surface_t* tile, const PointL& origin) {
  PatternPtr pat(cairo_pattern_create_for_surface(tile));
  cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_REPEAT);
  // Nearest sampling copies tile pixels exactly instead of blending neighbours.
  cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, -static_cast<double>(origin.x), -static_cast<double>(origin.y));
  cairo_pattern_set_matrix(pat.get(), &m);
  return pat;
}

// Device bounds of a drawing, padded; empty when nothing can show.
IRect PaddedBounds(double x0, double y0, double x1, double y1, double pad) {
  auto lo = [](double v) { return static_cast<int32_t>(ClampCoord(std::floor(v))); };
  auto hi = [](double v) { return static_cast<int32_t>(ClampCoord(std::ceil(v))); };
  // The extra 1 makes the right and bottom edges exclusive with room to spare: x1 = 10.2 with pad
  // 1 gives ceil(11.2) + 1 = 13.
  return IRect{lo(x0 - pad), lo(y0 - pad), hi(x1 + pad) + 1, hi(y1 + pad) + 1};
}

using DrawFn = std::function<void(cairo_t*)>;

// Draws a shape with paint and ROP2 (see the file comment). bounds holds
// every pixel the shape may touch.
void Composite(Player& p, const Paint& paint, int rop2, const IRect& bounds, const DrawFn& draw) {
  // Needed only on the mask path. On the direct path SetPaintSource reads the bk mode itself.
  const bool opaqueGaps = p.dc.bkMode == kBkOpaque;
  if (paint.kind == kPaintNone || rop2 == kR2Nop) return;
  // Work on a copy, because the cases below may replace the caller's paint with a plain colour.
  Paint solid = paint;
  // Black and white ignore the pen, so even a hatch or pattern can become a solid colour and take
  // the direct path. NOTCOPYPEN is folded in only for solid paint, 0x00FF00 becoming 0xFF00FF; a
  // hatch or pattern must be inverted pixel by pixel and goes through the mask.
  if (paint.kind == kPaintSolid || rop2 == kR2Black || rop2 == kR2White) {
    if (rop2 == kR2Black) solid = SolidPaint(0x000000), rop2 = kR2CopyPen;
    if (rop2 == kR2White) solid = SolidPaint(0xFFFFFF), rop2 = kR2CopyPen;
    if (rop2 == kR2NotCopyPen) solid.color = ~solid.color & 0xFFFFFFu, rop2 = kR2CopyPen;
  }
  IRect area = Intersect(bounds, SurfaceRect(p));
  if (area.Empty()) return;
  if (rop2 == kR2CopyPen) {
    // The clip must be in place before drawing, as this path leaves clipping to cairo. The mask
    // path below walks the clip rectangles instead.
    if (!PrepareClip(p)) return;
    cairo_t* cr = p.cr;
    cairo_save(cr);
    bool visible = SetPaintSource(p, cr, solid);  // hatch gaps follow the bk mode
    if (visible) draw(cr);
    // cairo_restore does not bring back the old path, so anything draw left behind is cleared here
    // and cannot leak into the next drawing.
    cairo_new_path(cr);
    cairo_restore(cr);
    return;
  }
  // Any other ROP2: the shape as a mask, then pen and destination per pixel.
  int w = area.x1 - area.x0, h = area.y1 - area.y0;
  // The mask covers only the visible part of the bounds, so its pixel (0, 0) is device pixel
  // (area.x0, area.y0).
  SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  {
    ContextPtr m(cairo_create(mask.get()));
    // Without antialiasing a pixel is either in the shape or out of it. A ROP2 has no meaning for
    // partial coverage, and the 128 test below relies on this.
    cairo_set_antialias(m.get(), CAIRO_ANTIALIAS_NONE);
    // Lets draw use the same device coordinates as on the real surface.
    cairo_translate(m.get(), -area.x0, -area.y0);
    cairo_set_source_rgba(m.get(), 0, 0, 0, 1);
    draw(m.get());
  }
  cairo_surface_flush(mask.get());
  const uint8_t* md = cairo_image_surface_get_data(mask.get());
  int ms = cairo_image_surface_get_stride(mask.get());
  // Pending cairo drawing must reach memory before the destination pixels are read and changed
  // directly.
  cairo_surface_flush(p.surface);
  ForEachClipRect(p, area, [&](const IRect& c) {
    for (int y = c.y0; y < c.y1; ++y) {
      // The row pointer is shifted back by area.x0 so that device x can index it directly.
      const uint8_t* mrow = md + static_cast<size_t>(y - area.y0) * ms - area.x0;
      uint32_t* row = PixelRow(p, y);
      for (int x = c.x0; x < c.x1; ++x) {
        if (mrow[x] < 128) continue;
        uint32_t pen;
        // PaintAt returns false in transparent hatch gaps, and the destination then stays as it
        // is. The & drops the top byte, which inverting operations set.
        if (PaintAt(p, solid, x, y, opaqueGaps, &pen)) row[x] = ApplyRop2(rop2, pen, row[x]) & 0xFFFFFFu;
      }
    }
  });
  cairo_surface_mark_dirty_rectangle(p.surface, area.x0, area.y0, w, h);
}

// ---- one-pixel lines -----------------------------------------------------------------

// Pixels of one-pixel lines, marked in a coverage mask over the part of the
// surface the lines can reach, so memory follows the surface and never the
// length of the lines (a polyline of thousands of long segments). The mask
// lives in a plane the player keeps zeroed: a stroke clears only the spans
// it marked, so many long strokes cost what they draw, not their boxes.
class PixelMask {
 public:
  PixelMask(const IRect& area, std::vector<uint8_t>* plane) : area_(area) {
    if (area_.Empty() || plane == nullptr) return;
    width_ = static_cast<size_t>(area_.x1 - area_.x0);
    const size_t rows = static_cast<size_t>(area_.y1 - area_.y0);
    try {
      if (plane->size() < width_ * rows) plane->resize(width_ * rows);  // new bytes are zero
      rowFirst_.assign(rows, area_.x1);
      rowEnd_.assign(rows, area_.x0);
      marks_ = plane->data();
    } catch (const std::bad_alloc&) {
      marks_ = nullptr;  // no memory for the mask: the lines are not drawn
    }
  }
  ~PixelMask() {
    if (!any_) return;
    for (int32_t y = used_.y0; y < used_.y1; ++y) {
      const size_t r = static_cast<size_t>(y - area_.y0);
      if (rowEnd_[r] > rowFirst_[r])
        memset(marks_ + r * width_ + static_cast<size_t>(rowFirst_[r] - area_.x0), 0,
               static_cast<size_t>(rowEnd_[r] - rowFirst_[r]));
    }
  }
  PixelMask(const PixelMask&) = delete;
  PixelMask& operator=(const PixelMask&) = delete;
  void Set(int32_t x, int32_t y) {
    if (marks_ == nullptr || x < area_.x0 || y < area_.y0 || x >= area_.x1 || y >= area_.y1) return;
    const size_t row = static_cast<size_t>(y - area_.y0);
    marks_[row * width_ + static_cast<size_t>(x - area_.x0)] = 1;
    rowFirst_[row] = std::min(rowFirst_[row], x);
    rowEnd_[row] = std::max(rowEnd_[row], x + 1);
    if (!any_) {
      used_ = IRect{x, y, x + 1, y + 1};
      any_ = true;
      return;
    }
    used_.x0 = std::min(used_.x0, x);
    used_.y0 = std::min(used_.y0, y);
    used_.x1 = std::max(used_.x1, x + 1);
    used_.y1 = std::max(used_.y1, y + 1);
  }
  // Paints the marked pixels.
  void Fill(Player& p, const Paint& paint, int rop2) {
    if (!any_) return;
    Composite(p, paint, rop2, used_, [&](cairo_t* c) {
      // Runs of marked pixels, filled a batch at a time so the path stays
      // small; the batches paint one colour, so their union is the same.
      cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
      int batch = 0;
      for (int32_t y = used_.y0; y < used_.y1; ++y) {
        const size_t r = static_cast<size_t>(y - area_.y0);
        const uint8_t* row = marks_ + r * width_ - area_.x0;
        for (int32_t x = rowFirst_[r]; x < rowEnd_[r];) {
          if (row[x] == 0) {
            ++x;
            continue;
          }
          int32_t end = x + 1;
          while (end < rowEnd_[r] && row[end] != 0) ++end;
          cairo_rectangle(c, x, y, end - x, 1);
          x = end;
          if (++batch == kBatch) {
            cairo_fill(c);
            batch = 0;
          }
        }
      }
      if (batch > 0) cairo_fill(c);
    });
  }

 private:
  static constexpr int kBatch = 4096;
  IRect area_;
  size_t width_ = 0;
  uint8_t* marks_ = nullptr;                // one byte per pixel of area_, in the plane
  std::vector<int32_t> rowFirst_, rowEnd_;  // marked extent of each row
  bool any_ = false;
  IRect used_;
};

// The pixels of 1-px lines with an on/off pattern (empty = solid): on
// pixels, and off pixels when the gaps are painted.
class PixelLines {
 public:
  PixelLines(Player& p, std::vector<int32_t> pattern, const IRect& area, bool keepGaps)
      : width_(p.width),
        height_(p.height),
        on_(area, &p.lineMarks[0]),
        off_(keepGaps ? area : IRect{}, &p.lineMarks[1]),
        keepGaps_(keepGaps) {
    for (int32_t v : pattern)
      if (v > 0) pattern_.push_back(v), total_ += v;
    if (total_ == 0) pattern_.clear();
  }

  // Pixels from a (included) to b (excluded), continuing the pattern.
  void Segment(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    int64_t dx = bx - ax, dy = by - ay;
    int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) return;
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    int64_t major0 = xMajor ? ax : ay, minor0 = xMajor ? ay : ax;
    int64_t dMinor = xMajor ? dy : dx;
    int64_t limit = xMajor ? width_ : height_;
    // Only steps whose major coordinate is on the surface can show.
    int64_t lo = 0, hi = n;
    if (step > 0) {
      lo = std::max<int64_t>(lo, -major0);
      hi = std::min<int64_t>(hi, limit - major0);
    } else {
      lo = std::max<int64_t>(lo, major0 - limit + 1);
      hi = std::min<int64_t>(hi, major0 + 1);
    }
    for (int64_t i = lo; i < hi; ++i) {
      int64_t major = major0 + step * i;
      // minor = minor0 + round(i * dMinor / n), halves rounded up
      int64_t num = 2 * i * dMinor + n;
      int64_t q = num >= 0 ? num / (2 * n) : -((-num + 2 * n - 1) / (2 * n));
      int64_t minor = minor0 + q;
      int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
      if (x < 0 || y < 0 || x >= width_ || y >= height_) continue;
      if (On(phase_ + i)) {
        on_.Set(static_cast<int32_t>(x), static_cast<int32_t>(y));
      } else if (keepGaps_) {
        off_.Set(static_cast<int32_t>(x), static_cast<int32_t>(y));
      }
    }
    phase_ += n;
  }

  PixelMask& on() { return on_; }
  PixelMask& off() { return off_; }

 private:
  bool On(int64_t position) const {
    if (pattern_.empty()) return true;
    int64_t at = Mod(position, total_);
    for (size_t k = 0; k < pattern_.size(); ++k) {
      if (at < pattern_[k]) return (k & 1) == 0;
      at -= pattern_[k];
    }
    return true;
  }

  int64_t width_, height_;
  std::vector<int64_t> pattern_;
  int64_t total_ = 0;
  int64_t phase_ = 0;
  PixelMask on_, off_;
  bool keepGaps_;
};

// On and off lengths for PixelLines, starting with an on entry. An empty result means a solid
// line.
std::vector<int32_t> CosmeticDashes(const Player& p, const Pen& pen) {
  switch (pen.style & kPsStyleMask) {
    case kPsDash: return {18, 6};
    case kPsDot: return {3, 3};
    case kPsDashDot: return {9, 6, 3, 6};
    case kPsDashDotDot: return {9, 3, 3, 3, 3, 3};
    case kPsAlternate: return {1, 1};
    case kPsUserStyle: {
      // Cosmetic entries are device pixels; geometric ones logical units.
      bool geometric = (pen.style & kPsTypeMask) == kPsGeometric;
      std::vector<int32_t> v;
      for (uint32_t e : pen.userStyle) {
        double len = geometric ? DeviceLengthX(p, e) : static_cast<double>(e > 65535 ? 65535 : e);
        // The cap at 65535 keeps the rounded value well inside int32_t.
        v.push_back(static_cast<int32_t>(std::lround(std::min(len, 65535.0))));
      }
      if (v.size() & 1) v.insert(v.end(), v.begin(), v.end());
      return v;
    }
    default: return {};
  }
}

void StrokePixelLines(Player& p, const Path& path, const Pen& pen) {
  Path flat;
  FlattenPath(path, flat);
  if (flat.pts.empty()) return;
  // The pixels the lines can reach: their points' box on the surface.
  double x0 = flat.pts[0].x, y0 = flat.pts[0].y, x1 = x0, y1 = y0;
  for (const auto& q : flat.pts) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  const IRect area = Intersect(PaddedBounds(x0, y0, x1, y1, 1), SurfaceRect(p));
  if (area.Empty()) return;
  // Gaps of dashed CREATEPEN pens take the background colour.
  const bool gaps = !pen.extended && p.dc.bkMode == kBkOpaque;
  PixelLines lines(p, CosmeticDashes(p, pen), area, gaps);
  size_t k = 0;
  int64_t sx = 0, sy = 0, cx = 0, cy = 0;
  bool have = false;
  auto pt = [&](size_t i, int64_t* x, int64_t* y) {
    *x = static_cast<int64_t>(RoundCoord(flat.pts[i].x));
    *y = static_cast<int64_t>(RoundCoord(flat.pts[i].y));
  };
  for (uint8_t op : flat.ops) {
    if (op == kSegMove) {
      pt(k++, &sx, &sy);
      cx = sx, cy = sy;
      have = true;
    } else if (op == kSegLine) {
      int64_t x, y;
      pt(k++, &x, &y);
      if (have) lines.Segment(cx, cy, x, y);
      cx = x, cy = y;
    } else if (op == kSegClose && have) {
      lines.Segment(cx, cy, sx, sy);
      cx = sx, cy = sy;
    }
  }
  lines.on().Fill(p, pen.paint, p.dc.rop2);
  if (gaps) lines.off().Fill(p, SolidPaint(p.dc.bkColor), p.dc.rop2);
}

}  // namespace

// Pen width in whole device pixels, never below 1. A result of 1 sends StrokeDevicePath to the
// computed pixel lines; anything wider can be stroked by cairo.
int PenDeviceWidth(Player& p, const Pen& pen) {
  if (pen.extended && (pen.style & kPsTypeMask) != kPsGeometric) return 1;  // cosmetic
  if (pen.width == 0) return 1;
  // A hair of slack: 4 logical units at scale 1 / 4 are 4 pixels, not 3.999...
  double w = std::floor(DeviceLengthX(p, pen.width) + 1e-6);
  // Widths round down, so 2.7 gives 2, and a pen thinner than a pixel still draws.
  return w < 1 ? 1 : static_cast<int>(w);
}

// Combines pen and destination bitwise. Inverting cases also set the top byte, which Composite
// masks off.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst) {
  switch (rop2) {
    case kR2Black: return 0;
    case kR2White: return 0xFFFFFF;
    case kR2CopyPen: return pen;
    case kR2Nop: return dst;
    case kR2Not: return ~dst;
    case kR2XorPen: return pen ^ dst;
    case kR2MaskPen: return pen & dst;
    case kR2MergePen: return pen | dst;
    default: break;
  }
  // rop2 - 1 is a truth table of four bits, where bit 2 * pen + dst holds the result for that pair
  // of input bits. Code 1 has only bit 0 set, so the result is ~pen & ~dst.
  unsigned code = static_cast<unsigned>(rop2 - 1) & 15u;
  uint32_t out = 0;
  for (unsigned pb = 0; pb < 2; ++pb)
    for (unsigned db = 0; db < 2; ++db)
      if ((code >> (2 * pb + db)) & 1u) out |= (pb ? pen : ~pen) & (db ? dst : ~dst);
  return out;
}

// Combines pattern, source and destination bitwise. The listed cases are shortcuts that give the
// same result as the general loop below. The top byte is not masked here.
uint32_t ApplyRop3(uint8_t index, uint32_t pat, uint32_t src, uint32_t dst) {
  switch (index) {
    case 0xCC: return src;
    case 0xEE: return src | dst;
    case 0x88: return src & dst;
    case 0x66: return src ^ dst;
    case 0x44: return src & ~dst;
    case 0x33: return ~src;
    case 0x11: return ~(src | dst);
    case 0xC0: return pat & src;
    case 0xBB: return ~src | dst;
    case 0xF0: return pat;
    case 0x5A: return pat ^ dst;
    case 0x55: return ~dst;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xAA: return dst;
    case 0xB8: return (src & dst) | (~src & pat);
    case 0xE2: return (src & pat) | (~src & dst);
    default: break;
  }
  // Bit 4 * pat + 2 * src + dst of index is the result for those three input bits. Index 0x22 has
  // bits 1 and 5 set, both with src 0 and dst 1, so the two terms add up to ~src & dst.
  uint32_t out = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((index >> i) & 1u)) continue;
    out |= ((i & 4) ? pat : ~pat) & ((i & 2) ? src : ~src) & ((i & 1) ? dst : ~dst);
  }
  return out;
}

bool PaintAt(const Player& p, const Paint& paint, int x, int y, bool opaqueGaps, uint32_t* rgb) {
  const PointL& o = p.dc.brushOrg;
  switch (paint.kind) {
    case kPaintSolid:
      *rgb = RgbOf(paint.color);
      return true;
    case kPaintHatch: {
      int64_t cx = Mod(int64_t{x} - o.x, 8), cy = Mod(int64_t{y} - o.y, 8);
      if (kHatchCells[paint.hatch][cy] & (0x80u >> cx)) {
        *rgb = RgbOf(paint.color);
        return true;
      }
      if (!opaqueGaps) return false;
      *rgb = RgbOf(p.dc.bkColor);
      return true;
    }
    case kPaintPattern: {
      const Pattern& pat = *paint.pattern;
      const Bitmap& bm = pat.bitmap;
      if (bm.width == 0 || bm.height == 0) return false;
      size_t px = static_cast<size_t>(Mod(int64_t{x} - o.x, bm.width));
      size_t py = static_cast<size_t>(Mod(int64_t{y} - o.y, bm.height));
      size_t at = py * bm.width + px;
      if (pat.mono)
        *rgb = RgbOf(bm.index[at] ? p.dc.bkColor : p.dc.textColor);
      else
        *rgb = bm.rgb[at];
      return true;
    }
    default:
      return false;
  }
}

bool SetPaintSource(Player& p, cairo_t* cr, const Paint& paint) {
  switch (paint.kind) {
    case kPaintSolid:
      SetCairoColor(cr, paint.color);
      return true;
    case kPaintHatch: {
      SurfacePtr tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
      if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) return false;
      uint8_t* data = cairo_image_surface_get_data(tile.get());
      int stride = cairo_image_surface_get_stride(tile.get());
      bool opaque = p.dc.bkMode == kBkOpaque;
      uint32_t fg = 0xFF000000u | RgbOf(paint.color), bg = opaque ? 0xFF000000u | RgbOf(p.dc.bkColor) : 0;
      for (int y = 0; y < 8; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) row[x] = (kHatchCells[paint.hatch][y] & (0x80u >> x)) ? fg : bg;
      }
      cairo_surface_mark_dirty(tile.get());
      PatternPtr pat = TiledPattern(tile.get(), p.dc.brushOrg);
      cairo_set_source(cr, pat.get());
      return true;
    }
    case kPaintPattern: {
      if (!paint.pattern) return false;
      cairo_surface_t* tile = PatternSurface(*paint.pattern, p.dc.textColor, p.dc.bkColor);
      if (!tile) return false;
      PatternPtr pat = TiledPattern(tile, p.dc.brushOrg);
      cairo_set_source(cr, pat.get());
      return true;
    }
    default:
      return false;
  }
}

// Fills a device-space path, or strokes it when it was widened, in which case fillRule plays no
// part.
void FillDevicePath(Player& p, const Path& path, int fillRule, const Paint& paint, int rop2) {
  double x0, y0, x1, y1;
  if (!PathBounds(path, &x0, &y0, &x1, &y1)) return;
  if (path.widened) {
    // The outline of a widened path is the stroke of its figures.
    const StrokeStyle& s = path.stroke;
    // A miter can reach half the width times the miter limit from the corner, and the other joins
    // and caps stay within one width. Width 10 with limit 10 pads by 102, a round join by 22.
    double pad = s.width * (s.join == CAIRO_LINE_JOIN_MITER ? std::max(s.miterLimit, 2.0) : 2.0) + 2;
    Composite(p, paint, rop2, PaddedBounds(x0, y0, x1, y1, pad), [&](cairo_t* c) { StrokeWithStyle(c, path, s, {}); });
    return;
  }
  cairo_fill_rule_t rule = fillRule == kFillWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
  Composite(p, paint, rop2, PaddedBounds(x0, y0, x1, y1, 1), [&](cairo_t* c) {
    AddCairoPath(c, path, 0, 0);
    cairo_set_fill_rule(c, rule);
    cairo_fill(c);
  });
}

// Turns a pen into cairo stroke settings. It returns false, leaving style untouched, for null pens
// and for thin pens that are not geometric.
bool WidePenStyle(Player& p, const Pen& pen, StrokeStyle* style) {
  uint32_t kind = pen.style & kPsStyleMask;
  if (kind == kPsNull) return false;
  bool geometric = pen.extended && (pen.style & kPsTypeMask) == kPsGeometric;
  int w = PenDeviceWidth(p, pen);
  // One-pixel geometric pens pass, which matters when a path is widened; StrokeDevicePath sends
  // them to the pixel lines before it asks.
  if (w <= 1 && !geometric) return false;
  style->width = w;
  if (pen.extended && geometric) {
    uint32_t cap = pen.style & kPsEndcapMask, join = pen.style & kPsJoinMask;
    style->cap = cap == kPsEndcapSquare ? CAIRO_LINE_CAP_SQUARE
                 : cap == kPsEndcapFlat ? CAIRO_LINE_CAP_BUTT
                                        : CAIRO_LINE_CAP_ROUND;
    style->join = join == kPsJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                  : join == kPsJoinMiter ? CAIRO_LINE_JOIN_MITER
                                         : CAIRO_LINE_JOIN_ROUND;
  } else {
    // Wide CREATEPEN pens draw with round caps and joins.
    style->cap = CAIRO_LINE_CAP_ROUND;
    style->join = CAIRO_LINE_JOIN_ROUND;
  }
  style->miterLimit = p.dc.miterLimit;
  return true;
}

void StrokeDevicePath(Player& p, const Path& path, const Pen& pen) {
  uint32_t kind = pen.style & kPsStyleMask;
  if (kind == kPsNull || pen.paint.kind == kPaintNone || path.Empty()) return;
  StrokeStyle s;
  bool geometric = pen.extended && (pen.style & kPsTypeMask) == kPsGeometric;
  // The order matters: s is filled in by WidePenStyle only when the width is above 1, and the code
  // below relies on it.
  if (PenDeviceWidth(p, pen) <= 1 || !WidePenStyle(p, pen, &s)) {
    StrokePixelLines(p, path, pen);
    return;
  }
  // Geometric dashes scale with the width; wide CREATEPEN pens draw solid.
  std::vector<double> dashes;
  if (geometric) {
    double w = s.width;
    switch (kind) {
      case kPsDash: dashes = {3 * w, w}; break;
      case kPsDot: dashes = {w, w}; break;
      case kPsDashDot: dashes = {3 * w, w, w, w}; break;
      case kPsDashDotDot: dashes = {3 * w, w, w, w, w, w}; break;
      case kPsUserStyle:
        for (uint32_t e : pen.userStyle) dashes.push_back(DeviceLengthX(p, e));
        if (dashes.size() & 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
        break;
      default: break;
    }
    // With w = 4 a dash of {12, 4} becomes {8, 8}, and caps of 2 at each end restore the 12 and 4
    // on screen. Dots become {0, 8} and consist of their caps alone. User styles keep their
    // lengths as given.
    if (!dashes.empty() && s.cap != CAIRO_LINE_CAP_BUTT && kind != kPsUserStyle) {
      // Caps grow each dash by w: shorten dashes and widen gaps to match.
      for (size_t i = 0; i < dashes.size(); ++i) dashes[i] += (i & 1) ? w : -w;
    }
    double total = 0;
    for (double d : dashes) total += d;
    // cairo rejects a dash array whose entries are all zero, so such a user style draws solid.
    if (!(total > 0)) dashes.clear();
  }
  double x0, y0, x1, y1;
  if (!PathBounds(path, &x0, &y0, &x1, &y1)) return;
  double pad = s.width * (s.join == CAIRO_LINE_JOIN_MITER ? std::max(s.miterLimit, 2.0) : 2.0) + 2;
  Composite(p, pen.paint, p.dc.rop2, PaddedBounds(x0, y0, x1, y1, pad),
            [&](cairo_t* c) { StrokeWithStyle(c, path, s, dashes); });
}

void StrokeWithStyle(cairo_t* cr, const Path& path, const StrokeStyle& style, const std::vector<double>& dashes) {
  // Coordinates name pixels, so an odd width is centred on the pixel's middle to get whole-pixel
  // edges: width 3 at y = 10 covers 9 to 12 around 10.5. An even width of 4 covers 8 to 12 without
  // a shift.
  double off = (static_cast<long>(style.width) & 1) ? 0.5 : 0.0;
  AddCairoPath(cr, path, off, off);
  cairo_set_line_width(cr, style.width);
  cairo_set_line_cap(cr, style.cap);
  cairo_set_line_join(cr, style.join);
  cairo_set_miter_limit(cr, style.miterLimit);
  if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  cairo_stroke(cr);
}

void FillDeviceRegion(Player& p, const cairo_region_t* region, const Paint& paint, int rop2) {
  if (!region || cairo_region_is_empty(region)) return;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(region, &e);
  IRect b{e.x, e.y, e.x + e.width, e.y + e.height};
  // All rectangles go into one fill, so the mask is built once for the whole region.
  Composite(p, paint, rop2, b, [&](cairo_t* c) {
    int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      cairo_rectangle(c, r.x, r.y, r.width, r.height);
    }
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
    cairo_fill(c);
  });
}

}  // namespace gdi::player
