// Logical units to page points, the clip box and the culling tests.
#include "metafile/mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "core/log.h"
#include "core/settings.h"
#include "gdi/emf_types.h"
#include "metafile/converter_state.h"

namespace {

// Font sizes up to the page's shorter side are drawn as they are (formulas
// on big pages); an em the page cannot hold is limited to that side, and
// to this on a smaller page.
constexpr float kMaxFontPoints = 300.0f;

float FontSizeLimit() {
  const MetaConverterState& s = MetaState;
  return std::max(kMaxFontPoints, std::floor(std::min(s.drawPageWidth, s.drawPageHeight)));
}

// A resolution of 0 is never divided by: it stands for 72.
float PageDpiX() { return MetaState.pageDpiX == 0 ? 72.0f : static_cast<float>(MetaState.pageDpiX); }
float PageDpiY() { return MetaState.pageDpiY == 0 ? 72.0f : static_cast<float>(MetaState.pageDpiY); }

// The parts of the point pipeline: points per reference pixel (kx, ky, the
// page's y running up), the page point of reference pixel (0, 0), and the
// window-to-viewport map (rx, ry, ox, oy).
struct Pipeline {
  double kx, ky, px0, py0, rx, ry, ox, oy;
};

// Before SetPlacement gave a box (state set up by hand): one reference
// pixel per pixel of the page's resolution, from the offsets.
gdi::Affine Placement() {
  const MetaConverterState& s = MetaState;
  if (s.placed) return s.placement;
  return gdi::Affine{72.0 / PageDpiX(), 0, 0, -72.0 / PageDpiY(), s.offsetX,
                     static_cast<double>(s.drawPageHeight) - s.offsetY};
}

gdi::Affine ToPage() {
  const MetaConverterState& s = MetaState;
  return s.placed ? s.toPage : gdi::Combine(gdi::LogicalToDevice(s.mapping), Placement());
}

Pipeline Parts() {
  gdi::Affine p = Placement();
  gdi::Affine v = gdi::WindowToViewport(MetaState.mapping);
  return Pipeline{p.m11, -p.m22, p.dx, p.dy, v.m11, v.m22, v.dx, v.dy};
}

float ToFloat(double v) {
  if (std::isnan(v)) return 0.0f;
  constexpr double kLimit = 3.0e38;
  if (v > kLimit) return static_cast<float>(kLimit);
  if (v < -kLimit) return static_cast<float>(-kLimit);
  return static_cast<float>(v);
}

double Sign(double v) { return v < 0 ? -1.0 : 1.0; }

// Division by a scale that a hostile file made 0 leaves the value.
double DivideByScale(double v, double scale) { return scale == 0.0 ? v : v / scale; }

int Ceil(double v) { return SaturateToInt(std::ceil(v)); }

// Adds in 64 bits, so two extreme int values are summed exactly before the result is clamped.
int SumInt(int64_t a, int64_t b) { return SaturateToInt(static_cast<double>(a + b)); }

void OrderIntPair(int& a, int& b) {
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
}

// The clip box with both pairs ordered: cx1 <= cx2, cy1 <= cy2.
void OrderedClip(int& cx1, int& cy1, int& cx2, int& cy2) {
  cx1 = MetaState.clipBox[0];
  cy1 = MetaState.clipBox[1];
  cx2 = MetaState.clipBox[2];
  cy2 = MetaState.clipBox[3];
  OrderIntPair(cx1, cx2);
  OrderIntPair(cy1, cy2);
}

// What IsRectVisible and IsBoxVisible answer for a box that misses the clip
// box: only bits-less BITBLTs and tests without a record are culled.
bool VisibleOutsideClip(uint32_t recordType, const gdi::EmfRecord* record) {
  // FlushPendingMask passes no record, so a held-back mask outside the clip box is dropped
  // undrawn.
  if (record == nullptr) return false;
  // A record too short to hold this field reads as 0 and is culled too.
  if (recordType == gdi::kEmrBitBlt && record->U32(96).value_or(0) == 0) return false;
  return true;
}

bool MeetsClip(double x1, double y1, double x2, double y2) {
  int cx1, cy1, cx2, cy2;
  OrderedClip(cx1, cy1, cx2, cy2);
  // Strict comparisons: a box from 10 to 20 only touches a clip ending at 10 and misses it, while
  // a zero-width box strictly inside still counts. NaN fails each test.
  return cx2 > x1 && x2 > cx1 && cy2 > y1 && y2 > cy1;
}

double FloorNonNegative(float v) { return v < 0 ? 0.0 : std::floor(static_cast<double>(v)); }

// A map-mode-scaled logical rectangle as a page box (x1, y1, x2, y2).
void PageBoxOf(float x, float y, float w, float h, double box[4]) {
  float x1 = x, y1 = y;
  float x2 = ToFloat(static_cast<double>(x) + w), y2 = ToFloat(static_cast<double>(y) + h);
  LogicalToPage(x1, y1);
  LogicalToPage(x2, y2);
  box[0] = std::min(x1, x2);
  box[1] = std::min(y1, y2);
  box[2] = std::max(x1, x2);
  box[3] = std::max(y1, y2);
}

// drawExtent: the clip rectangle before the page mapping.
void NoteExtent(float x, float y, float w, float h, bool grow) {
  MetaConverterState& s = MetaState;
  int ix = SaturateToInt(x), iy = SaturateToInt(y);
  int ex = SumInt(Ceil(w), ix), ey = SumInt(Ceil(h), iy);
  if (!grow) {
    s.drawExtent[0] = ix;
    s.drawExtent[1] = iy;
    s.drawExtent[2] = ex;
    s.drawExtent[3] = ey;
    return;
  }
  s.drawExtent[0] = std::min(s.drawExtent[0], ix);
  s.drawExtent[1] = std::min(s.drawExtent[1], iy);
  s.drawExtent[2] = std::max(s.drawExtent[2], ex);
  s.drawExtent[3] = std::max(s.drawExtent[3], ey);
}

}  // namespace

