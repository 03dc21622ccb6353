// The clip and meta regions as rectangle sets and paths in page points, the
// records that change them, and their PDF clip paths.
#include "metafile/clip.h"

#include <algorithm>
#include <cmath>

#include "gdi/emf_types.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

ShapeSettings MetaShapes;

namespace {

// A rectangle of a region: x0 < x1, y0 < y1 (page points, y up).
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct ClipPath {
  std::vector<PathSegment> path;
  bool evenOdd = false;
  Box bounds;
};

// One region: everything when `any` is false, else the intersection of the
// rectangle set (when `hasRects`) and every path.
struct ClipSet {
  bool any = false;
  bool hasRects = false;
  std::vector<Box> rects;  // their union
  std::vector<ClipPath> paths;
};

struct Level {
  ClipSet clip, meta;
  ShapeSettings shapes;
};

// A region of more rectangles becomes its bounding box: a bound on the page
// content every drawing repeats.
constexpr size_t kMaxRegionRects = 1000;
// Beyond the page by far, inside what libHaru writes.
constexpr float kFar = 16000.0f;

ClipSet Clip, Meta;
int Held = 0;
Box Tested;  // the drawing ClipTest was last asked about
std::vector<Level> Saved;  // SAVEDC levels, the lowest kDcStateLevels stored
int SavedCount = 0;

bool Meets(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool Inside(const Box& in, const Box& out) {
  return in.x0 >= out.x0 && in.x1 <= out.x1 && in.y0 >= out.y0 && in.y1 <= out.y1;
}

Box Ordered(float x1, float y1, float x2, float y2) {
  Box b;
  b.x0 = std::fmin(x1, x2);
  b.x1 = std::fmax(x1, x2);
  b.y0 = std::fmin(y1, y2);
  b.y1 = std::fmax(y1, y2);
  return b;
}

bool Empty(const Box& b) { return !(b.x1 > b.x0) || !(b.y1 > b.y0); }

Box BoundsOf(const std::vector<Box>& rects) {
  Box b{kFar, kFar, -kFar, -kFar};
  for (const Box& r : rects) {
    b.x0 = std::fmin(b.x0, r.x0);
    b.y0 = std::fmin(b.y0, r.y0);
    b.x1 = std::fmax(b.x1, r.x1);
    b.y1 = std::fmax(b.y1, r.y1);
  }
  return b;
}

// ---- rectangle sets ----------------------------------------------------------

enum : int { kOpAnd, kOpOr, kOpXor, kOpDiff };

bool Keep(bool a, bool b, int op) {
  switch (op) {
    case kOpAnd: return a && b;
    case kOpOr: return a || b;
    case kOpXor: return a != b;
    default: return a && !b;
  }
}

struct Span {
  float x0, x1;
};

// The x spans of a set across the band [y0, y1], sorted and merged.
std::vector<Span> SpansIn(const std::vector<Box>& set, float y0, float y1) {
  std::vector<Span> s;
  for (const Box& r : set)
    if (r.y0 <= y0 && r.y1 >= y1) s.push_back({r.x0, r.x1});
  std::sort(s.begin(), s.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
  std::vector<Span> merged;
  for (const Span& p : s) {
    if (!merged.empty() && p.x0 <= merged.back().x1)
      merged.back().x1 = std::fmax(merged.back().x1, p.x1);
    else
      merged.push_back(p);
  }
  return merged;
}

bool Covers(const std::vector<Span>& spans, float x0, float x1) {
  for (const Span& s : spans)
    if (s.x0 <= x0 && s.x1 >= x1) return true;
  return false;
}

// The edges of two sets (spans or boxes) along one axis, sorted, each once.
template <typename T, typename Edge>
std::vector<float> Edges(const std::vector<T>& a, const std::vector<T>& b, Edge edge) {
  std::vector<float> out;
  for (const std::vector<T>* set : {&a, &b}) {
    for (const T& item : *set) {
      out.push_back(edge(item, false));
      out.push_back(edge(item, true));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int op) {
  std::vector<float> xs = Edges(a, b, [](const Span& s, bool end) { return end ? s.x1 : s.x0; });
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Keep(Covers(a, xs[i], xs[i + 1]), Covers(b, xs[i], xs[i + 1]), op)) continue;
    if (!out.empty() && out.back().x1 == xs[i])
      out.back().x1 = xs[i + 1];
    else
      out.push_back({xs[i], xs[i + 1]});
  }
  return out;
}

bool SameSpans(const std::vector<Span>& a, const std::vector<Span>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1) return false;
  return true;
}

std::vector<Box> CombineBands(const std::vector<Box>& a, const std::vector<Box>& b, int op);

// a op b, banded: disjoint rectangles, bands of equal spans joined. The work
// grows with the square of the rectangles: sets beyond a bound are taken as
// their bounding boxes.
std::vector<Box> Combine(const std::vector<Box>& a, const std::vector<Box>& b, int op) {
  if (a.size() + b.size() <= kMaxRegionRects) return CombineBands(a, b, op);
  MetaWarnUnsupported();
  auto bounded = [](const std::vector<Box>& set) {
    return set.size() <= kMaxRegionRects / 2 || set.empty() ? set : std::vector<Box>{BoundsOf(set)};
  };
  return CombineBands(bounded(a), bounded(b), op);
}

std::vector<Box> CombineBands(const std::vector<Box>& a, const std::vector<Box>& b, int op) {
  std::vector<float> ys = Edges(a, b, [](const Box& r, bool end) { return end ? r.y1 : r.y0; });
  std::vector<Box> out;
  std::vector<Span> previous;
  size_t previousFirst = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    std::vector<Span> spans = CombineSpans(SpansIn(a, ys[i], ys[i + 1]), SpansIn(b, ys[i], ys[i + 1]), op);
    if (!spans.empty() && SameSpans(spans, previous) && out.size() > previousFirst &&
        out.back().y1 == ys[i]) {
      for (size_t k = previousFirst; k < out.size(); ++k) out[k].y1 = ys[i + 1];
      continue;
    }
    previousFirst = out.size();
    for (const Span& s : spans) out.push_back({s.x0, ys[i], s.x1, ys[i + 1]});
    previous = std::move(spans);
  }
  if (out.size() > kMaxRegionRects) {
    MetaWarnUnsupported();
    Box all = BoundsOf(out);
    out.assign(1, all);
  }
  return out;
}

const std::vector<Box>& Everything() {
  static const std::vector<Box> all{Box{-kFar, -kFar, kFar, kFar}};
  return all;
}

// clip := clip op region (rectangles); no clip stands for the whole page.
void CombineRects(ClipSet& set, const std::vector<Box>& region, int op) {
  if (op == kOpOr && !set.any) return;  // the whole stays whole
  const std::vector<Box>& current = set.any && set.hasRects ? set.rects : Everything();
  if (set.any && !set.paths.empty() && op != kOpAnd && op != kOpDiff) {
    // A union or exclusive-or with a path cannot be written as clip paths:
    // the clip is widened to the rectangles' result alone.
    MetaWarnUnsupported();
    set.paths.clear();
  }
  set.rects = Combine(current, region, op);
  set.hasRects = true;
  set.any = true;
}

void Replace(ClipSet& set, std::vector<Box> region) {
  set = ClipSet{};
  set.any = true;
  set.hasRects = true;
  set.rects = std::move(region);
}

// ---- records -------------------------------------------------------------------

Box MappedRect(const gdi::RectL& r) {
  float x1 = static_cast<float>(r.left), y1 = static_cast<float>(r.top);
  float x2 = static_cast<float>(r.right), y2 = static_cast<float>(r.bottom);
  MapPoint(x1, y1);
  MapPoint(x2, y2);
  return Ordered(x1, y1, x2, y2);
}

std::vector<Box> DeviceRegion(const gdi::EmfRegion& region) {
  std::vector<Box> rects;
  for (uint32_t i = 0; i < region.count; ++i) {
    gdi::RectL r = region.RectAt(i);
    float x1 = static_cast<float>(r.left), y1 = static_cast<float>(r.top);
    float x2 = static_cast<float>(r.right), y2 = static_cast<float>(r.bottom);
    DeviceToPage(x1, y1);
    DeviceToPage(x2, y2);
    Box b = Ordered(x1, y1, x2, y2);
    if (!Empty(b) && std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1))
      rects.push_back(b);
  }
  // Overlapping rectangles (a hostile region) still clip to their union.
  return rects;
}

