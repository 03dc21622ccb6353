// Coordinate mapping: the playback mapping of rclFrame onto the playback
// rectangle, map modes with their window and viewport, the world transform,
// and the chain device = P(M(Wt(p))) that every shape passes through.
#include <cmath>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Maintains p.toDevice, the matrix from logical to device coordinates, and its inverse
// p.toLogical. SetupPlayback fixes the reference device and the playback mapping;
// PlayTransformRecord then changes the map mode, extents, origins or world matrix in the DC and
// ends in UpdateTransform, which rebuilds both matrices. The converters read these cached
// matrices, except PlaybackPoint, which uses the playback mapping alone. A change to the DC or to
// p.playback therefore shows only after UpdateTransform, which SetupPlayback leaves to its caller.
int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// a * b / c rounded half away from zero, as Windows' MulDiv.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  double v = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
  // Negative values go through ceil so that halves move away from zero on both sides: 2.5 gives 3
  // and -2.5 gives -3.
  return Saturate(static_cast<int64_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)));
}

// True for both modes in which records may set the extents, isotropic included.
bool Anisotropic(int mode) { return mode == kMmIsotropic || mode == kMmAnisotropic; }

// After an extent change in MM_ISOTROPIC the viewport extent shrinks on one
// axis so that a logical unit has the same physical size on both.
void FixIsotropic(Player& p) {
  DcState& dc = p.dc;
  if (dc.mapMode != kMmIsotropic) return;
  // Millimeters per logical unit on each axis, with signs dropped. A window of 100 x 100 on a
  // viewport of 1920 x -1080, over 508 x 286 mm, gives 5.08 and 2.86, so cx shrinks to 1920 * 2.86
  // / 5.08 = 1081 and cy stays.
  double sx = std::fabs(dc.viewportExt.cx * p.refMmPerPxX / dc.windowExt.cx);
  double sy = std::fabs(dc.viewportExt.cy * p.refMmPerPxY / dc.windowExt.cy);
  // The negated comparisons also turn away NaN, which a plain <= 0 would let through.
  if (!(sx > 0) || !(sy > 0) || sx == sy) return;
  auto shrink = [](int32_t& v, double ratio) {
    // Only the magnitude is scaled, so the axis keeps its direction; the minimum of 1 stops a
    // strong shrink from making the extent zero and the page matrix singular.
    double n = std::floor(std::fabs(v * ratio) + 0.5);
    int32_t m = n < 1 ? 1 : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
    v = v < 0 ? -m : m;
  };
  if (sx > sy)
    shrink(dc.viewportExt.cx, sy / sx);
  else
    shrink(dc.viewportExt.cy, sx / sy);
}

void SetMapMode(Player& p, int mode) {
  DcState& dc = p.dc;
  if (mode < kMmText || mode > kMmAnisotropic) return;
  // Selecting the isotropic or anisotropic mode again must not discard the extents that records
  // have set since.
  if (mode == dc.mapMode && Anisotropic(mode)) return;
  int64_t mmX = p.refMillimeters.cx, mmY = p.refMillimeters.cy;
  SizeL px = p.refPixels;
  auto fixed = [&](int32_t wx, int32_t wy) {
    // Window extents are divisors in FixIsotropic and UpdateTransform, so a zero becomes 1. The
    // negative viewport height makes y grow upwards.
    dc.windowExt = SizeL{wx ? wx : 1, wy ? wy : 1};
    dc.viewportExt = SizeL{px.cx, -px.cy};
  };
  switch (mode) {
    case kMmText:
      dc.windowExt = SizeL{1, 1};
      dc.viewportExt = SizeL{1, 1};
      break;
    case kMmLoMetric: fixed(Saturate(10 * mmX), Saturate(10 * mmY)); break;
    case kMmHiMetric: fixed(Saturate(100 * mmX), Saturate(100 * mmY)); break;
    // One inch is 25.4 mm, so hundredths of an inch are mm * 1000 / 254: a width of 508 mm gives
    // 2000 units. The next two cases do the same for thousandths of an inch and for 1440 units per
    // inch.
    case kMmLoEnglish: fixed(MulDiv(1000, mmX, 254), MulDiv(1000, mmY, 254)); break;
    case kMmHiEnglish: fixed(MulDiv(10000, mmX, 254), MulDiv(10000, mmY, 254)); break;
    case kMmTwips: fixed(MulDiv(14400, mmX, 254), MulDiv(14400, mmY, 254)); break;
    case kMmIsotropic: fixed(Saturate(10 * mmX), Saturate(10 * mmY)); break;
    case kMmAnisotropic: break;  // the extents in force are kept
  }
  // Must precede FixIsotropic, which does nothing unless the DC is already in isotropic mode.
  dc.mapMode = mode;
  FixIsotropic(p);
}

cairo_matrix_t MatrixOf(const XForm& x) {
  cairo_matrix_t m;
  // Cairo takes its coefficients in the order xx, yx, xy, yy, which matches m11, m12, m21, m22
  // without a transpose.
  cairo_matrix_init(&m, x.m11, x.m12, x.m21, x.m22, x.dx, x.dy);
  return m;
}

