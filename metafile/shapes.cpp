// Lines, polygons, Beziers, rectangles, ellipses, arcs, chords, pies, pixels
// and gradients. Every shape is built in logical units and each point is
// mapped on its own, so a world transform turns and shears it as GDI does;
// the measuring pass widens its box by the mapped points, the drawing pass
// builds the path and paints it at once outside a path bracket, and a
// bracket collects every figure until it is painted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "gdi/emf_types.h"
#include "metafile/clip.h"
#include "metafile/converter_state.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;
// Arcs below a degree are left out, equal radials give the whole ellipse.
constexpr double kMinSweep = kPi / 180;
// Bands or triangles of one gradient: enough for the eye, a bound on content.
constexpr int kGradientSteps = 64;
constexpr int kTriangleLevels = 8;
constexpr uint32_t kMaxGradientMeshes = 1024;

bool InBracket() { return MetaState.pathState == 1; }
bool NoPenOutsideBracket() { return MetaState.nullPen && !InBracket(); }
bool NothingToPaint() { return MetaState.nullPen && MetaState.nullBrush && !InBracket(); }

// ---- the path in logical units -------------------------------------------------

struct Mapped {
  float x, y;
};

Mapped Map(double x, double y) {
  float mx = static_cast<float>(x), my = static_cast<float>(y);
  MapPoint(mx, my);
  return {mx, my};
}

// The last point added, on the page: where a figure's current position is.
Mapped LastPoint{0, 0};

void Move(double x, double y) {
  Mapped p = Map(x, y);
  LastPoint = p;
  if (MetaState.measuring)
    ExtendMeasuredBounds(p.x, p.y);
  else
    PathMoveTo(p.x, p.y);
}

void Line(double x, double y) {
  Mapped p = Map(x, y);
  LastPoint = p;
  if (MetaState.measuring)
    ExtendMeasuredBounds(p.x, p.y);
  else
    PathLineTo(p.x, p.y);
}

// Control points do not widen the measured box.
void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
  Mapped p3 = Map(x3, y3);
  LastPoint = p3;
  if (MetaState.measuring) return ExtendMeasuredBounds(p3.x, p3.y);
  Mapped p1 = Map(x1, y1), p2 = Map(x2, y2);
  PathCurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

void Close() {
  if (!MetaState.measuring) PathClosePath();
}

// From the current position, on the page.
void MoveToCurrent() {
  LastPoint = {MetaState.curPageX, MetaState.curPageY};
  if (MetaState.measuring)
    ExtendMeasuredBounds(LastPoint.x, LastPoint.y);
  else
    PathMoveTo(LastPoint.x, LastPoint.y);
}
void LineFromCurrent() {
  if (MetaState.measuring) return ExtendMeasuredBounds(MetaState.curPageX, MetaState.curPageY);
  if (PathEmpty() || !MetaState.figureOpen) PathMoveTo(MetaState.curPageX, MetaState.curPageY);
}

// A figure from the current position: a new path outside a bracket, the
// open figure going on inside one. False when the null pen draws nothing.
bool FromCurrent() {
  if (NoPenOutsideBracket()) return false;
  if (MetaState.pathState != 0) {
    LineFromCurrent();
    return true;
  }
  if (!MetaState.measuring) PathDiscard();
  MoveToCurrent();
  return true;
}

// The figure's end becomes the current position.
void SetCurrent(double x, double y) {
  MetaConverterState& s = MetaState;
  Mapped p = Map(x, y);
  s.curPageX = p.x;
  s.curPageY = p.y;
  s.curLogX = static_cast<float>(x);
  s.curLogY = static_cast<float>(y);
}

// ---- ellipses ---------------------------------------------------------------------

struct Ellipse {
  double cx = 0, cy = 0, rx = 0, ry = 0;
  double X(double t) const { return cx + rx * std::cos(t); }
  double Y(double t) const { return cy + ry * std::sin(t); }
};

Ellipse EllipseOfBox(const gdi::RectL& box) {
  Ellipse e;
  e.cx = (static_cast<double>(box.left) + box.right) / 2;
  e.cy = (static_cast<double>(box.top) + box.bottom) / 2;
  e.rx = std::fabs(static_cast<double>(box.right) - box.left) / 2;
  e.ry = std::fabs(static_cast<double>(box.bottom) - box.top) / 2;
  return e;
}

