// Lines, polygons, Bezier curves and box shapes, drawn at once or added to
// the open path bracket.
//
// In GM_COMPATIBLE (the mode of files without world transforms, unless their
// text records say otherwise) box shapes
// are laid out on the device: the box is converted, ordered and loses its
// right and bottom edge, and arcs run in the arc direction as seen on the
// device whatever the map mode. In GM_ADVANCED the shapes are laid out in
// logical space, keep their edges and follow the transform, rotation
// included.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Shape records become paths in device coordinates, and those paths are filled and stroked at once
// or left in the open bracket. A drawing routine converts its points, picks its destination
// through Target, builds the figure and ends in Finish, which paints when no bracket is recording.
// Curved shapes share AppendArc, and box shapes first get their frame from MakeBox. Shapes that
// continue from the current position read p.dc.current before drawing and store the new position
// afterwards. Flood fill and single pixels bypass paths and work on the surface's pixels.
constexpr double kPi = 3.14159265358979323846;

// Where a shape goes: the open path bracket or a path of its own.
struct Target {
  explicit Target(Player& p) : recording(RecordingPath(p)) {}
  Path* recording;
  Path local;
  Path& out() { return recording ? *recording : local; }
  // Tested once before a shape is added, so a bracket can pass kMaxPathPoints by the points of one
  // shape. A local path is not limited here.
  bool full() const { return recording && recording->pts.size() > kMaxPathPoints; }
};

// The fill comes first so that the outline lies on top of the interior. A missing brush or pen
// just skips its half.
void Render(Player& p, const Path& shape, bool fill, int fillRule) {
  if (shape.Empty()) return;
  if (fill && p.dc.brush) FillDevicePath(p, shape, fillRule, *p.dc.brush, p.dc.rop2);
  if (p.dc.pen) StrokeDevicePath(p, shape, *p.dc.pen);
}

// While a bracket is open the shape was already written into it through out(), so there is nothing
// left to do.
void Finish(Player& p, Target& t, bool fill, int fillRule) {
  if (!t.recording) Render(p, t.local, fill, fillRule);
}

DPoint Device(const Player& p, const PointL& pt) { return ToDeviceRounded(p, pt.x, pt.y); }

// Continuing shapes (LINETO, POLYLINETO, ...) start from the current position.
void StartAtCurrent(const Player& p, Path& path) {
  // An open figure is continued from its own last point; a MoveTo here would split it in two.
  if (!path.figureOpen) path.MoveTo(Device(p, p.dc.current));
}

// The frame a box shape is laid out in: device pixels in GM_COMPATIBLE,
// logical units in GM_ADVANCED; m maps it to the device.
struct BoxFrame {
  // Stays the identity in GM_COMPATIBLE, because the box edges are already device pixels there.
  cairo_matrix_t m{1, 0, 0, 1, 0, 0};
  double l = 0, t = 0, r = 0, b = 0;
  bool advanced = false;
  DPoint Map(double x, double y) const {
    cairo_matrix_transform_point(&m, &x, &y);
    return DPoint{ClampCoord(x), ClampCoord(y)};
  }
  // Brings the ray points of an arc into the same space as the box, so that RayAngle measures both
  // in one unit.
  DPoint Where(const Player& p, const PointL& pt) const {
    if (advanced) return DPoint{static_cast<double>(pt.x), static_cast<double>(pt.y)};
    return Device(p, pt);
  }
};

