// Logical units to page points, the clip box and the culling tests.
#include "metafile/mapping.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/log.h"
#include "core/settings.h"
#include "gdi/emf_types.h"
#include "metafile/converter_state.h"

namespace {

// These three are units per point, from 72 points to the inch: 254 / 72, 2540 / 72 and 1440 / 72.
// Dividing by one gives points, multiplying goes back.
constexpr float kLoMetricPerPoint = 3.5277848f;   // tenths of a millimetre
constexpr float kHiMetricPerPoint = 35.277847f;   // hundredths of a millimetre
constexpr float kTwipsPerPoint = 20.0f;
constexpr float kMaxFontPoints = 300.0f;

// A resolution of 0 is never divided by: it stands for 72.
float PageDpiX() { return MetaState.pageDpiX == 0 ? 72.0f : static_cast<float>(MetaState.pageDpiX); }
float PageDpiY() { return MetaState.pageDpiY == 0 ? 72.0f : static_cast<float>(MetaState.pageDpiY); }

bool IsMetricMode(int mode) { return mode == gdi::kMmLoMetric || mode == gdi::kMmHiMetric || mode == gdi::kMmTwips; }

// First half of the resolution conversion; UnitStep does the rest, and a mode's 72 / dpi must sit
// in just one of them. At 96 dpi, 96 text units pass here unchanged and UnitStep makes them 72
// points; in the non-metric default modes this factor of 0.75 gives the 72 and UnitStep passes it
// on.
float ModeFactor(float dpi) {
  if (MetaState.mapMode == gdi::kMmText) return 1.0f;
  if (IsMetricMode(MetaState.mapMode)) return MetaState.metafileDpi / dpi;
  return 72.0f / dpi;
}

// The unit step of LogicalToPage on one value, and its inverse.
float UnitStep(float v, float dpi) {
  switch (MetaState.mapMode) {
    case gdi::kMmText: return v * 72.0f / dpi;
    case gdi::kMmLoMetric: return v / kLoMetricPerPoint;
    case gdi::kMmHiMetric: return v / kHiMetricPerPoint;
    case gdi::kMmTwips: return v / kTwipsPerPoint;
    default: return v;
  }
}

// Undoes UnitStep alone. The mode factor stays in the result, so PageToLogical reverses
// LogicalToPage but not the whole of MapPoint.
float InverseUnitStep(float v, float dpi) {
  switch (MetaState.mapMode) {
    case gdi::kMmText: return v * dpi / 72.0f;
    case gdi::kMmLoMetric: return v * kLoMetricPerPoint;
    case gdi::kMmHiMetric: return v * kHiMetricPerPoint;
    case gdi::kMmTwips: return v * kTwipsPerPoint;
    default: return v;
  }
}

// Division by a window scale that a hostile extent made 0 leaves the value.
float DivideByScale(float v, float scale) { return scale == 0.0f ? v : v / scale; }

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

}  // namespace

// Converting an out-of-range double to int is undefined, so the limits are tested first and NaN
// becomes 0. The fraction is cut toward zero: -2.7 gives -2.
int SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The sign is dropped, so the sign of a mapped size is settled by later factors such as a negative
// window scale.
float MapModeScaleX(float v) { return std::fabs(v) * ModeFactor(PageDpiX()); }
float MapModeScaleY(float v) { return std::fabs(v) * ModeFactor(PageDpiY()); }

// Mode factor and unit step in one, without the window scale or world transform, and with the sign
// kept: -16 in text mode at 96 dpi gives -12.
float MetaSignedHeightToPoints(float v) {
  float dpi = PageDpiY();
  switch (MetaState.mapMode) {
    case gdi::kMmText: return v * 72.0f / dpi;
    case gdi::kMmLoMetric: return v * MetaState.metafileDpi / dpi / kLoMetricPerPoint;
    case gdi::kMmHiMetric: return v * MetaState.metafileDpi / dpi / kHiMetricPerPoint;
    case gdi::kMmTwips: return v * MetaState.metafileDpi / dpi / kTwipsPerPoint;
    default: return v * 72.0f / dpi;
  }
}

void ApplyWorldTransform(float& x, float& y) {
  if (!MetaState.worldTransformSet) return;
  const float* m = MetaState.worldTransform;
  // Both results are computed before either is stored, because ny still needs the old x. With m =
  // {0, 1, -1, 0, 10, 0} the point (3, 4) becomes (6, 3).
  float nx = x * m[0] + y * m[2] + m[4];
  float ny = x * m[1] + y * m[3] + m[5];
  x = nx;
  y = ny;
}

// Uses only the diagonal factors: translation does not apply to a size, and the cross terms m[1]
// and m[2] are left out.
void ApplyWorldScale(float& w, float& h) {
  if (!MetaState.worldTransformSet) return;
  w *= MetaState.worldTransform[0];
  h *= MetaState.worldTransform[3];
}

void LogicalToPageSize(float& w, float& h) {
  w = UnitStep(w * MetaState.windowScaleX, PageDpiX());
  h = UnitStep(h * MetaState.windowScaleY, PageDpiY());
}

void LogicalToPage(float& x, float& y) {
  // The coordinates are scaled as distances first, since the origin and offset added below are
  // already in page units.
  LogicalToPageSize(x, y);
  x = MetaState.viewportOrgX + MetaState.offsetX + x;
  // Turns downward y into the page's upward y: with height 792 and no origin or offset, 72 points
  // down becomes 720.
  y = MetaState.drawPageHeight - MetaState.offsetY - MetaState.viewportOrgY - y;
}