// The parameter of the ellipse's point on the ray from its centre.
double AngleOf(const Ellipse& e, double px, double py) {
  double dx = px - e.cx, dy = py - e.cy;
  if (dx == 0 && dy == 0) return 0;
  return std::atan2(e.ry > 0 ? dy / e.ry : dy, e.rx > 0 ? dx / e.rx : dx);
}

// +1 when a growing parameter runs counter-clockwise on the page.
double PageTurn(const Ellipse& e) {
  double u = std::max({e.rx, e.ry, 1.0});
  Mapped o = Map(e.cx, e.cy), a = Map(e.cx + u, e.cy), b = Map(e.cx, e.cy + u);
  double det = (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
               (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
  return det >= 0 ? 1.0 : -1.0;
}

// The direction arcs run in by the arc direction: counter-clockwise on the
// page by default (GDI judges it on the device, whatever the map mode).
double ArcTurn(const Ellipse& e) {
  double turn = PageTurn(e);
  return MetaShapes.arcDirection == gdi::kAdClockwise ? -turn : turn;
}

// Adds the arc from parameter a over `sweep` (signed) as Beziers of at most
// a quarter each; the figure goes on from the point before it.
void AddArc(const Ellipse& e, double a, double sweep) {
  int n = static_cast<int>(std::ceil(std::fabs(sweep) / kHalfPi - 1e-9));
  if (n < 1) n = 1;
  double step = sweep / n;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < n; ++i) {
    double t0 = a + i * step, t1 = t0 + step;
    double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
    Curve(e.cx + e.rx * (c0 - k * s0), e.cy + e.ry * (s0 + k * c0), e.cx + e.rx * (c1 + k * s1),
          e.cy + e.ry * (s1 - k * c1), e.cx + e.rx * c1, e.cy + e.ry * s1);
  }
}

// The sweep from ray to ray in the arc direction; equal rays: all round.
bool ArcSweep(const Ellipse& e, double start, double end, double& sweep) {
  double turn = ArcTurn(e);
  double d = (end - start) * turn;
  d = std::fmod(d, 2 * kPi);
  if (d < 0) d += 2 * kPi;
  if (d == 0) d = 2 * kPi;
  if (d < kMinSweep) return false;
  sweep = d * turn;
  return true;
}

struct BoxArc {
  Ellipse e;
  double start = 0, sweep = 0;
};

// ARC, ARCTO, CHORD, PIE: the box and the two radial points. False, with
// the warning, when the record is too short; `drawn` false for an arc under
// a degree.
bool ReadBoxArc(const gdi::EmfRecord& r, BoxArc& out, bool& drawn) {
  auto rect = r.Rect(8);
  auto start = r.Point(24), end = r.Point(32);
  if (!rect || !start || !end) {
    MetaWarnUnsupported();
    return false;
  }
  out.e = EllipseOfBox(*rect);
  out.start = AngleOf(out.e, start->x, start->y);
  double stop = AngleOf(out.e, end->x, end->y);
  bool equal = start->x == end->x && start->y == end->y;
  drawn = equal ? (out.sweep = 2 * kPi * ArcTurn(out.e), true) : ArcSweep(out.e, out.start, stop, out.sweep);
  return true;
}

// ---- painting ---------------------------------------------------------------------------

int AreaPaint(bool pen, bool evenOdd) {
  if (pen) return evenOdd ? kPaintEofillStroke : kPaintFillStroke;
  return evenOdd ? kPaintEofill : kPaintFill;
}

// After a shape: painted now outside a bracket; inside one a following
// LINETO starts a figure of its own.
void EndShape(bool area) {
  MetaState.figureOpen = 0;
  if (MetaState.pathState != 0 || MetaState.measuring) return;
  if (area)
    PaintBySelection(!MetaState.nullPen);
  else
    PaintPath(kPaintStroke);
}

// An open figure after a ...TO record: a LINETO goes on with it.
void EndOpenFigure() {
  if (MetaState.measuring) return;
  if (MetaState.pathState != 0) {
    MetaState.figureOpen = 1;
    return;
  }
  PaintPath(kPaintStroke);
}

void AddPolyline(const gdi::EmfPoints& pts, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    gdi::PointL p = pts.At(first + i);
    if (i == 0)
      Move(p.x, p.y);
    else
      Line(p.x, p.y);
  }
}

