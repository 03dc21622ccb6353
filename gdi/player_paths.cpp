// Device-space paths and the path bracket: BEGINPATH ... ENDPATH collect
// the shapes of the records between them (in device space, as each record
// is played), and FILLPATH, STROKEPATH, STROKEANDFILLPATH, SELECTCLIPPATH,
// FLATTENPATH and WIDENPATH use what was collected.
#include <algorithm>
#include <cmath>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Adds lines approximating the curve from p0 to p3, halving it until it is flat. Only end points
// are added, so p0 must already be the current point of out.
void FlattenCurve(Path& out, DPoint p0, DPoint p1, DPoint p2, DPoint p3, int depth) {
  // Flat enough when both control points are within 0.25 px of the chord.
  double dx = p3.x - p0.x, dy = p3.y - p0.y;
  double len = std::hypot(dx, dy);
  double d1, d2;
  if (len > 1e-9) {
    // The cross product divided by the chord length is the distance from the chord's line. For a
    // chord from (0, 0) to (10, 0) and a control point (3, 4) that is 40 / 10 = 4.
    d1 = std::fabs((p1.x - p0.x) * dy - (p1.y - p0.y) * dx) / len;
    d2 = std::fabs((p2.x - p0.x) * dy - (p2.y - p0.y) * dx) / len;
  } else {
    // When the ends meet there is no chord to measure from, so the distance to the start point is
    // used and a loop still gets divided.
    d1 = std::hypot(p1.x - p0.x, p1.y - p0.y);
    d2 = std::hypot(p2.x - p0.x, p2.y - p0.y);
  }
  // The depth limit bounds the recursion for curves that never pass the flatness test.
  if (depth >= kMaxCurveDepth || (d1 <= 0.25 && d2 <= 0.25)) {
    out.LineTo(p3);
    return;
  }
  auto mid = [](DPoint a, DPoint b) { return DPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  // Halves the curve by repeated midpoints: m lies on the curve, and each half is again a cubic
  // with its own control points.
  DPoint a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
  DPoint ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
  FlattenCurve(out, p0, a, ab, m, depth + 1);
  FlattenCurve(out, m, bc, c, p3, depth + 1);
}

// The same figures with every open one closed.
Path Closed(const Path& in) {
  // Rebuilt through the Path methods so that figureOpen tells which figures still need closing; k
  // steps through the points by the number each op uses.
  Path out;
  size_t k = 0;
  for (uint8_t op : in.ops) {
    switch (op) {
      case kSegMove:
        if (out.figureOpen) out.Close();
        out.MoveTo(in.pts[k++]);
        break;
      case kSegLine: out.LineTo(in.pts[k++]); break;
      case kSegCurve:
        out.CurveTo(in.pts[k], in.pts[k + 1], in.pts[k + 2]);
        k += 3;
        break;
      default: out.Close(); break;
    }
  }
  if (out.figureOpen) out.Close();
  // Copied by hand, since replaying the ops does not carry the widening over.
  out.widened = in.widened;
  out.stroke = in.stroke;
  return out;
}

// The finished path (after ENDPATH) for the records that consume it.
std::shared_ptr<Path> TakeFinishedPath(Player& p) {
  // While the bracket is still open the path is left alone, so a record that comes too early does
  // not destroy it.
  if (p.dc.inPath || !p.dc.path) return nullptr;
  // Moving it out of the DC means a path can be used only once.
  std::shared_ptr<Path> path = std::move(p.dc.path);
  p.dc.path = nullptr;
  return path;
}

}  // namespace

// ---- Path -----------------------------------------------------------------------------

void Path::MoveTo(DPoint p) {
  if (!ops.empty() && ops.back() == kSegMove) {
    pts.back() = p;  // a move right after a move replaces it
  } else {
    ops.push_back(kSegMove);
    pts.push_back(p);
  }
  figureOpen = true;
  start = last = p;
}

void Path::LineTo(DPoint p) {
  // After a close, last is the start of the closed figure. A line drawn then opens a new figure
  // there, so each figure in ops begins with a move.
  if (!figureOpen) MoveTo(last);
  ops.push_back(kSegLine);
  pts.push_back(p);
  last = p;
}

void Path::CurveTo(DPoint a, DPoint b, DPoint c) {
  if (!figureOpen) MoveTo(last);
  ops.push_back(kSegCurve);
  pts.push_back(a);
  pts.push_back(b);
  pts.push_back(c);
  last = c;
}

void Path::Close() {
  // A second close in a row has no figure to act on and is ignored.
  if (!figureOpen) return;
  ops.push_back(kSegClose);
  figureOpen = false;
  last = start;
}

void Path::Append(const Path& other) {
  // Beyond the point limit the whole addition is dropped, never a part of it, so ops and pts stay
  // in step.
  if (other.ops.empty() || pts.size() + other.pts.size() > kMaxPathPoints) return;
  ops.insert(ops.end(), other.ops.begin(), other.ops.end());
  pts.insert(pts.end(), other.pts.begin(), other.pts.end());
  // Takes over the other path's current point and figure state, so later lines continue from its
  // end.
  figureOpen = other.figureOpen;
  start = other.start;
  last = other.last;
}

void FlattenPath(const Path& in, Path& out) {
  // Clears out before in is read, so the two must be different objects.
  out = Path{};
  size_t k = 0;
  for (uint8_t op : in.ops) {
    switch (op) {
      case kSegMove: out.MoveTo(in.pts[k++]); break;
      case kSegLine: out.LineTo(in.pts[k++]); break;
      case kSegCurve: {
        // Copied because out.last moves with every line that is added.
        DPoint from = out.last;
        if (!out.figureOpen) out.MoveTo(from);
        FlattenCurve(out, from, in.pts[k], in.pts[k + 1], in.pts[k + 2], 0);
        k += 3;
        break;
      }
      default: out.Close(); break;
    }
  }
  out.widened = in.widened;
  out.stroke = in.stroke;
}