void PageToLogicalSize(float& w, float& h) {
  w = DivideByScale(InverseUnitStep(w, PageDpiX()), MetaState.windowScaleX);
  h = DivideByScale(InverseUnitStep(h, PageDpiY()), MetaState.windowScaleY);
}

void PageToLogical(float& x, float& y) {
  x = x - MetaState.viewportOrgX - MetaState.offsetX;
  // The flip is its own inverse, so this is the same formula as in LogicalToPage; it has to come
  // before the unit step is undone.
  y = MetaState.drawPageHeight - MetaState.offsetY - MetaState.viewportOrgY - y;
  PageToLogicalSize(x, y);
}

void MapPoint(float& x, float& y) {
  // The transform works on signed logical coordinates, so it must run before the mode scaling
  // takes absolute values.
  ApplyWorldTransform(x, y);
  x = MapModeScaleX(x);
  y = MapModeScaleY(y);
  LogicalToPage(x, y);
}

// Follows MapPoint's steps without origin or flip, so a height stays a distance and callers
// subtract it from the top edge.
void MapSize(float& w, float& h) {
  ApplyWorldScale(w, h);
  w = MapModeScaleX(w);
  h = MapModeScaleY(h);
  LogicalToPageSize(w, h);
}

void UpdateWindowScale() {
  MetaConverterState& s = MetaState;
  // One zero extent resets both axes to 1, even if the other axis has usable extents. Extents of
  // opposite sign give a negative scale, which mirrors that axis.
  if (s.windowExtX == 0 || s.viewportExtX == 0 || s.windowExtY == 0 || s.viewportExtY == 0) {
    s.windowScaleX = 1.0f;
    s.windowScaleY = 1.0f;
    return;
  }
  s.windowScaleX = static_cast<float>(s.viewportExtX) / static_cast<float>(s.windowExtX);
  s.windowScaleY = static_cast<float>(s.viewportExtY) / static_cast<float>(s.windowExtY);
}

void SetClipBox(float x, float y, float w, float h) {
  MetaConverterState& s = MetaState;
  y = std::fabs(y);
  h = std::fabs(h);
  int ix = SaturateToInt(x), iy = SaturateToInt(y);
  // drawExtent keeps the box in logical units as left, top, right, bottom, so it is filled before
  // x, y, w and h are converted in place.
  s.drawExtent[0] = ix;
  s.drawExtent[1] = iy;
  s.drawExtent[2] = SumInt(Ceil(w), ix);
  s.drawExtent[3] = SumInt(Ceil(h), iy);
  LogicalToPage(x, y);
  LogicalToPageSize(w, h);
  int x1 = SaturateToInt(x), y1 = SaturateToInt(y);
  int x2 = SumInt(Ceil(w), x1);
  // Page y runs up, so the bottom edge is the top minus the height, and clipBox[1] normally
  // exceeds clipBox[3]. Widening before the negation keeps it from overflowing.
  int y2 = SumInt(y1, -static_cast<int64_t>(Ceil(h)));
  if (x1 < 0) x1 = 0;
  if (y1 > s.drawPageHeight) y1 = SaturateToInt(s.drawPageHeight);
  if (x2 > s.drawPageWidth) x2 = SaturateToInt(s.drawPageWidth);
  if (y2 < 0) y2 = 0;
  s.clipBox[0] = x1;
  s.clipBox[1] = y1;
  s.clipBox[2] = x2;
  s.clipBox[3] = y2;
}

// Grows both boxes to the union with the new rectangle and never shrinks them; unlike SetClipBox
// it does not limit the result to the page.
void ExtendClipBox(float x, float y, float w, float h) {
  MetaConverterState& s = MetaState;
  y = std::fabs(y);
  h = std::fabs(h);
  int ix = SaturateToInt(x), iy = SaturateToInt(y);
  if (ix < s.drawExtent[0]) s.drawExtent[0] = ix;
  if (iy < s.drawExtent[1]) s.drawExtent[1] = iy;
  int ex = SaturateToInt(static_cast<double>(x) + w), ey = SaturateToInt(static_cast<double>(y) + h);
  if (ex > s.drawExtent[2]) s.drawExtent[2] = ex;
  if (ey > s.drawExtent[3]) s.drawExtent[3] = ey;
  LogicalToPage(x, y);
  LogicalToPageSize(w, h);
  int left = SaturateToInt(x), right = SaturateToInt(static_cast<double>(x) + w);
  int top = SaturateToInt(y), bottom = SaturateToInt(static_cast<double>(y) - h);
  if (left < s.clipBox[0]) s.clipBox[0] = left;
  if (right > s.clipBox[2]) s.clipBox[2] = right;
  // The top edge grows upward and the bottom downward, the reverse of the drawExtent tests above.
  if (top > s.clipBox[1]) s.clipBox[1] = top;
  if (bottom < s.clipBox[3]) s.clipBox[3] = bottom;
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
    // Snaps to a whole size within 0.05: 11.96 becomes 12, 11.9 stays. It runs before the limits,
    // so 0.96 becomes 1 without a log line.
    if (std::fabs(size - n) <= 0.05f) size = n;
  }
  if (!(size >= 1.0f)) {  // NaN as well
    // Silent while measuring, so the measuring pass does not repeat the drawing pass's message.
    if (!MetaState.measuring) LogLine("  Font size < 1pt, changing to 1pt");
    return 1.0f;
  }
  if (size > kMaxFontPoints) {
    if (!MetaState.measuring)
      LogLine("  Font size > %dpt, changing to %dpt", static_cast<int>(kMaxFontPoints), static_cast<int>(kMaxFontPoints));
    return kMaxFontPoints;
  }
  return size;
}