// Converting an out-of-range double to int is undefined, so the limits are tested first and NaN
// becomes 0. The fraction is cut toward zero: -2.7 gives -2.
int SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

float MapModeScaleX(float v) { return ToFloat(v * Parts().kx); }
float MapModeScaleY(float v) { return ToFloat(v * Parts().ky); }

float MetaSignedHeightToPoints(float v) { return MapModeScaleY(v); }

void ApplyWorldTransform(float& x, float& y) {
  double dx = x, dy = y;
  gdi::Apply(MetaState.mapping.world, dx, dy);
  x = ToFloat(dx);
  y = ToFloat(dy);
}

void ApplyWorldScale(float& w, float& h) {
  const gdi::Affine& m = MetaState.mapping.world;
  w = ToFloat(w * Sign(m.m11) * std::hypot(m.m11, m.m12));
  h = ToFloat(h * Sign(m.m22) * std::hypot(m.m21, m.m22));
}

void LogicalToPageSize(float& w, float& h) {
  Pipeline p = Parts();
  w = ToFloat(w * p.rx);
  h = ToFloat(h * p.ry);
}

void LogicalToPage(float& x, float& y) {
  Pipeline p = Parts();
  x = ToFloat(p.rx * x + p.kx * p.ox + p.px0);
  y = ToFloat(p.py0 - p.ry * y - p.ky * p.oy);
}

void PageToLogicalSize(float& w, float& h) {
  Pipeline p = Parts();
  w = ToFloat(DivideByScale(w, p.rx));
  h = ToFloat(DivideByScale(h, p.ry));
}

void PageToLogical(float& x, float& y) {
  Pipeline p = Parts();
  x = ToFloat(DivideByScale(x - p.kx * p.ox - p.px0, p.rx));
  y = ToFloat(DivideByScale(p.py0 - p.ky * p.oy - y, p.ry));
}

void MapPoint(float& x, float& y) {
  double dx = x, dy = y;
  gdi::Apply(ToPage(), dx, dy);
  x = ToFloat(dx);
  y = ToFloat(dy);
}