int RegionOp(uint32_t mode) {
  switch (mode) {
    case gdi::kRgnAnd: return kOpAnd;
    case gdi::kRgnOr: return kOpOr;
    case gdi::kRgnXor: return kOpXor;
    default: return kOpDiff;
  }
}

void ClipRect(const gdi::EmfRecord& r) {
  auto rect = r.Rect(8);
  if (!rect) return MetaWarnUnsupported();
  Box b = MappedRect(*rect);
  std::vector<Box> region;
  if (!Empty(b)) region.push_back(b);
  CombineRects(Clip, region, r.type == gdi::kEmrIntersectClipRect ? kOpAnd : kOpDiff);
}

void ExtSelectClipRgn(const gdi::EmfRecord& r) {
  auto v = gdi::ReadRegionRecord(r);
  if (!v) return MetaWarnUnsupported();
  if (v->mode < gdi::kRgnAnd || v->mode > gdi::kRgnCopy) return;
  if (!v->hasRegion) {
    // Without a region only a copy means something: back to no clip.
    if (v->mode == gdi::kRgnCopy) Clip = ClipSet{};
    return;
  }
  std::vector<Box> region = DeviceRegion(v->region);
  if (v->mode == gdi::kRgnCopy)
    Replace(Clip, std::move(region));
  else
    CombineRects(Clip, region, RegionOp(v->mode));
}