// Replaces the context's current path, shifted by (dx, dy). Curves are passed on as curves,
// leaving the flattening to cairo.
void AddCairoPath(cairo_t* cr, const Path& path, double dx, double dy) {
  cairo_new_path(cr);
  size_t k = 0;
  for (uint8_t op : path.ops) {
    switch (op) {
      case kSegMove:
        cairo_move_to(cr, path.pts[k].x + dx, path.pts[k].y + dy);
        ++k;
        break;
      case kSegLine:
        cairo_line_to(cr, path.pts[k].x + dx, path.pts[k].y + dy);
        ++k;
        break;
      case kSegCurve:
        cairo_curve_to(cr, path.pts[k].x + dx, path.pts[k].y + dy, path.pts[k + 1].x + dx,
                       path.pts[k + 1].y + dy, path.pts[k + 2].x + dx, path.pts[k + 2].y + dy);
        k += 3;
        break;
      default: cairo_close_path(cr); break;
    }
  }
}

// Curve control points are counted as well. A curve stays inside the hull of its four points, so
// the box may be too large but not too small. With no points it returns false and sets nothing.
bool PathBounds(const Path& path, double* x0, double* y0, double* x1, double* y1) {
  if (path.pts.empty()) return false;
  *x0 = *x1 = path.pts[0].x;
  *y0 = *y1 = path.pts[0].y;
  for (const DPoint& q : path.pts) {
    *x0 = std::min(*x0, q.x);
    *x1 = std::max(*x1, q.x);
    *y0 = std::min(*y0, q.y);
    *y1 = std::max(*y1, q.y);
  }
  return true;
}

// The path to record into, or null outside a bracket. A path shared with another holder is copied
// before the caller can change it.
Path* RecordingPath(Player& p) {
  if (!p.dc.inPath) return nullptr;
  if (!p.dc.path)
    p.dc.path = std::make_shared<Path>();
  else if (p.dc.path.use_count() > 1)
    p.dc.path = std::make_shared<Path>(*p.dc.path);  // saved states keep theirs
  return p.dc.path.get();
}

int PlayPathRecord(Player& p, const EmfRecord& r) {
  DcState& dc = p.dc;
  switch (r.type) {
    // Starts an empty path and drops this DC's hold on an earlier one, finished or not.
    case kEmrBeginPath:
      dc.path = std::make_shared<Path>();
      dc.inPath = true;
      return kRecordDone;
    case kEmrEndPath:
      // The path stays in the DC until a later record takes it.
      dc.inPath = false;
      return kRecordDone;
    case kEmrAbortPath:
      dc.path = nullptr;
      dc.inPath = false;
      return kRecordDone;
    case kEmrCloseFigure:
      if (Path* path = RecordingPath(p)) path->Close();
      return kRecordDone;
    case kEmrFillPath:
    case kEmrStrokePath:
    case kEmrStrokeAndFillPath: {
      std::shared_ptr<Path> path = TakeFinishedPath(p);
      if (!path) return kRecordDone;
      // Stroking alone keeps open figures open, so it runs before the closing step that the
      // filling records need.
      if (r.type == kEmrStrokePath) {
        if (dc.pen) StrokeDevicePath(p, *path, *dc.pen);
        return kRecordDone;
      }
      Path closed = path->widened ? *path : Closed(*path);
      // The fill comes first so that the stroke lies on top of it.
      if (dc.brush) FillDevicePath(p, closed, dc.fillMode, *dc.brush, dc.rop2);
      if (r.type == kEmrStrokeAndFillPath && dc.pen) StrokeDevicePath(p, closed, *dc.pen);
      return kRecordDone;
    }
    case kEmrFlattenPath:
      // Builds a new path instead of changing the old one, which other holders of the shared
      // pointer may still use.
      if (!dc.inPath && dc.path) {
        Path flat;
        FlattenPath(*dc.path, flat);
        dc.path = std::make_shared<Path>(std::move(flat));
      }
      return kRecordDone;
    case kEmrWidenPath: {
      StrokeStyle style;
      // Widening needs a finished path that is not yet widened and a pen that WidePenStyle
      // accepts; otherwise the path stays as it was.
      if (!dc.inPath && dc.path && !dc.path->widened && dc.pen && WidePenStyle(p, *dc.pen, &style)) {
        auto widened = std::make_shared<Path>(*dc.path);
        // No outline is computed here. The path keeps its figures along with the stroke settings
        // of the current pen, and FillDevicePath strokes them later, so choosing another pen
        // afterwards has no effect on it.
        widened->widened = true;
        widened->stroke = style;
        dc.path = std::move(widened);
      }
      return kRecordDone;
    }
    case kEmrSelectClipPath: {
      auto mode = r.U32(8);
      // Checked before the path is taken, so a record too short to hold a mode leaves the path in
      // place.
      if (!mode) return kRecordBad;
      std::shared_ptr<Path> path = TakeFinishedPath(p);
      // A mode out of range still uses up the path but leaves the clip as it was.
      if (!path || *mode < kRgnAnd || *mode > kRgnCopy) return kRecordDone;
      Path closed = path->widened ? *path : Closed(*path);
      cairo_fill_rule_t rule = dc.fillMode == kFillWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
      Region region = RegionFromPath(p, closed, rule);
      if (region) CombineClip(p, region, static_cast<int>(*mode));
      return kRecordDone;
    }
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
