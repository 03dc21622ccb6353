// The converter's own path, its painting, pattern fills and the path
// bracket records.
#include <cmath>
#include <cstdint>

#include "gdi/emf_types.h"
#include "metafile/clip.h"
#include "metafile/converter_state.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

namespace {

// Tiles of one pattern fill; a 1 x 1 pattern over a page would need half a
// million images.
constexpr int64_t kMaxPatternTiles = 16384;
// Segments of one path: a bound on memory whatever the records hold.
constexpr size_t kMaxPathSegments = size_t{1} << 20;

void Push(uint8_t op, float a, float b, float c, float d, float e, float f) {
  if (!MetaWriting()) return;
  if (MetaState.path.size() >= kMaxPathSegments) return MetaWarnUnsupported();
  PathSegment s;
  s.op = op;
  s.v[0] = a;
  s.v[1] = b;
  s.v[2] = c;
  s.v[3] = d;
  s.v[4] = e;
  s.v[5] = f;
  MetaState.path.push_back(s);
}

// Points held to what libHaru can write.
void Add(uint8_t op, float a = 0, float b = 0, float c = 0, float d = 0, float e = 0, float f = 0) {
  Push(op, PdfReal(a), PdfReal(b), PdfReal(c), PdfReal(d), PdfReal(e), PdfReal(f));
}

void Forget() {
  MetaState.path.clear();
  MetaState.figureOpen = 0;
}

bool WriteSegments() { return WritePathSegments(MetaState.path); }

void Widen(float x, float y) {
  MetaConverterState& s = MetaState;
  if (x < s.pathMinX) s.pathMinX = x;
  if (y < s.pathMinY) s.pathMinY = y;
  if (x > s.pathMaxX) s.pathMaxX = x;
  if (y > s.pathMaxY) s.pathMaxY = y;
}

// The path's bounds, control points included (a curve stays inside them).
void PathBounds() {
  MetaConverterState& s = MetaState;
  s.pathMinX = s.pathMinY = 999999.875f;
  s.pathMaxX = s.pathMaxY = 0;
  float x1, y1, x2, y2;
  if (!PathSegmentBounds(s.path, x1, y1, x2, y2)) return;
  Widen(x1, y1);
  Widen(x2, y2);
}

// Closes every figure that is not closed yet (before a fill and stroke).
void CloseFigures() {
  std::vector<PathSegment>& path = MetaState.path;
  std::vector<PathSegment> out;
  out.reserve(path.size() + 8);
  bool open = false;
  for (const PathSegment& seg : path) {
    if (seg.op == kSegMoveTo && open) out.push_back(PathSegment{kSegClosePath, {}});
    out.push_back(seg);
    if (seg.op == kSegMoveTo) open = true;
    if (seg.op == kSegClosePath || seg.op == kSegRectangle) open = false;
  }
  if (open) out.push_back(PathSegment{kSegClosePath, {}});
  path.swap(out);
}

// The clip for the path under construction, its stroke's width included.
int ClipForPath(bool stroke) {
  float x1, y1, x2, y2;
  if (!PathSegmentBounds(MetaState.path, x1, y1, x2, y2)) return kClipNone;
  float pad = stroke ? HPDF_Page_GetLineWidth(MetaState.drawPage) * 0.5f + 1.0f : 0.5f;
  return ClipTest(x1 - pad, y1 - pad, x2 + pad, y2 + pad);
}

bool WritePaint(int paint) {
  if (!WriteSegments()) return false;
  HPDF_Page page = MetaState.drawPage;
  HPDF_STATUS st = HPDF_OK;
  switch (paint) {
    case kPaintFill: st = HPDF_Page_Fill(page); break;
    case kPaintEofill: st = HPDF_Page_Eofill(page); break;
    case kPaintFillStroke: st = HPDF_Page_FillStroke(page); break;
    case kPaintEofillStroke: st = HPDF_Page_EofillStroke(page); break;
    default: st = HPDF_Page_Stroke(page); break;
  }
  return MetaPdfOk(st);
}

// The path painted under the clip; `fill` sets a fill of its own inside
// the drawing's q/Q (the hatch pattern).
void PaintUnderClip(int paint, bool (*fill)()) {
  if (!MetaWriting() || PathEmpty()) return;
  int clip = ClipForPath(paint != kPaintFill && paint != kPaintEofill);
  if (clip == kClipOut) return;
  if (clip == kClipNone && fill == nullptr) {
    WritePaint(paint);
    return;
  }
  if (!PageSaveState(0)) {
    // No saved state left: drawn as it is rather than lost.
    MetaWarnUnsupported();
    WritePaint(paint);
    return;
  }
  if ((clip != kClipWrite || ClipWrite()) && (fill == nullptr || fill())) WritePaint(paint);
  PageRestoreState();
}

// First and one-past-last tile index covering [lo, hi] on a grid of `step`
// anchored at 0.
void TileRange(float lo, float hi, float step, int64_t& first, int64_t& end) {
  first = static_cast<int64_t>(std::floor(static_cast<double>(lo) / step));
  end = static_cast<int64_t>(std::ceil(static_cast<double>(hi) / step));
  if (first < 0) first = 0;
  if (end < first) end = first;
}

// The tiles over the path bounds, held to the page box.
void DrawTiles() {
  MetaConverterState& s = MetaState;
  float tw = s.patternTileW, th = s.patternTileH;
  if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th)) return;
  float minX = std::fmax(s.pathMinX, 0.0f), minY = std::fmax(s.pathMinY, 0.0f);
  float maxX = std::fmin(s.pathMaxX, s.drawPageWidth), maxY = std::fmin(s.pathMaxY, s.drawPageHeight);
  if (!(maxX > minX) || !(maxY > minY)) return;
  int64_t i0, i1, j0, j1;
  TileRange(minX, maxX, tw, i0, i1);
  TileRange(minY, maxY, th, j0, j1);
  int64_t drawn = 0;
  for (int64_t j = j0; j < j1; ++j) {
    for (int64_t i = i0; i < i1; ++i) {
      if (drawn == kMaxPatternTiles) {
        MetaWarnUnsupported();
        return;
      }
      if (!PageDrawImage(s.patternImage, static_cast<float>(i * tw), static_cast<float>(j * th), tw, th)) return;
      ++drawn;
    }
  }
}

}  // namespace