void OffsetClipRgn(const gdi::EmfRecord& r) {
  auto p = r.Point(8);
  if (!p) return MetaWarnUnsupported();
  if (!Clip.any) return;
  float ox = 0, oy = 0, dx = static_cast<float>(p->x), dy = static_cast<float>(p->y);
  MapPoint(ox, oy);
  MapPoint(dx, dy);
  dx -= ox;
  dy -= oy;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  for (Box& b : Clip.rects) {
    b.x0 += dx;
    b.x1 += dx;
    b.y0 += dy;
    b.y1 += dy;
  }
  for (ClipPath& c : Clip.paths) {
    for (PathSegment& s : c.path) {
      int points = s.op == kSegCurveTo ? 3 : (s.op == kSegClosePath ? 0 : 1);
      for (int k = 0; k < points; ++k) {
        s.v[2 * k] = PdfReal(s.v[2 * k] + dx);
        s.v[2 * k + 1] = PdfReal(s.v[2 * k + 1] + dy);
      }
    }
    c.bounds.x0 += dx;
    c.bounds.x1 += dx;
    c.bounds.y0 += dy;
    c.bounds.y1 += dy;
  }
}

void SelectClipPath(const gdi::EmfRecord& r) {
  auto mode = r.U32(8);
  MetaConverterState& s = MetaState;
  if (!mode) {
    MetaWarnUnsupported();
  } else if (s.measuring) {
    // The measuring pass keeps no path; its clip does not decide the box.
  } else if (*mode >= gdi::kRgnAnd && *mode <= gdi::kRgnCopy) {
    ClipPath c;
    c.path = s.path;
    c.evenOdd = s.evenOddFill != 0;
    float x1, y1, x2, y2;
    bool points = PathSegmentBounds(c.path, x1, y1, x2, y2);
    c.bounds = points ? Ordered(x1, y1, x2, y2) : Box{};
    if (!points) {
      // No figure: GDI has no path to select, the clip stays.
    } else if (*mode == gdi::kRgnCopy) {
      Clip = ClipSet{};
      Clip.any = true;
      Clip.paths.push_back(std::move(c));
    } else if (*mode == gdi::kRgnAnd || (*mode == gdi::kRgnOr && !Clip.any)) {
      if (*mode == gdi::kRgnAnd) {
        Clip.any = true;
        Clip.paths.push_back(std::move(c));
      }
    } else if (*mode == gdi::kRgnDiff || (*mode == gdi::kRgnXor && !Clip.any)) {
      // Everything but the path: the path inside a far rectangle, even-odd.
      ClipPath out;
      out.path.push_back(PathSegment{kSegRectangle, {-kFar, -kFar, 2 * kFar, 2 * kFar, 0, 0}});
      out.path.insert(out.path.end(), c.path.begin(), c.path.end());
      out.evenOdd = true;
      out.bounds = Everything()[0];
      Clip.any = true;
      Clip.paths.push_back(std::move(out));
    } else {
      // A union with a clip, or an exclusive-or: GDI's region is not a PDF
      // clip; the path's area is added by dropping the clip.
      MetaWarnUnsupported();
      Clip = ClipSet{};
    }
  }
  PathDiscard();
  s.pathState = 0;
}