// A rectangle as its four mapped corners: a PDF rectangle while the mapping
// keeps it upright.
void AddBox(double left, double top, double right, double bottom) {
  Mapped a = Map(left, top), b = Map(right, top), c = Map(right, bottom), d = Map(left, bottom);
  if (MetaState.measuring) {
    for (const Mapped& p : {a, b, c, d}) ExtendMeasuredBounds(p.x, p.y);
    return;
  }
  if (a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x) {
    float x0 = std::fmin(a.x, c.x), y0 = std::fmin(a.y, c.y);
    PathRectangle(x0, y0, std::fabs(c.x - a.x), std::fabs(c.y - a.y));
    return;
  }
  PathMoveTo(a.x, a.y);
  PathLineTo(b.x, b.y);
  PathLineTo(c.x, c.y);
  PathLineTo(d.x, d.y);
  PathClosePath();
}

void AddRoundBox(const gdi::RectL& box, double cornerW, double cornerH) {
  double left = std::min(box.left, box.right), right = std::max(box.left, box.right);
  double top = std::min(box.top, box.bottom), bottom = std::max(box.top, box.bottom);
  double rw = std::min(std::fabs(cornerW), right - left) / 2, rh = std::min(std::fabs(cornerH), bottom - top) / 2;
  if (rw <= 0 || rh <= 0) return AddBox(box.left, box.top, box.right, box.bottom);
  constexpr double k = 0.5522847498;
  Move(left + rw, top);
  Line(right - rw, top);
  Curve(right - rw + k * rw, top, right, top + rh - k * rh, right, top + rh);
  Line(right, bottom - rh);
  Curve(right, bottom - rh + k * rh, right - rw + k * rw, bottom, right - rw, bottom);
  Line(left + rw, bottom);
  Curve(left + rw - k * rw, bottom, left, bottom - rh + k * rh, left, bottom - rh);
  Line(left, top + rh);
  Curve(left, top + rh - k * rh, left + rw - k * rw, top, left + rw, top);
  Close();
}

// A fill of one colour of its own under the clip, the page's fill colour kept.
void FillInColour(float r, float g, float b, const std::function<void()>& build) {
  if (!MetaWriting()) return;
  if (!PageSaveState(0)) return MetaWarnUnsupported();
  PageSetRgbFill(r, g, b);
  build();
  PaintPath(kPaintFill);
  PageRestoreState();
}

// ---- gradients ------------------------------------------------------------------------------

struct Vertex {
  double x = 0, y = 0;
  double r = 0, g = 0, b = 0;  // 0 to 1
};

Vertex VertexAt(const gdi::EmfGradient& v, uint32_t i) {
  const uint8_t* p = v.vertices + size_t{i} * 16;
  auto i32 = [](const uint8_t* q) {
    return static_cast<int32_t>(static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
                                static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24);
  };
  auto u16 = [](const uint8_t* q) { return static_cast<double>(q[0] | q[1] << 8) / 65535.0; };
  Vertex out;
  out.x = i32(p);
  out.y = i32(p + 4);
  out.r = u16(p + 8);
  out.g = u16(p + 10);
  out.b = u16(p + 12);
  return out;
}

uint32_t MeshIndex(const gdi::EmfGradient& v, uint32_t mesh, uint32_t k) {
  const size_t stride = v.mode == gdi::kGradientFillTriangle ? 12 : 8;
  const uint8_t* p = v.meshes + size_t{mesh} * stride + 4 * k;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

Vertex Mix(const Vertex& a, const Vertex& b, const Vertex& c, double u, double w) {
  Vertex m;
  double v = 1 - u - w;
  m.x = a.x * v + b.x * u + c.x * w;
  m.y = a.y * v + b.y * u + c.y * w;
  m.r = a.r * v + b.r * u + c.r * w;
  m.g = a.g * v + b.g * u + c.g * w;
  m.b = a.b * v + b.b * u + c.b * w;
  return m;
}

void GradientRect(const Vertex& a, const Vertex& b, bool vertical) {
  double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  // Colours run from the first vertex's side to the second's.
  const Vertex& from = (vertical ? a.y <= b.y : a.x <= b.x) ? a : b;
  const Vertex& to = &from == &a ? b : a;
  for (int i = 0; i < kGradientSteps; ++i) {
    double t0 = static_cast<double>(i) / kGradientSteps, t1 = static_cast<double>(i + 1) / kGradientSteps;
    double t = (i + 0.5) / kGradientSteps;
    float r = static_cast<float>(from.r + (to.r - from.r) * t);
    float g = static_cast<float>(from.g + (to.g - from.g) * t);
    float bl = static_cast<float>(from.b + (to.b - from.b) * t);
    FillInColour(r, g, bl, [&] {
      if (vertical)
        AddBox(x0, y0 + (y1 - y0) * t0, x1, y0 + (y1 - y0) * t1);
      else
        AddBox(x0 + (x1 - x0) * t0, y0, x0 + (x1 - x0) * t1, y1);
    });
  }
}

void FillTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  float r = static_cast<float>((a.r + b.r + c.r) / 3), g = static_cast<float>((a.g + b.g + c.g) / 3);
  float bl = static_cast<float>((a.b + b.b + c.b) / 3);
  FillInColour(r, g, bl, [&] {
    Move(a.x, a.y);
    Line(b.x, b.y);
    Line(c.x, c.y);
    Close();
  });
}