// False when the box holds nothing to draw.
bool MakeBox(Player& p, const RectL& box, BoxFrame* f) {
  f->advanced = p.advanced;
  if (p.advanced) {
    f->m = p.toDevice;
    f->l = std::min(box.left, box.right);
    f->r = std::max(box.left, box.right);
    f->t = std::min(box.top, box.bottom);
    f->b = std::max(box.top, box.bottom);
    return true;
  }
  // Ordering happens after conversion, since a mirrored mapping can swap the corners. Device edges
  // 10 and 20 give l = 10 and r = 19.
  DPoint a = Device(p, PointL{box.left, box.top}), c = Device(p, PointL{box.right, box.bottom});
  f->l = std::min(a.x, c.x);
  f->r = std::max(a.x, c.x) - 1;  // right and bottom edges are left out
  f->t = std::min(a.y, c.y);
  f->b = std::max(a.y, c.y) - 1;
  const Pen* pen = p.dc.pen.get();
  // The frame shrinks by half the pen so that the stroke stays inside the box. Width 4 moves left
  // and top by 2 and right and bottom by 1; width 5 moves each edge by 2.
  if (pen && (pen->style & kPsStyleMask) == kPsInsideFrame) {
    int w = PenDeviceWidth(p, *pen);
    if (w > 1) {
      f->l += w / 2;
      f->t += w / 2;
      f->r -= (w - 1) / 2;
      f->b -= (w - 1) / 2;
    }
  }
  // A box one pixel wide has r == l and is still drawn; an empty one has r == l - 1 and is
  // rejected.
  return f->r >= f->l && f->b >= f->t;
}

// Angle of the ray from the centre through q on the ellipse (counterclockwise
// on a y-down plane).
double RayAngle(double cx, double cy, double rx, double ry, DPoint q) {
  double dx = q.x - cx, dy = q.y - cy;
  // Dividing by the radii turns the ellipse into a unit circle, which gives the parameter angle
  // AppendArc expects instead of the visible one. With rx = 20 and ry = 10, a point 20 right and
  // 10 up yields 45 degrees, not about 27. A flat box falls through to the plain angle to avoid
  // dividing by zero.
  if (rx > 0 && ry > 0) return std::atan2(-dy / ry, dx / rx);
  return std::atan2(-dy, dx);
}

// Sweep from a0 to a1 in the arc direction; equal rays make a full turn.
double Sweep(double a0, double a1, bool counterclockwise) {
  double d = counterclockwise ? a1 - a0 : a0 - a1;
  // fmod keeps the sign, so a negative difference is lifted by a full turn. From 90 to 0 degrees
  // counterclockwise, -90 becomes 270; clockwise the difference is 90 and the result -90. The
  // small tolerance makes rays that differ by rounding noise count as equal.
  d = std::fmod(d, 2 * kPi);
  if (d <= 1e-9) d += 2 * kPi;
  return counterclockwise ? d : -d;
}

enum ArcKind { kArcOpen, kArcTo, kArcChord, kArcPie };

// ARC, ARCTO, CHORD, PIE. ARCTO leaves the current position at the arc end.
void PlayArc(Player& p, const RectL& box, const PointL& startPt, const PointL& endPt, ArcKind kind) {
  BoxFrame f;
  if (!MakeBox(p, box, &f)) return;
  Target t(p);
  if (t.full()) return;
  Path& out = t.out();
  double cx = (f.l + f.r) / 2, cy = (f.t + f.b) / 2, rx = (f.r - f.l) / 2, ry = (f.b - f.t) / 2;
  double a0 = RayAngle(cx, cy, rx, ry, f.Where(p, startPt));
  double a1 = RayAngle(cx, cy, rx, ry, f.Where(p, endPt));
  double sweep = Sweep(a0, a1, p.dc.arcDirection == kAdCounterClockwise);
  // These starting points must be in the path before AppendArc runs, because it then joins them to
  // the arc with a line: from the current position for ARCTO, from the centre for a pie.
  if (kind == kArcTo) StartAtCurrent(p, out);
  if (kind == kArcPie) out.MoveTo(f.Map(cx, cy));
  AppendArc(out, f.m, cx, cy, rx, ry, a0, sweep, kind == kArcTo || kind == kArcPie);
  // Closing draws the remaining straight edge: the chord itself, or the pie's second radius back
  // to the centre.
  if (kind == kArcChord || kind == kArcPie) out.Close();
  if (kind == kArcTo) {
    double lx, ly;
    // The arc end is known here as a device point, so it is converted back to logical units. If
    // that conversion fails, the current position stays where it was.
    DPoint end = out.last;
    if (ToLogical(p, end, &lx, &ly)) p.dc.current = PointL{static_cast<int32_t>(RoundCoord(ClampCoord(lx))),
                                                           static_cast<int32_t>(RoundCoord(ClampCoord(ly)))};
  }
  // Chord and pie interiors are filled non-zero whatever the fill mode.
  Finish(p, t, kind == kArcChord || kind == kArcPie, kFillWinding);
}