// ---- writing ------------------------------------------------------------------------

int TestSet(const ClipSet& set, const Box& b) {
  if (!set.any) return kClipNone;
  int result = kClipNone;
  if (set.hasRects) {
    bool meets = false, inside = false;
    for (const Box& r : set.rects) {
      if (Meets(r, b)) meets = true;
      if (Inside(b, r)) inside = true;
    }
    if (!meets) return kClipOut;
    if (!inside) result = kClipWrite;
  }
  for (const ClipPath& c : set.paths) {
    if (!Meets(c.bounds, b)) return kClipOut;
    result = kClipWrite;
  }
  return result;
}

// Only the rectangles that meet the drawing: the rest cut nothing of it.
bool WriteSet(const ClipSet& set) {
  if (!set.any) return true;
  HPDF_Page page = MetaState.drawPage;
  if (set.hasRects) {
    bool any = false;
    for (const Box& r : set.rects) {
      if (!Meets(r, Tested)) continue;
      any = true;
      float x0 = PdfReal(r.x0), y0 = PdfReal(r.y0);
      if (!MetaPdfOk(HPDF_Page_Rectangle(page, x0, y0, PdfReal(r.x1) - x0, PdfReal(r.y1) - y0))) return false;
    }
    if (!any && !MetaPdfOk(HPDF_Page_Rectangle(page, 0, 0, 0, 0))) return false;
    if (!MetaPdfOk(HPDF_Page_Clip(page)) || !MetaPdfOk(HPDF_Page_EndPath(page))) return false;
  }
  for (const ClipPath& c : set.paths) {
    if (!WritePathSegments(c.path)) return false;
    if (!MetaPdfOk(c.evenOdd ? HPDF_Page_Eoclip(page) : HPDF_Page_Clip(page))) return false;
    if (!MetaPdfOk(HPDF_Page_EndPath(page))) return false;
  }
  return true;
}

// A region of a painting record: logical units through the whole mapping.
std::vector<Box> LogicalRegion(const gdi::EmfRegion& region) {
  std::vector<Box> rects;
  for (uint32_t i = 0; i < region.count; ++i) {
    Box b = MappedRect(region.RectAt(i));
    if (!Empty(b) && std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1))
      rects.push_back(b);
  }
  return rects;
}

std::vector<Box> Moved(const std::vector<Box>& set, float dx, float dy) {
  std::vector<Box> out = set;
  for (Box& b : out) {
    b.x0 += dx;
    b.x1 += dx;
    b.y0 += dy;
    b.y1 += dy;
  }
  return out;
}

// The border of a region, w wide at the sides and h at top and bottom.
std::vector<Box> Frame(const std::vector<Box>& region, float w, float h) {
  std::vector<Box> inner = region;
  for (const std::vector<Box>& moved :
       {Moved(region, w, 0), Moved(region, -w, 0), Moved(region, 0, h), Moved(region, 0, -h)})
    inner = Combine(inner, moved, kOpAnd);
  return Combine(region, inner, kOpDiff);
}