// An infinite or NaN coefficient makes the determinant non-finite too, so testing it and the two
// offsets covers all six values.
bool Regular(const cairo_matrix_t& m) {
  double det = m.xx * m.yy - m.xy * m.yx;
  return std::isfinite(det) && det != 0 && std::isfinite(m.x0) && std::isfinite(m.y0);
}

}  // namespace

// Has to run before map modes are set, since these read the reference sizes computed here.
void SetupPlayback(Player& p, const RectL& rect) {
  const EmfHeader& h = p.emf->header;
  if (h.device.cx > 0 && h.device.cy > 0 && h.millimeters.cx > 0 && h.millimeters.cy > 0) {
    p.refPixels = h.device;
    p.refMillimeters = h.millimeters;
  } else {
    // No usable reference device: the 96-dpi screen.
    p.refPixels = SizeL{1920, 1080};
    p.refMillimeters = SizeL{508, 286};
  }
  p.refMmPerPxX = static_cast<double>(p.refMillimeters.cx) / p.refPixels.cx;
  p.refMmPerPxY = static_cast<double>(p.refMillimeters.cy) / p.refPixels.cy;
  // X = R.left + (x * 100 * mm/px - frame.left) * W(R) / W(frame), y alike;
  // an empty frame axis keeps reference pixels at their size.
  double unitX = 100.0 * p.refMmPerPxX, unitY = 100.0 * p.refMmPerPxY;
  double frameW = static_cast<double>(h.frame.right) - h.frame.left;
  double frameH = static_cast<double>(h.frame.bottom) - h.frame.top;
  double rectW = static_cast<double>(rect.right) - rect.left;
  double rectH = static_cast<double>(rect.bottom) - rect.top;
  // With 1920 pixels over 508 mm, a frame from 0 to 25400 on a rectangle from 100 to 1060 gives
  // scale 1 and offset 100, so reference pixel 480 lands at 580.
  double sx = frameW != 0 ? rectW / frameW : 1.0 / unitX;
  double sy = frameH != 0 ? rectH / frameH : 1.0 / unitY;
  cairo_matrix_init(&p.playback, unitX * sx, 0, 0, unitY * sy, rect.left - h.frame.left * sx,
                    rect.top - h.frame.top * sy);
}

void UpdateTransform(Player& p) {
  const DcState& dc = p.dc;
  double sx = static_cast<double>(dc.viewportExt.cx) / dc.windowExt.cx;
  double sy = static_cast<double>(dc.viewportExt.cy) / dc.windowExt.cy;
  cairo_matrix_t page;
  // The window origin must land on the viewport origin: with scale 2, window origin 50 and
  // viewport origin 10 the offset is -90, and logical 50 maps to 10.
  cairo_matrix_init(&page, sx, 0, 0, sy, dc.viewportOrg.x - dc.windowOrg.x * sx,
                    dc.viewportOrg.y - dc.windowOrg.y * sy);
  cairo_matrix_t worldPage;
  // cairo_matrix_multiply applies its first operand first, so the order here is world, page,
  // playback; swapping operands changes the result.
  cairo_matrix_multiply(&worldPage, &dc.world, &page);
  cairo_matrix_multiply(&p.toDevice, &worldPage, &p.playback);
  p.toLogical = p.toDevice;
  p.invertible = Regular(p.toDevice) && cairo_matrix_invert(&p.toLogical) == CAIRO_STATUS_SUCCESS;
  // Replaces the copy of toDevice left by the failed inversion; ToLogical checks the flag and does
  // not use it.
  if (!p.invertible) cairo_matrix_init_identity(&p.toLogical);
}

// Keeps results finite and within kCoordLimit, since DeviceRect casts them to integers and such a
// cast is undefined for NaN or values out of range.
double ClampCoord(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v > kCoordLimit) return kCoordLimit;
  if (v < -kCoordLimit) return -kCoordLimit;
  return v;
}

DPoint ToDevice(const Player& p, double x, double y) {
  cairo_matrix_transform_point(&p.toDevice, &x, &y);
  return DPoint{ClampCoord(x), ClampCoord(y)};
}

DPoint ToDeviceRounded(const Player& p, double x, double y) {
  DPoint d = ToDevice(p, x, y);
  return DPoint{RoundCoord(d.x), RoundCoord(d.y)};
}

// Maps a displacement, so the matrix offsets are left out.
DPoint DeviceVector(const Player& p, double dx, double dy) {
  cairo_matrix_transform_distance(&p.toDevice, &dx, &dy);
  return DPoint{ClampCoord(dx), ClampCoord(dy)};
}

// Leaves the outputs untouched when there is no inverse; a non-finite result is written but
// reported as false.
bool ToLogical(const Player& p, DPoint device, double* x, double* y) {
  if (!p.invertible) return false;
  *x = device.x;
  *y = device.y;
  cairo_matrix_transform_point(&p.toLogical, x, y);
  return std::isfinite(*x) && std::isfinite(*y);
}