void PlayEllipse(Player& p, const RectL& box) {
  BoxFrame f;
  if (!MakeBox(p, box, &f)) return;
  Target t(p);
  if (t.full()) return;
  double cx = (f.l + f.r) / 2, cy = (f.t + f.b) / 2, rx = (f.r - f.l) / 2, ry = (f.b - f.t) / 2;
  // The direction leaves a lone ellipse looking the same, but it affects winding when the figure
  // shares a path with others.
  double sweep = p.dc.arcDirection == kAdCounterClockwise ? 2 * kPi : -2 * kPi;
  AppendArc(t.out(), f.m, cx, cy, rx, ry, 0, sweep, false);
  t.out().Close();
  Finish(p, t, true, p.dc.fillMode);
}

void PlayRectangle(Player& p, const RectL& box) {
  BoxFrame f;
  if (!MakeBox(p, box, &f)) return;
  Target t(p);
  if (t.full()) return;
  Path& out = t.out();
  // Counterclockwise on the device from the top right, as GDI orders it.
  DPoint c[4] = {{f.r, f.t}, {f.l, f.t}, {f.l, f.b}, {f.r, f.b}};
  // The two swaps reverse the order to top left, top right, bottom right, bottom left.
  if (p.dc.arcDirection == kAdClockwise) std::swap(c[0], c[1]), std::swap(c[2], c[3]);
  for (int i = 0; i < 4; ++i) {
    DPoint d = f.Map(c[i].x, c[i].y);
    // Transformed logical corners can fall between pixels; compatible corners are whole already.
    if (f.advanced) d = DPoint{RoundCoord(d.x), RoundCoord(d.y)};
    if (i == 0)
      out.MoveTo(d);
    else
      out.LineTo(d);
  }
  out.Close();
  Finish(p, t, true, p.dc.fillMode);
}

void PlayRoundRect(Player& p, const RectL& box, const SizeL& corner) {
  BoxFrame f;
  if (!MakeBox(p, box, &f)) return;
  double cw = std::fabs(static_cast<double>(corner.cx)), ch = std::fabs(static_cast<double>(corner.cy));
  if (!f.advanced) {
    // Measuring transformed vectors gives device lengths without sign, whatever the mapping's
    // mirroring or rotation. GM_ADVANCED keeps logical sizes, since f.m scales them later.
    DPoint vx = DeviceVector(p, corner.cx, 0), vy = DeviceVector(p, 0, corner.cy);
    cw = std::hypot(vx.x, vx.y);
    ch = std::hypot(vy.x, vy.y);
  }
  // The corner size is a full ellipse diameter, capped at the box before halving. A corner 300
  // wide on a box 100 wide gives rx = 50, so the top and bottom straight sides vanish.
  double rx = std::min(cw, f.r - f.l) / 2, ry = std::min(ch, f.b - f.t) / 2;
  Target t(p);
  if (t.full()) return;
  Path& out = t.out();
  struct Corner {
    double cx, cy, a0;
  };
  // Corners in counterclockwise order on the device, from the top right.
  Corner corners[4] = {{f.r - rx, f.t + ry, 0},
                       {f.l + rx, f.t + ry, kPi / 2},
                       {f.l + rx, f.b - ry, kPi},
                       {f.r - rx, f.b - ry, 3 * kPi / 2}};
  bool ccw = p.dc.arcDirection == kAdCounterClockwise;
  for (int i = 0; i < 4; ++i) {
    // Clockwise visits corners 0, 3, 2, 1 and runs each quarter backwards from its far end: the
    // top right goes from 90 to 0 degrees, then the bottom right from 360 to 270. Connecting the
    // arcs after the first draws the straight sides.
    const Corner& c = ccw ? corners[i] : corners[(4 - i) % 4];
    double a0 = ccw ? c.a0 : c.a0 + kPi / 2;
    AppendArc(out, f.m, c.cx, c.cy, rx, ry, a0, ccw ? kPi / 2 : -kPi / 2, i > 0);
  }
  out.Close();
  Finish(p, t, true, p.dc.fillMode);
}