void PathMoveTo(float x, float y) { Add(kSegMoveTo, x, y); }

void PathLineTo(float x, float y) {
  // libHaru needs a current point first.
  Add(PathEmpty() ? kSegMoveTo : kSegLineTo, x, y);
}

void PathCurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (PathEmpty()) PathMoveTo(x1, y1);
  Add(kSegCurveTo, x1, y1, x2, y2, x3, y3);
}

void PathClosePath() {
  if (!PathEmpty()) Add(kSegClosePath);
}

void PathRectangle(float x, float y, float w, float h) {
  // Held to what libHaru can write by its corners, so it keeps its place.
  float x1 = PdfReal(x), y1 = PdfReal(y);
  float x2 = PdfReal(static_cast<float>(static_cast<double>(x) + w));
  float y2 = PdfReal(static_cast<float>(static_cast<double>(y) + h));
  Push(kSegRectangle, x1, y1, x2 - x1, y2 - y1, 0, 0);
}

bool PathEmpty() { return MetaState.path.empty(); }

void PathDiscard() { Forget(); }

void PaintPath(int paint) {
  PaintUnderClip(paint, nullptr);
  Forget();
}

void PaintPathHatched(int paint) {
  PaintUnderClip(paint, WriteHatchFill);
  Forget();
}

void FillPathWithPattern(bool evenOdd) {
  // Each fill saves and restores its own state, so its clip ends with it.
  if (MetaWriting() && !PathEmpty()) {
    int clip = ClipForPath(false);
    if (clip == kClipOut) {
    } else if (!PageSaveState(1)) {
      MetaWarnUnsupported();
    } else {
      HPDF_Page page = MetaState.drawPage;
      if ((clip != kClipWrite || ClipWrite()) && WriteSegments() &&
          MetaPdfOk(evenOdd ? HPDF_Page_Eoclip(page) : HPDF_Page_Clip(page)) &&
          MetaPdfOk(HPDF_Page_EndPath(page))) {
        PathBounds();
        ClipHold held;
        DrawTiles();
      }
      PageRestoreState();
    }
  }
  Forget();
}