// A triangle cut into kTriangleLevels^2 smaller ones of one colour each.
void GradientTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  const int n = kTriangleLevels;
  auto at = [&](int i, int j) { return Mix(a, b, c, static_cast<double>(i) / n, static_cast<double>(j) / n); };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i + j < n; ++i) {
      FillTriangle(at(i, j), at(i + 1, j), at(i, j + 1));
      if (i + j + 1 < n) FillTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
}

}  // namespace

void PaintBySelection(bool pen) {
  const MetaConverterState& s = MetaState;
  bool eo = s.evenOddFill != 0;
  if (s.nullBrush) {
    if (pen)
      PaintPath(kPaintStroke);
    else
      PathDiscard();
  } else if (s.hatchedBrush) {
    PaintPathHatched(AreaPaint(pen, eo));
  } else if (s.patternImage != nullptr) {
    // The tiles, then the outline over them.
    std::vector<PathSegment> outline;
    if (pen) outline = MetaState.path;
    FillPathWithPattern(eo);
    if (pen && !outline.empty()) {
      MetaState.path.swap(outline);
      PaintPath(kPaintStroke);
    }
  } else {
    PaintPath(AreaPaint(pen, eo));
  }
}

void HandlePolyline(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NoPenOutsideBracket()) return;
  AddPolyline(poly->points, 0, poly->points.count);
  EndShape(false);
}

void HandlePolyPolyline(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPolyPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NoPenOutsideBracket()) return;
  uint32_t first = 0;
  for (uint32_t i = 0; i < poly->polyCount; ++i) {
    uint32_t count = poly->CountAt(i);
    AddPolyline(poly->points, first, count);
    first += count;
  }
  EndShape(false);
}

void HandlePolyBezier(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NoPenOutsideBracket()) return;
  const gdi::EmfPoints& pts = poly->points;
  if (pts.count < 4) return;
  uint32_t segments = (pts.count - 1) / 3;
  bool joined = MetaState.pathState != 0;
  for (uint32_t i = 0; i < segments; ++i) {
    gdi::PointL p0 = pts.At(3 * i), p1 = pts.At(3 * i + 1), p2 = pts.At(3 * i + 2), p3 = pts.At(3 * i + 3);
    if (i == 0 || !joined) Move(p0.x, p0.y);
    Curve(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    // Outside a bracket each segment is a path of its own.
    if (!joined && !MetaState.measuring) PaintPath(kPaintStroke);
  }
  MetaState.figureOpen = 0;
}

void HandlePolyTo(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  const gdi::EmfPoints& pts = poly->points;
  bool bezier = r.type == gdi::kEmrPolyBezierTo || r.type == gdi::kEmrPolyBezierTo16;
  uint32_t used = bezier ? pts.count / 3 * 3 : pts.count;
  if (used == 0) return;
  gdi::PointL last = pts.At(used - 1);
  if (FromCurrent()) {
    for (uint32_t i = 0; i < used; i += bezier ? 3 : 1) {
      gdi::PointL p = pts.At(i);
      if (!bezier) {
        Line(p.x, p.y);
        continue;
      }
      gdi::PointL q = pts.At(i + 1), e = pts.At(i + 2);
      Curve(p.x, p.y, q.x, q.y, e.x, e.y);
    }
    EndOpenFigure();
  }
  SetCurrent(last.x, last.y);
}