void PlayAngleArc(Player& p, const PointL& centre, uint32_t radius, float start, float sweepDeg) {
  Target t(p);
  if (t.full()) return;
  Path& out = t.out();
  double r = radius, a0 = start * kPi / 180, sweep = sweepDeg * kPi / 180;
  // The sweep is bounded: a full turn more or less looks the same.
  if (sweep > 4 * kPi) sweep = 4 * kPi;
  if (sweep < -4 * kPi) sweep = -4 * kPi;
  StartAtCurrent(p, out);
  // Centre and radius are logical in both graphics modes, so the full transform is used and no box
  // frame is needed.
  AppendArc(out, p.toDevice, centre.x, centre.y, r, r, a0, sweep, true);
  // The same formula as in AppendArc, evaluated in logical units, so the end needs no conversion
  // back from the device.
  double ex = centre.x + r * std::cos(a0 + sweep), ey = centre.y - r * std::sin(a0 + sweep);
  p.dc.current = PointL{static_cast<int32_t>(RoundCoord(ClampCoord(ex))), static_cast<int32_t>(RoundCoord(ClampCoord(ey)))};
  Finish(p, t, false, p.dc.fillMode);
}

// POLYDRAW: every type valid (three Bezier points in a row) or nothing drawn.
void PlayPolyDraw(Player& p, const EmfPolyDraw& v) {
  const uint32_t n = v.points.count;
  // This pass checks the types before the path is touched, so a bad record leaves no partial
  // figure in an open bracket.
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t type = v.types[i] & static_cast<uint8_t>(~kPtCloseFigure);
    if (type == kPtBezierTo) {
      if (i + 2 >= n || (v.types[i + 1] & ~kPtCloseFigure) != kPtBezierTo ||
          (v.types[i + 2] & ~kPtCloseFigure) != kPtBezierTo)
        return;
      // Together with the loop's own increment this steps over the whole triple: a curve starting
      // at index 1 continues at 4.
      i += 2;
    } else if (type != kPtMoveTo && type != kPtLineTo) {
      return;
    }
  }
  Target t(p);
  if (t.full()) return;
  Path& out = t.out();
  StartAtCurrent(p, out);
  // Starts as the old position so that a record without points leaves it unchanged.
  PointL last = p.dc.current;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t raw = v.types[i];
    uint8_t type = raw & static_cast<uint8_t>(~kPtCloseFigure);
    PointL q = v.points.At(i);
    if (type == kPtMoveTo) {
      out.MoveTo(Device(p, q));
    } else if (type == kPtLineTo) {
      out.LineTo(Device(p, q));
    } else {
      PointL q2 = v.points.At(i + 1), q3 = v.points.At(i + 2);
      out.CurveTo(Device(p, q), Device(p, q2), Device(p, q3));
      i += 2;
      q = q3;
      // For a curve, the close flag that counts is the one on its third point.
      raw = v.types[i];
    }
    last = q;
    if (raw & kPtCloseFigure) out.Close();
  }
  p.dc.current = last;
  Finish(p, t, false, p.dc.fillMode);
}

