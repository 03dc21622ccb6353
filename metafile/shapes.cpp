// Lines, polygons, Beziers, rectangles, ellipses, arcs and pies: mapped to
// the page, measured in the measuring pass, built into the path in the
// drawing pass and painted at once outside a path bracket.
#include <cmath>
#include <cstdint>

#include "gdi/emf_types.h"
#include "metafile/converter_state.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

namespace {

constexpr float kPi = 3.141592f;

bool InBracket() { return MetaState.pathState == 1; }
bool NoPenOutsideBracket() { return MetaState.nullPen && !InBracket(); }
bool NothingToPaint() { return MetaState.nullPen && MetaState.nullBrush && !InBracket(); }

void MappedPoint(const gdi::PointL& p, float& x, float& y) {
  x = static_cast<float>(p.x);
  y = static_cast<float>(p.y);
  MapPoint(x, y);
}

// The hatch itself is not drawn: an opaque background shows as a solid
// area in the background colour.
void ApplyHatchBackgroundFill() {
  if (MetaState.hatchedBrush && MetaState.bkMode == gdi::kBkOpaque)
    PageSetRgbFill(MetaState.bkRed, MetaState.bkGreen, MetaState.bkBlue);
}

int AreaPaint(bool pen, bool evenOdd) {
  if (pen) return evenOdd ? kPaintEofillStroke : kPaintFillStroke;
  return evenOdd ? kPaintEofill : kPaintFill;
}

// Paints the path by the selected pen and brush and the fill mode.
void FinishPath() {
  const MetaConverterState& s = MetaState;
  bool eo = s.evenOddFill != 0;
  if (s.nullBrush) {
    PaintPath(kPaintStroke);
  } else if (s.hatchedBrush) {
    // A background mode other than OPAQUE shows no hatch background.
    if (s.bkMode == gdi::kBkOpaque)
      PaintPath(AreaPaint(!s.nullPen, eo));
    else if (s.nullPen)
      PathDiscard();
    else
      PaintPath(kPaintStroke);
  } else if (s.patternImage != nullptr) {
    FillPathWithPattern(eo);  // the outline is not stroked
  } else {
    PaintPath(AreaPaint(!s.nullPen, eo));
  }
}

// After a shape: paint it now outside a bracket; inside one a following
// LINETO starts a figure of its own.
void EndShape(bool area) {
  MetaState.figureOpen = 0;
  if (MetaState.pathState != 0) return;
  if (area)
    FinishPath();
  else
    PaintPath(kPaintStroke);
}

void MeasurePoints(const gdi::EmfPoints& points) {
  for (uint32_t i = 0; i < points.count; ++i) {
    float x, y;
    MappedPoint(points.At(i), x, y);
    ExtendMeasuredBounds(x, y);
  }
}

// MoveTo the first point, LineTo the others.
void AddPoints(const gdi::EmfPoints& points, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    float x, y;
    MappedPoint(points.At(first + i), x, y);
    if (i == 0)
      PathMoveTo(x, y);
    else
      PathLineTo(x, y);
  }
}

// A box record (ELLIPSE, ARC, PIE): the box, its two mapped corners and,
// for ARC and PIE, the angles of the radial points. False, with the
// warning, when the record is too short.
struct BoxRecord {
  gdi::RectL box;
  float c[4] = {};
  float start = 0, end = 0;
};

bool ReadBoxRecord(const gdi::EmfRecord& r, BoxRecord& out) {
  auto rect = r.Rect(8);
  bool radials = r.type != gdi::kEmrEllipse;
  auto start = r.Point(24), end = r.Point(32);
  if (!rect || (radials && (!start || !end))) {
    MetaWarnUnsupported();
    return false;
  }
  out.box = *rect;
  MappedPoint(gdi::PointL{rect->left, rect->top}, out.c[0], out.c[1]);
  MappedPoint(gdi::PointL{rect->right, rect->bottom}, out.c[2], out.c[3]);
  if (radials) {
    out.start = EllipseAngleOfPoint(*rect, *start);
    out.end = EllipseAngleOfPoint(*rect, *end);
  }
  return true;
}

void MeasureCorners(const BoxRecord& b) {
  ExtendMeasuredBounds(b.c[0], b.c[1]);
  ExtendMeasuredBounds(b.c[2], b.c[3]);
}

}  // namespace