void PageVectorToLogical(float& vx, float& vy) {
  const gdi::Affine m = ToPage();
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  if (!std::isfinite(det) || det == 0) {
    vx = vy = 0;
    return;
  }
  const double x = vx, y = vy;
  vx = ToFloat((x * m.m22 - y * m.m21) / det);
  vy = ToFloat((y * m.m11 - x * m.m12) / det);
}

void MapSize(float& w, float& h) {
  // The lengths of the mapped axes; a height counts down the page, as a
  // logical height counts down the reference device.
  const gdi::Affine m = ToPage();
  w = ToFloat(w * Sign(m.m11) * std::hypot(m.m11, m.m12));
  h = ToFloat(h * -Sign(m.m22) * std::hypot(m.m21, m.m22));
}

void MapDevicePoint(float& x, float& y) {
  double dx = x, dy = y;
  gdi::Apply(Placement(), dx, dy);
  x = ToFloat(dx);
  y = ToFloat(dy);
}

void SetPlacement(const gdi::EmfHeader& header, float left, float bottom, float width, float height) {
  MetaConverterState& s = MetaState;
  s.reference = gdi::ReferenceDeviceOf(header);
  s.boxLeft = left;
  s.boxBottom = bottom;
  s.boxWidth = width;
  s.boxHeight = height;
  // The frame on the box as playback maps it onto a rectangle (y down),
  // then the page's y turned up. An empty frame axis keeps one reference
  // pixel at one pixel of the page's resolution.
  const double top = static_cast<double>(bottom) + height;
  gdi::Affine down = gdi::FrameToRect(header, s.reference, left, -top, static_cast<double>(left) + width, -bottom,
                                      72.0 / PageDpiX());
  if (header.frame.bottom == header.frame.top) {
    gdi::Affine y = gdi::FrameToRect(header, s.reference, left, -top, static_cast<double>(left) + width, -bottom,
                                     72.0 / PageDpiY());
    down.m22 = y.m22;
    down.dy = y.dy;
  }
  s.placement = gdi::Affine{down.m11, 0, 0, -down.m22, down.dx + s.offsetX, -down.dy};
  s.placed = 1;
  UpdateMapping();
}

void UpdateMapping() {
  MetaConverterState& s = MetaState;
  const gdi::Mapping& m = s.mapping;
  s.toPage = gdi::Combine(gdi::LogicalToDevice(m), Placement());
  s.mapMode = m.mode;
  s.windowExtX = m.windowExt.cx;
  s.windowExtY = m.windowExt.cy;
  s.viewportExtX = m.viewportExt.cx;
  s.viewportExtY = m.viewportExt.cy;
  s.windowScaleX = ToFloat(static_cast<double>(m.viewportExt.cx) / m.windowExt.cx);
  s.windowScaleY = ToFloat(static_cast<double>(m.viewportExt.cy) / m.windowExt.cy);
  const gdi::Affine p = Placement();
  s.viewportOrgX = ToFloat(m.viewportOrg.x * p.m11);
  s.viewportOrgY = ToFloat(m.viewportOrg.y * -p.m22);
  const gdi::Affine& w = m.world;
  const float t[6] = {ToFloat(w.m11), ToFloat(w.m12), ToFloat(w.m21), ToFloat(w.m22), ToFloat(w.dx), ToFloat(w.dy)};
  std::memcpy(s.worldTransform, t, sizeof t);
  s.worldTransformSet = !(w.m11 == 1 && w.m12 == 0 && w.m21 == 0 && w.m22 == 1 && w.dx == 0 && w.dy == 0);
}

void SetClipBoxPage(double x1, double y1, double x2, double y2) {
  MetaConverterState& s = MetaState;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  int left = SaturateToInt(std::floor(x1)), right = SaturateToInt(std::ceil(x2));
  int bottom = SaturateToInt(std::floor(y1)), top = SaturateToInt(std::ceil(y2));
  if (left < 0) left = 0;
  if (bottom < 0) bottom = 0;
  if (right > s.drawPageWidth) right = SaturateToInt(s.drawPageWidth);
  if (top > s.drawPageHeight) top = SaturateToInt(s.drawPageHeight);
  s.clipBox[0] = left;
  s.clipBox[1] = top;
  s.clipBox[2] = right;
  s.clipBox[3] = bottom;
}