// Flood fill on the device pixels from a point: up to a border colour, or
// over a surface colour.
void PlayFloodFill(Player& p, const PointL& at, uint32_t colorref, uint32_t mode) {
  DPoint d = Device(p, at);
  // Bounds are tested on the doubles before they are cast and used as pixel indices.
  if (d.x < 0 || d.y < 0 || d.x >= p.width || d.y >= p.height || !p.dc.brush) return;
  const cairo_region_t* clip = EffectiveClip(p);
  int x = static_cast<int>(d.x), y = static_cast<int>(d.y);
  if (clip && !cairo_region_contains_point(clip, x, y)) return;
  // Cairo may hold back drawing; flushing makes the pixels current before they are read directly.
  cairo_surface_flush(p.surface);
  const uint32_t target = RgbOf(colorref);
  const bool surface = mode == kFloodFillSurface;
  auto fillable = [&](int px, int py) {
    // The top byte of a pixel carries no colour and is left out of the comparison.
    uint32_t c = PixelRow(p, py)[px] & 0xFFFFFFu;
    return surface ? c == target : c != target;
  };
  if (!fillable(x, y)) return;
  // One byte per pixel marks what already belongs to a run, which keeps runs from overlapping and
  // lets the search end.
  std::vector<uint8_t> seen(static_cast<size_t>(p.width) * p.height, 0);
  std::vector<std::pair<int, int>> stack{{x, y}};
  std::vector<cairo_rectangle_int_t> runs;
  while (!stack.empty()) {
    auto [sx, sy] = stack.back();
    stack.pop_back();
    uint8_t* row = &seen[static_cast<size_t>(sy) * p.width];
    // A seed can be covered by another run while it waits, or may have been pushed without a
    // colour test, so both are checked again.
    if (row[sx] || !fillable(sx, sy)) continue;
    int x0 = sx, x1 = sx;
    while (x0 > 0 && !row[x0 - 1] && fillable(x0 - 1, sy)) --x0;
    while (x1 + 1 < p.width && !row[x1 + 1] && fillable(x1 + 1, sy)) ++x1;
    for (int i = x0; i <= x1; ++i) row[i] = 1;
    runs.push_back(cairo_rectangle_int_t{x0, sy, x1 - x0 + 1, 1});
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= p.height) continue;
      // A fillable stretch in the neighbouring row needs one seed, placed at the run's left end or
      // just after a seen or unfillable pixel. The pixel's own colour is not tested here; popping
      // discards bad seeds.
      for (int i = x0; i <= x1; ++i)
        if (!seen[static_cast<size_t>(ny) * p.width + i] && (i == x0 || seen[static_cast<size_t>(ny) * p.width + i - 1] ||
                                                              !fillable(i - 1, ny)))
          stack.emplace_back(i, ny);
    }
  }
  // Painting waits until the search is over, since new pixels would change what fillable reports.
  // The brush is copied whatever the DC's ROP2.
  Region region = MakeRegion(cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size())));
  if (region) FillDeviceRegion(p, region.get(), *p.dc.brush, kR2CopyPen);
}

int PlayPolyRecord(Player& p, const EmfRecord& r) {
  auto v = ReadPoly(r);
  if (!v) return kRecordBad;
  const EmfPoints& pts = v->points;
  const uint32_t n = pts.count;
  Target t(p);
  if (t.full()) return kRecordDone;
  Path& out = t.out();
  switch (r.type) {
    case kEmrPolyline:
    case kEmrPolyline16:
      // A readable record with too few points counts as done and draws nothing; kRecordBad is for
      // data that cannot be read.
      if (n < 2) return kRecordDone;
      out.MoveTo(Device(p, pts.At(0)));
      for (uint32_t i = 1; i < n; ++i) out.LineTo(Device(p, pts.At(i)));
      Finish(p, t, false, p.dc.fillMode);
      break;
    case kEmrPolylineTo:
    case kEmrPolylineTo16:
      if (n == 0) return kRecordDone;
      StartAtCurrent(p, out);
      for (uint32_t i = 0; i < n; ++i) out.LineTo(Device(p, pts.At(i)));
      // The stored position is the recorded logical point, so no device rounding enters it.
      p.dc.current = pts.At(n - 1);
      Finish(p, t, false, p.dc.fillMode);
      break;
    case kEmrPolygon:
    case kEmrPolygon16:
      if (n < 2) return kRecordDone;
      out.MoveTo(Device(p, pts.At(0)));
      for (uint32_t i = 1; i < n; ++i) out.LineTo(Device(p, pts.At(i)));
      out.Close();
      Finish(p, t, true, p.dc.fillMode);
      break;
    case kEmrPolyBezier:
    case kEmrPolyBezier16:
      // One start point plus three per curve: 4, 7, 10 and so on. Seven points give curves
      // starting at indices 1 and 4.
      if (n < 4 || (n - 1) % 3 != 0) return kRecordDone;
      out.MoveTo(Device(p, pts.At(0)));
      for (uint32_t i = 1; i + 2 < n; i += 3)
        out.CurveTo(Device(p, pts.At(i)), Device(p, pts.At(i + 1)), Device(p, pts.At(i + 2)));
      Finish(p, t, false, p.dc.fillMode);
      break;
    default:  // POLYBEZIERTO
      // The current position serves as the start point, so the count must be a plain multiple of
      // three.
      if (n < 3 || n % 3 != 0) return kRecordDone;
      StartAtCurrent(p, out);
      for (uint32_t i = 0; i + 2 < n; i += 3)
        out.CurveTo(Device(p, pts.At(i)), Device(p, pts.At(i + 1)), Device(p, pts.At(i + 2)));
      p.dc.current = pts.At(n - 1);
      Finish(p, t, false, p.dc.fillMode);
      break;
  }
  return kRecordDone;
}