float EllipseAngleOfPoint(const gdi::RectL& box, const gdi::PointL& point) {
  constexpr double kPiD = 3.141592;
  float cx = static_cast<float>(static_cast<int64_t>(box.left) + box.right) / 2;
  float cy = static_cast<float>(static_cast<int64_t>(box.top) + box.bottom) / 2;
  double w = static_cast<double>(box.right) - box.left;
  double h = static_cast<double>(box.bottom) - box.top;
  if (w < 0.0001) w = 0.0001;
  if (h < 0.0001) h = 0.0001;
  double ratio = h / w;
  double px = point.x, py = point.y;
  double dx = std::fabs(px - cx);
  double dy = std::fabs(py - cy);
  if (dy < 0.0001) dy = 0.0001;
  double t = std::atan(dx * ratio / dy) * 180.0 / kPiD;
  double a;
  if (px >= cx)
    a = py <= cy ? t : 180.0 - t;
  else
    a = py > cy ? 180.0 + t : 360.0 - t;
  return static_cast<float>(a);
}

void AddEllipticArc(float x1, float y1, float x2, float y2, float start, float end, bool fromCentre) {
  if (!std::isfinite(start) || !std::isfinite(end)) return;
  float left = std::fmin(x1, x2), right = std::fmax(x1, x2);
  float bottom = std::fmin(y1, y2), top = std::fmax(y1, y2);
  start = std::fmod(start, 360.0f);
  end = std::fmod(end, 360.0f);
  if (start < 0) start += 360.0f;
  if (end < 0) end += 360.0f;
  float sweep = end > start ? end - start : 360.0f - start + end;
  int n = (static_cast<int>(sweep) + 89) / 90;
  if (n <= 0) return;  // under a degree: nothing at all
  float step = sweep / static_cast<float>(n);
  float theta0 = 360.0f - start + 90.0f - sweep;
  if (theta0 < 0) theta0 += 360.0f;
  if (theta0 > 360.0f) theta0 -= 360.0f;
  float cx = (left + right) / 2, cy = (bottom + top) / 2;
  float rx = (right - left) / 2, ry = (top - bottom) / 2;
  double half = static_cast<double>(step * kPi / 360.0f);
  double s = std::sin(half);
  if (s >= 0 && s < 0.0001) s = 0.0001;
  if (s < 0 && s > -0.0001) s = -0.0001;
  float k = static_cast<float>(std::fabs(1.3333334f * (1.0 - std::cos(half)) / s));
  if (fromCentre) PathMoveTo(cx, cy);
  for (int i = 0; i < n; ++i) {
    double a = static_cast<double>((theta0 + static_cast<float>(i) * step) * kPi / 180.0f);
    double b = static_cast<double>((theta0 + static_cast<float>(i + 1) * step) * kPi / 180.0f);
    float ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
    float cb = static_cast<float>(std::cos(b)), sb = static_cast<float>(std::sin(b));
    float p0x = cx + rx * ca, p0y = cy + ry * sa;
    if (i == 0) {
      if (fromCentre)
        PathLineTo(p0x, p0y);
      else
        PathMoveTo(p0x, p0y);
    }
    PathCurveTo(cx + rx * (ca - k * sa), cy + ry * (sa + k * ca), cx + rx * (cb + k * sb), cy + ry * (sb - k * cb),
                cx + rx * cb, cy + ry * sb);
  }
  if (fromCentre) PathLineTo(cx, cy);
}

void HandlePolyline(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NoPenOutsideBracket()) return;
  if (MetaState.measuring) return MeasurePoints(poly->points);
  AddPoints(poly->points, 0, poly->points.count);
  EndShape(false);
}

void HandlePolyBezier16(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NoPenOutsideBracket()) return;
  const gdi::EmfPoints& pts = poly->points;
  if (pts.count < 4) return;
  uint32_t segments = (pts.count - 1) / 3;
  bool joined = MetaState.pathState != 0;
  for (uint32_t i = 0; i < segments; ++i) {
    float x0, y0, x1, y1, x2, y2, x3, y3;
    MappedPoint(pts.At(3 * i), x0, y0);
    MappedPoint(pts.At(3 * i + 3), x3, y3);
    if (MetaState.measuring) {
      ExtendMeasuredBounds(x0, y0);
      ExtendMeasuredBounds(x3, y3);
      continue;
    }
    MappedPoint(pts.At(3 * i + 1), x1, y1);
    MappedPoint(pts.At(3 * i + 2), x2, y2);
    if (i == 0 || !joined) PathMoveTo(x0, y0);
    PathCurveTo(x1, y1, x2, y2, x3, y3);
    // Outside a bracket each segment is a path of its own.
    if (!joined) PaintPath(kPaintStroke);
  }
  MetaState.figureOpen = 0;
}