void HandlePolyDraw(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPolyDraw(r);
  if (!poly) return MetaWarnUnsupported();
  const gdi::EmfPoints& pts = poly->points;
  // One type GDI does not know, or Beziers not in threes: nothing is drawn.
  for (uint32_t i = 0; i < pts.count; ++i) {
    uint8_t t = poly->types[i] & ~gdi::kPtCloseFigure;
    if (t == gdi::kPtBezierTo) {
      if (i + 2 >= pts.count || (poly->types[i + 1] & ~gdi::kPtCloseFigure) != gdi::kPtBezierTo ||
          (poly->types[i + 2] & ~gdi::kPtCloseFigure) != gdi::kPtBezierTo)
        return MetaWarnUnsupported();
      i += 2;
    } else if (t != gdi::kPtMoveTo && t != gdi::kPtLineTo) {
      return MetaWarnUnsupported();
    }
  }
  if (pts.count == 0) return;
  gdi::PointL last = pts.At(pts.count - 1);
  if (!NoPenOutsideBracket()) {
    if (MetaState.pathState == 0 && !MetaState.measuring) PathDiscard();
    bool started = false;
    for (uint32_t i = 0; i < pts.count; ++i) {
      uint8_t type = poly->types[i];
      uint8_t t = type & ~gdi::kPtCloseFigure;
      gdi::PointL p = pts.At(i);
      if (t == gdi::kPtMoveTo) {
        Move(p.x, p.y);
        started = true;
        MetaState.figureOpen = 1;
        continue;
      }
      if (!started) {
        if (MetaState.pathState == 0) MoveToCurrent(); else LineFromCurrent();
        started = true;
      }
      if (t == gdi::kPtLineTo) {
        Line(p.x, p.y);
      } else {
        gdi::PointL q = pts.At(i + 1), e = pts.At(i + 2);
        Curve(p.x, p.y, q.x, q.y, e.x, e.y);
        i += 2;
        type = poly->types[i];
      }
      if (type & gdi::kPtCloseFigure) Close();
    }
    EndOpenFigure();
  }
  SetCurrent(last.x, last.y);
}

void HandlePolygon(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NothingToPaint()) return;
  AddPolyline(poly->points, 0, poly->points.count);
  Close();
  EndShape(true);
}

void HandlePolyPolygon(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPolyPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NothingToPaint()) return;
  // One path of closed polygons, painted once: inner polygons cut holes by
  // the fill mode.
  uint32_t first = 0;
  for (uint32_t i = 0; i < poly->polyCount; ++i) {
    uint32_t count = poly->CountAt(i);
    AddPolyline(poly->points, first, count);
    if (count > 0) Close();
    first += count;
  }
  EndShape(true);
}

void HandleRectangle(const gdi::EmfRecord& r) {
  auto box = r.Rect(8);
  if (!box) return MetaWarnUnsupported();
  if (NothingToPaint()) return;
  if (r.type == gdi::kEmrRoundRect) {
    auto corner = r.Size(24);
    if (!corner) return MetaWarnUnsupported();
    AddRoundBox(*box, corner->cx, corner->cy);
  } else {
    AddBox(box->left, box->top, box->right, box->bottom);
  }
  EndShape(true);
}

void HandleEllipse(const gdi::EmfRecord& r) {
  auto rect = r.Rect(8);
  if (!rect) return MetaWarnUnsupported();
  // Measured whatever the pen and brush.
  if (!MetaState.measuring && NothingToPaint()) return;
  Ellipse e = EllipseOfBox(*rect);
  // From the top, in the arc direction; the figure ends where it began.
  double top = AngleOf(e, e.cx, std::min(rect->top, rect->bottom));
  Move(e.X(top), e.Y(top));
  AddArc(e, top, 2 * kPi * ArcTurn(e));
  EndShape(true);
}

void HandleBoxArc(const gdi::EmfRecord& r) {
  BoxArc a;
  bool drawn = false;
  if (!ReadBoxArc(r, a, drawn)) return;
  const Ellipse& e = a.e;
  const double end = a.start + a.sweep;
  if (r.type == gdi::kEmrArcTo) {
    if (FromCurrent()) {
      Line(e.X(a.start), e.Y(a.start));
      if (drawn) AddArc(e, a.start, a.sweep);
      EndOpenFigure();
    }
    SetCurrent(e.X(end), e.Y(end));
    return;
  }
  bool area = r.type != gdi::kEmrArc;
  if (area ? (!MetaState.measuring && NothingToPaint()) : NoPenOutsideBracket()) return;
  if (!drawn) {
    MetaState.figureOpen = 0;
    return;
  }
  if (r.type == gdi::kEmrPie) {
    Move(e.cx, e.cy);
    Line(e.X(a.start), e.Y(a.start));
  } else {
    Move(e.X(a.start), e.Y(a.start));
  }
  AddArc(e, a.start, a.sweep);
  if (r.type == gdi::kEmrPie) Line(e.cx, e.cy);
  if (r.type == gdi::kEmrChord) Close();
  EndShape(area);
}