int PlayPolyPolyRecord(Player& p, const EmfRecord& r) {
  auto v = ReadPolyPoly(r);
  if (!v) return kRecordBad;
  bool polygon = r.type == kEmrPolyPolygon || r.type == kEmrPolyPolygon16;
  Target t(p);
  if (t.full()) return kRecordDone;
  Path& out = t.out();
  uint32_t at = 0;
  for (uint32_t k = 0; k < v->polyCount; ++k) {
    uint32_t count = v->CountAt(k);
    if (count >= 2) {
      out.MoveTo(Device(p, v->points.At(at)));
      for (uint32_t i = 1; i < count; ++i) out.LineTo(Device(p, v->points.At(at + i)));
      if (polygon) out.Close();
    }
    // Advances past skipped polygons too, or later ones would read the wrong points: counts 3, 1,
    // 4 put the third at index 4.
    at += count;
  }
  // The polygons are painted as one path, so overlaps and holes follow the fill mode across the
  // whole set.
  Finish(p, t, polygon, p.dc.fillMode);
  return kRecordDone;
}

}  // namespace

// Splits the sweep into pieces of at most a quarter turn and appends one cubic Bezier for each.
// Control points are computed before m is applied, which works because an affine map of a Bezier
// is the Bezier of the mapped points. Angles are in radians, and a positive sweep runs
// counterclockwise when y points down.
void AppendArc(Path& path, const cairo_matrix_t& m, double cx, double cy, double rx, double ry, double a0,
               double sweep, bool connect) {
  auto map = [&](double x, double y) {
    cairo_matrix_transform_point(&m, &x, &y);
    return DPoint{ClampCoord(x), ClampCoord(y)};
  };
  auto at = [&](double a) { return DPoint{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
  auto slope = [&](double a) { return DPoint{-rx * std::sin(a), -ry * std::cos(a)}; };
  DPoint s = at(a0);
  if (connect)
    path.LineTo(map(s.x, s.y));
  else
    path.MoveTo(map(s.x, s.y));
  // The small subtraction keeps a quarter turn with rounding noise from becoming two pieces; 100
  // degrees gives two of 50.
  int pieces = static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9));
  // A zero sweep still appends one curve, so the path gets its end point.
  if (pieces < 1) pieces = 1;
  double step = sweep / pieces;
  // Handle length relative to the slope, about 0.5523 for a quarter turn. It turns negative with a
  // clockwise step, which points the handles the right way without a separate case.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    double b0 = a0 + step * i, b1 = b0 + step;
    DPoint p0 = at(b0), p1 = at(b1), d0 = slope(b0), d1 = slope(b1);
    path.CurveTo(map(p0.x + k * d0.x, p0.y + k * d0.y), map(p1.x - k * d1.x, p1.y - k * d1.y), map(p1.x, p1.y));
  }
}