void AddRects(const std::vector<Box>& rects) {
  for (const Box& b : rects) PathRectangle(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

}  // namespace

void HandleClipRecord(const gdi::EmfRecord& r) {
  switch (r.type) {
    case gdi::kEmrIntersectClipRect:
    case gdi::kEmrExcludeClipRect: return ClipRect(r);
    case gdi::kEmrExtSelectClipRgn: return ExtSelectClipRgn(r);
    case gdi::kEmrOffsetClipRgn: return OffsetClipRgn(r);
    case gdi::kEmrSelectClipPath: return SelectClipPath(r);
    case gdi::kEmrSetMetaRgn:
      // The meta region takes in the clip; the clip starts afresh.
      if (Clip.any) {
        if (!Meta.any) {
          Meta = Clip;
        } else {
          if (Clip.hasRects) CombineRects(Meta, Clip.rects, kOpAnd);
          Meta.paths.insert(Meta.paths.end(), Clip.paths.begin(), Clip.paths.end());
        }
      }
      Clip = ClipSet{};
      return;
    default: return;
  }
}

void ClipSaveDc() {
  if (Saved.size() < static_cast<size_t>(kDcStateLevels) && SavedCount == static_cast<int>(Saved.size()))
    Saved.push_back(Level{Clip, Meta, MetaShapes});
  ++SavedCount;
}

void ClipRestoreDc(int levels) {
  for (int i = 0; i < levels && SavedCount > 0; ++i) {
    --SavedCount;
    if (SavedCount < static_cast<int>(Saved.size())) {
      Level& l = Saved.back();
      Clip = std::move(l.clip);
      Meta = std::move(l.meta);
      MetaShapes = l.shapes;
      Saved.pop_back();
    }
  }
}

void ClipStartPass() {
  Clip = ClipSet{};
  Meta = ClipSet{};
  Saved.clear();
  SavedCount = 0;
  MetaShapes = ShapeSettings{};
}

ClipHold::ClipHold() { ++Held; }
ClipHold::~ClipHold() { --Held; }

int ClipTest(float x1, float y1, float x2, float y2) {
  if (Held > 0 || (!Clip.any && !Meta.any)) return kClipNone;
  Box b = Ordered(x1, y1, x2, y2);
  Tested = b;
  int c = TestSet(Clip, b), m = TestSet(Meta, b);
  if (c == kClipOut || m == kClipOut) return kClipOut;
  return c == kClipWrite || m == kClipWrite ? kClipWrite : kClipNone;
}

bool ClipWrite() { return WriteSet(Meta) && WriteSet(Clip); }

void DeviceToPage(float& x, float& y) {
  // The device is the metafile's reference device, before any window,
  // viewport or world transform.
  MapDevicePoint(x, y);
}

void HandleRegionPaint(const gdi::EmfRecord& r) {
  auto v = gdi::ReadRegionRecord(r);
  if (!v) return MetaWarnUnsupported();
  if (r.type == gdi::kEmrInvertRgn) return MetaWarnUnsupported();  // no inversion in PDF
  std::vector<Box> region = LogicalRegion(v->region);
  if (r.type == gdi::kEmrFrameRgn) {
    float ox = 0, oy = 0, sx = static_cast<float>(v->stroke.cx), sy = static_cast<float>(v->stroke.cy);
    float zx = 0, zy = 0;
    MapPoint(ox, oy);
    MapPoint(sx, zy);
    MapPoint(zx, sy);
    float w = std::hypot(sx - ox, zy - oy), h = std::hypot(zx - ox, sy - oy);
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    region = Frame(region, std::fmax(w, 0.5f), std::fmax(h, 0.5f));
  }
  if (MetaState.measuring) {
    for (const Box& b : region) {
      ExtendMeasuredBounds(b.x0, b.y0);
      ExtendMeasuredBounds(b.x1, b.y1);
    }
    return;
  }
  if (region.empty() || !MetaWriting()) return;
  PathAside aside;
  AddRects(region);
  if (r.type == gdi::kEmrPaintRgn)
    PaintBySelection(false);
  else
    PaintPathWithBrush(v->brushIndex);
}