namespace {

// The path's outline with the pen (WIDENPATH): filled, it is the stroke.
bool PathWidened = false;

// The stroke in the brush's colour: what filling a widened path shows.
void FillWidened() {
  if (!MetaWriting() || PathEmpty()) return PathDiscard();
  if (!PageSaveState(0)) {
    MetaWarnUnsupported();
    return PathDiscard();
  }
  HPDF_RGBColor fill = HPDF_Page_GetRGBFill(MetaState.drawPage);
  PageSetRgbStroke(fill.r, fill.g, fill.b);
  PaintPath(kPaintStroke);
  PageRestoreState();
}

}  // namespace

void HandlePathBracket(const gdi::EmfRecord& r) {
  MetaConverterState& s = MetaState;
  const bool widened = PathWidened;
  PathWidened = false;
  if (widened && (r.type == gdi::kEmrFillPath || r.type == gdi::kEmrStrokeAndFillPath)) {
    if (s.nullBrush || s.hatchedBrush || s.patternImage != nullptr) MetaWarnUnsupported();
    if (!s.nullBrush) FillWidened();
    PathDiscard();
    s.pathState = 0;
    return;
  }
  switch (r.type) {
    case gdi::kEmrWidenPath:
      PathWidened = s.pathState != 0;
      return;
    case gdi::kEmrBeginPath: s.pathState = 1; return;
    case gdi::kEmrEndPath: s.pathState = 2; return;
    // Filled with the selected brush by the fill mode, as the shapes are.
    case gdi::kEmrFillPath: PaintBySelection(false); break;
    case gdi::kEmrStrokeAndFillPath:
      CloseFigures();
      PaintBySelection(!s.nullPen);
      break;
    case gdi::kEmrStrokePath: PaintPath(kPaintStroke); break;
    default: PathDiscard(); break;  // ABORTPATH: nothing of the path was written
  }
  s.pathState = 0;
}

bool WritePathSegments(const std::vector<PathSegment>& path) {
  HPDF_Page page = MetaState.drawPage;
  for (const PathSegment& s : path) {
    HPDF_STATUS st = HPDF_OK;
    switch (s.op) {
      case kSegMoveTo: st = HPDF_Page_MoveTo(page, s.v[0], s.v[1]); break;
      case kSegLineTo: st = HPDF_Page_LineTo(page, s.v[0], s.v[1]); break;
      case kSegCurveTo: st = HPDF_Page_CurveTo(page, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]); break;
      case kSegClosePath: st = HPDF_Page_ClosePath(page); break;
      case kSegRectangle: st = HPDF_Page_Rectangle(page, s.v[0], s.v[1], s.v[2], s.v[3]); break;
      default: break;
    }
    if (!MetaPdfOk(st)) return false;
  }
  return true;
}

bool PathSegmentBounds(const std::vector<PathSegment>& path, float& x1, float& y1, float& x2, float& y2) {
  bool any = false;
  auto widen = [&](float x, float y) {
    if (!any) {
      x1 = x2 = x;
      y1 = y2 = y;
      any = true;
      return;
    }
    x1 = std::fmin(x1, x);
    y1 = std::fmin(y1, y);
    x2 = std::fmax(x2, x);
    y2 = std::fmax(y2, y);
  };
  for (const PathSegment& seg : path) {
    switch (seg.op) {
      case kSegMoveTo:
      case kSegLineTo: widen(seg.v[0], seg.v[1]); break;
      case kSegCurveTo:
        widen(seg.v[0], seg.v[1]);
        widen(seg.v[2], seg.v[3]);
        widen(seg.v[4], seg.v[5]);
        break;
      case kSegRectangle:
        widen(seg.v[0], seg.v[1]);
        widen(seg.v[0] + seg.v[2], seg.v[1] + seg.v[3]);
        break;
      default: break;
    }
  }
  return any;
}