int PlayShapeRecord(Player& p, const EmfRecord& r) {
  DcState& dc = p.dc;
  switch (r.type) {
    case kEmrMoveToEx: {
      auto pt = r.Point(8);
      if (!pt) return kRecordBad;
      dc.current = *pt;
      // Inside a bracket the move starts a new figure at once; otherwise StartAtCurrent picks up
      // the position when a line needs it.
      if (Path* path = RecordingPath(p)) path->MoveTo(Device(p, *pt));
      return kRecordDone;
    }
    case kEmrLineTo: {
      auto pt = r.Point(8);
      if (!pt) return kRecordBad;
      Target t(p);
      if (!t.full()) {
        StartAtCurrent(p, t.out());
        t.out().LineTo(Device(p, *pt));
        Finish(p, t, false, dc.fillMode);
      }
      // The position moves even when a full bracket took no line.
      dc.current = *pt;
      return kRecordDone;
    }
    case kEmrPolyline:
    case kEmrPolyline16:
    case kEmrPolylineTo:
    case kEmrPolylineTo16:
    case kEmrPolygon:
    case kEmrPolygon16:
    case kEmrPolyBezier:
    case kEmrPolyBezier16:
    case kEmrPolyBezierTo:
    case kEmrPolyBezierTo16:
      return PlayPolyRecord(p, r);
    case kEmrPolyPolyline:
    case kEmrPolyPolyline16:
    case kEmrPolyPolygon:
    case kEmrPolyPolygon16:
      return PlayPolyPolyRecord(p, r);
    case kEmrPolyDraw:
    case kEmrPolyDraw16: {
      auto v = ReadPolyDraw(r);
      if (!v) return kRecordBad;
      PlayPolyDraw(p, *v);
      return kRecordDone;
    }
    case kEmrRectangle:
    case kEmrEllipse: {
      auto box = r.Rect(8);
      if (!box) return kRecordBad;
      if (r.type == kEmrRectangle)
        PlayRectangle(p, *box);
      else
        PlayEllipse(p, *box);
      return kRecordDone;
    }
    case kEmrRoundRect: {
      auto box = r.Rect(8);
      auto corner = r.Size(24);
      if (!box || !corner) return kRecordBad;
      PlayRoundRect(p, *box, *corner);
      return kRecordDone;
    }
    case kEmrArc:
    case kEmrArcTo:
    case kEmrChord:
    case kEmrPie: {
      auto box = r.Rect(8);
      auto start = r.Point(24), end = r.Point(32);
      if (!box || !start || !end) return kRecordBad;
      ArcKind kind = r.type == kEmrArc ? kArcOpen : r.type == kEmrArcTo ? kArcTo : r.type == kEmrChord ? kArcChord : kArcPie;
      PlayArc(p, *box, *start, *end, kind);
      return kRecordDone;
    }
    case kEmrAngleArc: {
      auto centre = r.Point(8);
      auto radius = r.U32(16);
      // Both floats are checked for presence here, so an empty value below does not mean a short
      // record; it is skipped as done.
      if (!centre || !radius || !r.Has(20, 8)) return kRecordBad;
      auto start = r.F32(20), sweep = r.F32(24);
      if (start && sweep) PlayAngleArc(p, *centre, *radius, *start, *sweep);
      return kRecordDone;
    }
    case kEmrSetPixelV: {
      auto pt = r.Point(8);
      auto color = r.U32(16);
      if (!pt || !color) return kRecordBad;
      DPoint d = Device(p, *pt);
      if (d.x < 0 || d.y < 0 || d.x >= p.width || d.y >= p.height || dc.rop2 == kR2Nop) return kRecordDone;
      int x = static_cast<int>(d.x), y = static_cast<int>(d.y);
      cairo_surface_flush(p.surface);
      // The pixel is passed as a one-by-one box, so the write happens where the clip admits it.
      ForEachClipRect(p, IRect{x, y, x + 1, y + 1}, [&](const IRect&) {
        uint32_t& px = PixelRow(p, y)[x];
        px = ApplyRop2(dc.rop2, RgbOf(*color), px) & 0xFFFFFFu;
      });
      // Cairo must be told about pixels changed behind its back, just as it was flushed before the
      // change.
      cairo_surface_mark_dirty_rectangle(p.surface, x, y, 1, 1);
      return kRecordDone;
    }
    case kEmrExtFloodFill: {
      auto pt = r.Point(8);
      auto color = r.U32(16), mode = r.U32(20);
      if (!pt || !color || !mode) return kRecordBad;
      PlayFloodFill(p, *pt, *color & 0xFFFFFFu, *mode);
      return kRecordDone;
    }
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