void HandlePolygon16(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NothingToPaint()) return;
  if (MetaState.measuring) return MeasurePoints(poly->points);
  ApplyHatchBackgroundFill();
  AddPoints(poly->points, 0, poly->points.count);
  PathClosePath();
  EndShape(true);
}

void HandlePolyPolygon16(const gdi::EmfRecord& r) {
  auto poly = gdi::ReadPolyPoly(r);
  if (!poly) return MetaWarnUnsupported();
  if (NothingToPaint()) return;
  if (MetaState.measuring) return MeasurePoints(poly->points);
  ApplyHatchBackgroundFill();
  // One path of closed polygons, painted once: inner polygons cut holes by
  // the fill mode.
  uint32_t first = 0;
  for (uint32_t i = 0; i < poly->polyCount; ++i) {
    uint32_t count = poly->CountAt(i);
    AddPoints(poly->points, first, count);
    if (count > 0) PathClosePath();
    first += count;
  }
  EndShape(true);
}

void HandleRectangle(const gdi::EmfRecord& r) {
  auto box = r.Rect(8);
  if (!box) return MetaWarnUnsupported();
  if (NothingToPaint()) return;
  float x = static_cast<float>(box->left), y = static_cast<float>(box->top);
  float w = static_cast<float>(static_cast<int64_t>(box->right) - box->left);
  float h = static_cast<float>(static_cast<int64_t>(box->bottom) - box->top);
  MapPoint(x, y);
  MapSize(w, h);
  if (MetaState.measuring) {
    ExtendMeasuredBounds(x, y - h);
    ExtendMeasuredBounds(x + w, y);
    return;
  }
  ApplyHatchBackgroundFill();
  PathRectangle(x, y - h, w, h);
  EndShape(true);
  // The corners stay square.
  if (r.type == gdi::kEmrRoundRect) MetaWarnUnsupported();
}

void HandleEllipse(const gdi::EmfRecord& r) {
  BoxRecord b;
  if (!ReadBoxRecord(r, b)) return;
  // The null pen and brush are tested after measuring.
  if (MetaState.measuring) return MeasureCorners(b);
  if (NothingToPaint()) return;
  ApplyHatchBackgroundFill();
  if (r.type == gdi::kEmrPie)
    AddEllipticArc(b.c[0], b.c[1], b.c[2], b.c[3], b.end, b.start, true);
  else
    AddEllipticArc(b.c[0], b.c[1], b.c[2], b.c[3], 0, 360, false);
  EndShape(true);
}

void HandleArc(const gdi::EmfRecord& r) {
  BoxRecord b;
  if (!ReadBoxRecord(r, b)) return;
  if (NoPenOutsideBracket()) return;
  // An arc widens the box like an ellipse, so arcs alone are centred too.
  if (MetaState.measuring) return MeasureCorners(b);
  if (b.start == b.end)
    AddEllipticArc(b.c[0], b.c[1], b.c[2], b.c[3], 0, 360, false);
  else
    AddEllipticArc(b.c[0], b.c[1], b.c[2], b.c[3], b.end, b.start, false);
  EndShape(false);
}

void HandleLineTo(const gdi::EmfRecord& r) {
  auto p = r.Point(8);
  if (!p) return MetaWarnUnsupported();
  MetaConverterState& s = MetaState;
  float x, y;
  MappedPoint(*p, x, y);
  if (s.measuring) {
    ExtendMeasuredBounds(s.curPageX, s.curPageY);
    ExtendMeasuredBounds(x, y);
  } else if (!NoPenOutsideBracket()) {
    if (s.pathState == 0) {
      PathMoveTo(s.curPageX, s.curPageY);
      PathLineTo(x, y);
      PaintPath(kPaintStroke);
    } else {
      // Inside a bracket the line continues the figure, as GDI draws it.
      if (!s.figureOpen || PathEmpty()) PathMoveTo(s.curPageX, s.curPageY);
      PathLineTo(x, y);
      s.figureOpen = 1;
    }
  }
  s.curPageX = x;
  s.curPageY = y;
  s.curLogX = static_cast<float>(p->x);
  s.curLogY = static_cast<float>(p->y);
}