IRect DeviceRect(const Player& p, const RectL& r) {
  DPoint a = ToDeviceRounded(p, r.left, r.top);
  DPoint b = ToDeviceRounded(p, r.right, r.bottom);
  IRect out;
  // A negative scale swaps the corners, so each axis is sorted: with y scaled by -1, top 10 and
  // bottom 50 become y0 = -50 and y1 = -10.
  out.x0 = static_cast<int32_t>(a.x < b.x ? a.x : b.x);
  out.x1 = static_cast<int32_t>(a.x < b.x ? b.x : a.x);
  out.y0 = static_cast<int32_t>(a.y < b.y ? a.y : b.y);
  out.y1 = static_cast<int32_t>(a.y < b.y ? b.y : a.y);
  return out;
}

double DeviceLengthX(const Player& p, double n) {
  // The first matrix column is the image of the unit x vector, so its length is the scale even
  // under rotation: xx = 0, yx = 2 and n = -3 give 6.
  double v = std::fabs(n) * std::hypot(p.toDevice.xx, p.toDevice.yx);
  return std::isfinite(v) ? (v > kCoordLimit ? kCoordLimit : v) : kCoordLimit;
}

DPoint PlaybackPoint(const Player& p, double x, double y) {
  cairo_matrix_transform_point(&p.playback, &x, &y);
  return DPoint{ClampCoord(x), ClampCoord(y)};
}

// A break leads to UpdateTransform at the end; an early kRecordDone means the record is ignored
// and the matrices stay as they are.
int PlayTransformRecord(Player& p, const EmfRecord& r) {
  DcState& dc = p.dc;
  switch (r.type) {
    case kEmrSetMapMode: {
      auto v = r.U32(8);
      if (!v) return kRecordBad;
      SetMapMode(p, static_cast<int>(*v));
      break;
    }
    case kEmrSetWindowExtEx:
    case kEmrSetViewportExtEx: {
      auto s = r.Size(8);
      if (!s) return kRecordBad;
      // In the other modes the mode itself dictates the extents, and a zero extent would later be
      // a divisor.
      if (!Anisotropic(dc.mapMode) || s->cx == 0 || s->cy == 0) return kRecordDone;
      (r.type == kEmrSetWindowExtEx ? dc.windowExt : dc.viewportExt) = *s;
      FixIsotropic(p);
      break;
    }
    case kEmrSetWindowOrgEx:
    case kEmrSetViewportOrgEx: {
      auto pt = r.Point(8);
      if (!pt) return kRecordBad;
      (r.type == kEmrSetWindowOrgEx ? dc.windowOrg : dc.viewportOrg) = *pt;
      break;
    }
    case kEmrScaleViewportExtEx:
    case kEmrScaleWindowExtEx: {
      auto xNum = r.I32(8), xDen = r.I32(12), yNum = r.I32(16), yDen = r.I32(20);
      if (!xNum || !xDen || !yNum || !yDen) return kRecordBad;
      if (!Anisotropic(dc.mapMode) || !*xNum || !*xDen || !*yNum || !*yDen) return kRecordDone;
      SizeL& ext = r.type == kEmrScaleWindowExtEx ? dc.windowExt : dc.viewportExt;
      // Multiplying first in 64 bits cannot overflow and keeps precision; the division truncates,
      // so 100 * 1 / 3 gives 33, and 1 * 1 / 2 gives 0, which the next step raises to 1.
      int32_t cx = Saturate(int64_t{ext.cx} * *xNum / *xDen);
      int32_t cy = Saturate(int64_t{ext.cy} * *yNum / *yDen);
      ext = SizeL{cx ? cx : 1, cy ? cy : 1};
      FixIsotropic(p);
      break;
    }
    case kEmrSetWorldTransform: {
      if (!r.Has(8, 24)) return kRecordBad;
      auto x = r.Xform(8);
      p.advanced = true;  // only a GM_ADVANCED DC records world transforms
      if (!x) return kRecordDone;
      cairo_matrix_t m = MatrixOf(*x);
      if (Regular(m)) dc.world = m;
      break;
    }
    case kEmrModifyWorldTransform: {
      // The mode follows the 24-byte matrix that starts at offset 8.
      auto mode = r.U32(32);
      if (!r.Has(8, 24) || !mode) return kRecordBad;
      auto x = r.Xform(8);
      p.advanced = true;
      // Worked out in a copy, so that a singular or non-finite product leaves the current world
      // transform in force.
      cairo_matrix_t result = dc.world;
      switch (*mode) {
        case kMwtIdentity: cairo_matrix_init_identity(&result); break;
        case kMwtLeftMultiply:
        case kMwtRightMultiply:
        case kMwtSet: {
          if (!x) return kRecordDone;
          cairo_matrix_t m = MatrixOf(*x);
          if (*mode == kMwtSet)
            result = m;
          else if (*mode == kMwtLeftMultiply)
            cairo_matrix_multiply(&result, &m, &dc.world);  // m is applied first
          else
            cairo_matrix_multiply(&result, &dc.world, &m);
          break;
        }
        default: return kRecordDone;
      }
      if (Regular(result)) dc.world = result;
      break;
    }
    default:
      return kRecordNotMine;
  }
  UpdateTransform(p);
  return kRecordDone;
}

}  // namespace gdi::player