void HandleAngleArc(const gdi::EmfRecord& r) {
  auto centre = r.Point(8);
  auto radius = r.U32(16);
  auto start = r.F32(20), sweep = r.F32(24);
  if (!centre || !radius || !start || !sweep) return MetaWarnUnsupported();
  // The start point is (x + r cos a, y - r sin a): counter-clockwise on a
  // y-down device for a positive sweep.
  Ellipse e;
  e.cx = centre->x;
  e.cy = centre->y;
  e.rx = static_cast<double>(*radius);
  e.ry = -e.rx;
  double a = static_cast<double>(*start) * kPi / 180, s = static_cast<double>(*sweep) * kPi / 180;
  if (std::fabs(s) > 2 * kPi) s = std::copysign(2 * kPi, s);
  if (FromCurrent()) {
    Line(e.X(a), e.Y(a));
    if (s != 0) AddArc(e, a, s);
    EndOpenFigure();
  }
  SetCurrent(e.X(a + s), e.Y(a + s));
}

void HandleLineTo(const gdi::EmfRecord& r) {
  auto p = r.Point(8);
  if (!p) return MetaWarnUnsupported();
  if (FromCurrent()) {
    Line(p->x, p->y);
    EndOpenFigure();
  } else if (MetaState.measuring) {
    // Measured whatever the pen.
    ExtendMeasuredBounds(MetaState.curPageX, MetaState.curPageY);
    Mapped to = Map(p->x, p->y);
    ExtendMeasuredBounds(to.x, to.y);
  }
  SetCurrent(p->x, p->y);
}

void HandleCloseFigure(const gdi::EmfRecord&) {
  if (MetaState.pathState == 0) return;
  Close();
  MetaState.figureOpen = 0;
}

void HandleSetArcDirection(const gdi::EmfRecord& r) {
  auto d = r.U32(8);
  if (!d) return MetaWarnUnsupported();
  if (*d == gdi::kAdCounterClockwise || *d == gdi::kAdClockwise) MetaShapes.arcDirection = static_cast<int>(*d);
}

void HandleSetPixel(const gdi::EmfRecord& r) {
  auto p = r.Point(8);
  auto colour = r.U32(16);
  if (!p || !colour) return MetaWarnUnsupported();
  // One device pixel at the mapped point.
  Mapped at = Map(p->x, p->y);
  float ox = 0, oy = 0, px = 1, py = 1;
  DeviceToPage(ox, oy);
  DeviceToPage(px, py);
  float w = std::fabs(px - ox), h = std::fabs(py - oy);
  if (MetaState.measuring) return ExtendMeasuredBounds(at.x, at.y);
  PathAside aside;
  auto c = [&](int shift) { return static_cast<float>((*colour >> shift) & 0xFFu) / 255.0f; };
  FillInColour(c(0), c(8), c(16), [&] { PathRectangle(at.x, at.y - h, w, h); });
}

void HandleGradientFill(const gdi::EmfRecord& r) {
  auto v = gdi::ReadGradientFill(r);
  if (!v) return MetaWarnUnsupported();
  bool triangles = v->mode == gdi::kGradientFillTriangle;
  if (!triangles && v->mode != gdi::kGradientFillRectH && v->mode != gdi::kGradientFillRectV)
    return MetaWarnUnsupported();
  uint32_t meshes = std::min(v->meshCount, kMaxGradientMeshes);
  PathAside aside;
  if (meshes < v->meshCount) MetaWarnUnsupported();
  for (uint32_t m = 0; m < meshes; ++m) {
    uint32_t i0 = MeshIndex(*v, m, 0), i1 = MeshIndex(*v, m, 1), i2 = triangles ? MeshIndex(*v, m, 2) : 0;
    if (i0 >= v->vertexCount || i1 >= v->vertexCount || i2 >= v->vertexCount) continue;
    Vertex a = VertexAt(*v, i0), b = VertexAt(*v, i1);
    if (MetaState.measuring) {
      for (const Vertex& x : {a, b, triangles ? VertexAt(*v, i2) : a}) {
        Mapped p = Map(x.x, x.y);
        ExtendMeasuredBounds(p.x, p.y);
      }
      continue;
    }
    if (triangles)
      GradientTriangle(a, b, VertexAt(*v, i2));
    else
      GradientRect(a, b, v->mode == gdi::kGradientFillRectV);
  }
}
