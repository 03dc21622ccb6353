// GDI's mapping maths; see mapping.h.
#include "gdi/mapping.h"

#include <cmath>

#include "gdi/emf_types.h"

namespace gdi {

namespace {

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The range is tested before the cast because converting an out-of-range double to int32_t is
// undefined. NaN gives 0, and a fraction is cut toward zero, so callers that want rounding do it
// first.
int32_t SaturateDouble(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// a * b / c rounded half away from zero, as Windows' MulDiv.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  // Multiplied as doubles, so a large product cannot overflow an integer. For example 1000 * 286 /
  // 254 is 1125.98 and becomes 1126, and -2.5 becomes -3.
  double v = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
  return SaturateDouble(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

bool ExtentsFree(int mode) { return mode == kMmIsotropic || mode == kMmAnisotropic; }

double MmPerPixelX(const ReferenceDevice& ref) { return static_cast<double>(ref.millimeters.cx) / ref.pixels.cx; }
double MmPerPixelY(const ReferenceDevice& ref) { return static_cast<double>(ref.millimeters.cy) / ref.pixels.cy; }

// After an extent change in MM_ISOTROPIC the viewport extent shrinks on one
// axis so that a logical unit has the same physical size on both.
void FixIsotropic(Mapping& m, const ReferenceDevice& ref) {
  if (m.mode != kMmIsotropic) return;
  // Millimetres per logical unit on each axis, without the sign, because the y extent is usually
  // negative. With the default device, a window of 1000 by 1000 and a viewport of 1920 by -1080,
  // sx is 0.508 and sy 0.286, so cx shrinks to 1081.
  double sx = std::fabs(m.viewportExt.cx * MmPerPixelX(ref) / m.windowExt.cx);
  double sy = std::fabs(m.viewportExt.cy * MmPerPixelY(ref) / m.windowExt.cy);
  // The negated comparisons also stop on NaN.
  if (!(sx > 0) || !(sy > 0) || sx == sy) return;
  auto shrink = [](int32_t& v, double ratio) {
    double n = std::floor(std::fabs(v * ratio) + 0.5);
    // At least 1, so that an axis never collapses to nothing; the sign, and with it the axis
    // direction, is put back below.
    int32_t r = n < 1 ? 1 : SaturateDouble(n);
    v = v < 0 ? -r : r;
  };
  if (sx > sy)
    shrink(m.viewportExt.cx, sy / sx);
  else
    shrink(m.viewportExt.cy, sx / sy);
}

// `target` must be one of m's own extents, because FixIsotropic reads it back through m. In
// MM_ISOTROPIC a new window extent therefore also changes the viewport extent, and a later call
// starts from the shrunken one.
bool SetExtent(Mapping& m, SizeL& target, SizeL ext, const ReferenceDevice& ref) {
  if (!ExtentsFree(m.mode) || ext.cx == 0 || ext.cy == 0) return false;
  target = ext;
  FixIsotropic(m, ref);
  return true;
}

bool ScaleExtent(Mapping& m, SizeL& ext, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen,
                 const ReferenceDevice& ref) {
  if (!ExtentsFree(m.mode) || xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) return false;
  // The product of two 32-bit values fits in 64 bits. Division cuts toward zero: 7 * 1 / 2 gives
  // 3, and 1 * 1 / 2 gives 0, which the next step turns into 1.
  int32_t cx = Saturate(int64_t{ext.cx} * xNum / xDen);
  int32_t cy = Saturate(int64_t{ext.cy} * yNum / yDen);
  ext = SizeL{cx ? cx : 1, cy ? cy : 1};
  FixIsotropic(m, ref);
  return true;
}

int32_t AddSaturated(int32_t a, int32_t b) { return Saturate(int64_t{a} + b); }

}  // namespace

Affine AffineOf(const XForm& x) { return Affine{x.m11, x.m12, x.m21, x.m22, x.dx, x.dy}; }

// Order matters: doubling and then moving by 10 gives dx = 10, while moving by 10 and then
// doubling gives dx = 20.
Affine Combine(const Affine& a, const Affine& b) {
  Affine c;
  c.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  c.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  c.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  c.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  c.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  c.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return c;
}

void Apply(const Affine& m, double& x, double& y) {
  // Both results are computed before either is stored, since each needs the old x and y.
  double nx = x * m.m11 + y * m.m21 + m.dx;
  double ny = x * m.m12 + y * m.m22 + m.dy;
  x = nx;
  y = ny;
}

bool Regular(const Affine& m) {
  // An infinite or NaN factor makes the determinant non-finite too, so only the offsets, which it
  // leaves out, need a test of their own.
  double det = m.m11 * m.m22 - m.m12 * m.m21;
  return std::isfinite(det) && det != 0 && std::isfinite(m.dx) && std::isfinite(m.dy);
}

ReferenceDevice ReferenceDeviceOf(const EmfHeader& h) {
  ReferenceDevice ref;
  // One unusable value rejects all four, so header values are never mixed with defaults.
  if (h.device.cx > 0 && h.device.cy > 0 && h.millimeters.cx > 0 && h.millimeters.cy > 0) {
    ref.pixels = h.device;
    ref.millimeters = h.millimeters;
  }
  return ref;
}

bool SetMapMode(Mapping& m, int mode, const ReferenceDevice& ref) {
  if (mode < kMmText || mode > kMmAnisotropic) return false;
  // Selecting a free mode again keeps the extents set since; a fixed mode reloads its own.
  if (mode == m.mode && ExtentsFree(mode)) return true;
  int64_t mmX = ref.millimeters.cx, mmY = ref.millimeters.cy;
  auto fixed = [&](int32_t wx, int32_t wy) {
    m.windowExt = SizeL{wx ? wx : 1, wy ? wy : 1};
    // The negative height makes y point up in these modes. In MM_LOMETRIC the default device gives
    // a window of 5080 by 2860 over 1920 by -1080 pixels.
    m.viewportExt = SizeL{ref.pixels.cx, -ref.pixels.cy};
  };
  switch (mode) {
    case kMmText:
      m.windowExt = SizeL{1, 1};
      m.viewportExt = SizeL{1, 1};
      break;
    case kMmLoMetric: fixed(Saturate(10 * mmX), Saturate(10 * mmY)); break;
    case kMmHiMetric: fixed(Saturate(100 * mmX), Saturate(100 * mmY)); break;
    case kMmLoEnglish: fixed(MulDiv(1000, mmX, 254), MulDiv(1000, mmY, 254)); break;
    case kMmHiEnglish: fixed(MulDiv(10000, mmX, 254), MulDiv(10000, mmY, 254)); break;
    case kMmTwips: fixed(MulDiv(14400, mmX, 254), MulDiv(14400, mmY, 254)); break;
    case kMmIsotropic: fixed(Saturate(10 * mmX), Saturate(10 * mmY)); break;
    case kMmAnisotropic: break;  // the extents in force are kept
  }
  m.mode = mode;
  // Must follow the assignment of the mode, which FixIsotropic tests.
  FixIsotropic(m, ref);
  return true;
}

bool SetWindowExt(Mapping& m, SizeL ext, const ReferenceDevice& ref) { return SetExtent(m, m.windowExt, ext, ref); }

bool SetViewportExt(Mapping& m, SizeL ext, const ReferenceDevice& ref) {
  return SetExtent(m, m.viewportExt, ext, ref);
}

bool ScaleWindowExt(Mapping& m, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen, const ReferenceDevice& ref) {
  return ScaleExtent(m, m.windowExt, xNum, xDen, yNum, yDen, ref);
}

bool ScaleViewportExt(Mapping& m, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen,
                      const ReferenceDevice& ref) {
  return ScaleExtent(m, m.viewportExt, xNum, xDen, yNum, yDen, ref);
}

void OffsetWindowOrg(Mapping& m, int32_t dx, int32_t dy) {
  m.windowOrg = PointL{AddSaturated(m.windowOrg.x, dx), AddSaturated(m.windowOrg.y, dy)};
}

void OffsetViewportOrg(Mapping& m, int32_t dx, int32_t dy) {
  m.viewportOrg = PointL{AddSaturated(m.viewportOrg.x, dx), AddSaturated(m.viewportOrg.y, dy)};
}

bool SetWorldTransform(Mapping& m, const Affine& x) {
  if (!Regular(x)) return false;
  m.world = x;
  return true;
}

bool ModifyWorldTransform(Mapping& m, uint32_t mode, const Affine& x) {
  Affine result;
  switch (mode) {
    case kMwtIdentity: break;
    case kMwtLeftMultiply: result = Combine(x, m.world); break;
    case kMwtRightMultiply: result = Combine(m.world, x); break;
    case kMwtSet: result = x; break;
    default: return false;
  }
  // Checked on the product, because two regular matrices can still multiply to one that overflows
  // or has a zero determinant.
  if (!Regular(result)) return false;
  m.world = result;
  return true;
}

Affine WindowToViewport(const Mapping& m) {
  // Relies on window extents never being 0: they start at 1 and the setters keep zero out.
  double sx = static_cast<double>(m.viewportExt.cx) / m.windowExt.cx;
  double sy = static_cast<double>(m.viewportExt.cy) / m.windowExt.cy;
  return Affine{sx, 0, 0, sy, m.viewportOrg.x - m.windowOrg.x * sx, m.viewportOrg.y - m.windowOrg.y * sy};
}

Affine LogicalToDevice(const Mapping& m) { return Combine(m.world, WindowToViewport(m)); }

Affine FrameToRect(const EmfHeader& h, const ReferenceDevice& ref, double left, double top, double right,
                   double bottom, double unitsPerPixel) {
  // X = left + (x * 100 * mm/px - frame.left) * W(rect) / W(frame), y alike.
  double unitX = 100.0 * MmPerPixelX(ref), unitY = 100.0 * MmPerPixelY(ref);
  double frameW = static_cast<double>(h.frame.right) - h.frame.left;
  double frameH = static_cast<double>(h.frame.bottom) - h.frame.top;
  // On an empty axis unitX cancels out in the returned factor, leaving exactly unitsPerPixel.
  double sx = frameW != 0 ? (right - left) / frameW : unitsPerPixel / unitX;
  double sy = frameH != 0 ? (bottom - top) / frameH : unitsPerPixel / unitY;
  return Affine{unitX * sx, 0, 0, unitY * sy, left - h.frame.left * sx, top - h.frame.top * sy};
}

bool BoundsOntoRect(const EmfHeader& h, double& left, double& top, double& right, double& bottom) {
  if (h.device.cx <= 0 || h.device.cy <= 0 || h.millimeters.cx <= 0 || h.millimeters.cy <= 0) return false;
  // Reference pixels in 0.01 mm; the bounds' right and bottom are inclusive.
  const double perPxX = 100.0 * h.millimeters.cx / h.device.cx, perPxY = 100.0 * h.millimeters.cy / h.device.cy;
  // At 25 units per pixel, bounds of 0 to 99 cover 0 to 2500. The cast comes before the + 1 so
  // that the largest int32_t does not overflow.
  const double bl = h.bounds.left * perPxX, br = (static_cast<double>(h.bounds.right) + 1) * perPxX;
  const double bt = h.bounds.top * perPxY, bb = (static_cast<double>(h.bounds.bottom) + 1) * perPxY;
  if (!(br > bl) || !(bb > bt) || h.frame.right == h.frame.left || h.frame.bottom == h.frame.top) return false;
  const double sx = (right - left) / (br - bl), sy = (bottom - top) / (bb - bt);
  // Kept because left and top are overwritten before right and bottom are computed. With bounds of
  // 0 to 2500, a frame of 0 to 5000 and a rectangle of 0 to 100, sx is 0.04 and right becomes 200.
  const double x0 = left, y0 = top;
  left = x0 + (h.frame.left - bl) * sx;
  top = y0 + (h.frame.top - bt) * sy;
  right = x0 + (h.frame.right - bl) * sx;
  bottom = y0 + (h.frame.bottom - bt) * sy;
  return true;
}

}  // namespace gdi