void ResetClipBox() {
  const MetaConverterState& s = MetaState;
  SetClipBoxPage(0, 0, s.drawPageWidth, s.drawPageHeight);
}

void SetClipBox(float x, float y, float w, float h) {
  NoteExtent(x, y, w, h, false);
  double box[4];
  PageBoxOf(x, y, w, h, box);
  SetClipBoxPage(box[0], box[1], box[2], box[3]);
}

void ExtendClipBox(float x, float y, float w, float h) {
  const MetaConverterState& s = MetaState;
  NoteExtent(x, y, w, h, true);
  double box[4];
  PageBoxOf(x, y, w, h, box);
  SetClipBoxPage(std::min<double>(box[0], s.clipBox[0]), std::min<double>(box[1], s.clipBox[3]),
                 std::max<double>(box[2], s.clipBox[2]), std::max<double>(box[3], s.clipBox[1]));
}

bool IsRectVisible(uint32_t recordType, const gdi::EmfRecord* record, float x1, float y1, float x2, float y2) {
  OrderFloatPair(x1, x2);
  OrderFloatPair(y1, y2);
  if (MeetsClip(FloorNonNegative(x1), FloorNonNegative(y1), FloorNonNegative(x2), FloorNonNegative(y2)))
    return true;
  return VisibleOutsideClip(recordType, record);
}

bool IsBoxVisible(uint32_t recordType, const gdi::EmfRecord* record, float x, float y, float w, float h) {
  double bx = FloorNonNegative(x), by = FloorNonNegative(y);
  double bw = std::ceil(static_cast<double>(w)), bh = std::ceil(static_cast<double>(h));
  if (MeetsClip(bx, by, bx + bw, by + bh)) return true;
  return VisibleOutsideClip(recordType, record);
}

bool IsBoxInsideClip(float x, float y, float w, float h) {
  int cx1, cy1, cx2, cy2;
  OrderedClip(cx1, cy1, cx2, cy2);
  // Edges may coincide with the clip box, and fractions are cut first, so a right edge of 100.9
  // still fits a clip ending at 100.
  return SaturateToInt(x) >= cx1 && SaturateToInt(static_cast<double>(x) + w) <= cx2 && SaturateToInt(y) >= cy1 &&
         SaturateToInt(static_cast<double>(y) + h) <= cy2;
}

void OrderFloatPair(float& a, float& b) {
  if (a > b) {
    float t = a;
    a = b;
    b = t;
  }
}

void ExtendMeasuredBounds(float x, float y) {
  MetaConverterState& s = MetaState;
  // A point with one NaN coordinate is dropped whole, so its other coordinate does not widen the
  // box.
  if (std::isnan(x) || std::isnan(y)) return;
  if (x < s.measuredMinX) s.measuredMinX = x;
  if (x > s.measuredMaxX) s.measuredMaxX = x;
  if (y < s.measuredMinY) s.measuredMinY = y;
  if (y > s.measuredMaxY) s.measuredMaxY = y;
}

double DegreesToRadians(double d) {
  // Subtracted once and only above 180: 270 is converted as 90, while 180 itself is kept.
  if (d > 180.0) d -= 180.0;
  return d * static_cast<double>(3.1415927410125732f) / 180.0;
}

float LimitFontSize(float size) {
  if (Settings.useImageDpi) {
    float n = static_cast<float>(SaturateToInt(static_cast<double>(size) + 0.5));
    if (std::fabs(size - n) <= 0.05f) size = n;
  }
  if (!(size >= 1.0f)) {  // NaN as well
    if (!MetaState.measuring) LogLine("  Font size < 1pt, changing to 1pt");
    return 1.0f;
  }
  const float limit = FontSizeLimit();
  if (size > limit) {
    if (!MetaState.measuring)
      LogLine("  Font size > %dpt, changing to %dpt", static_cast<int>(limit), static_cast<int>(limit));
    return limit;
  }
  return size;
}
