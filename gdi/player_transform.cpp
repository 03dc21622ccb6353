// Coordinate mapping: the playback mapping of rclFrame onto the playback
// rectangle, map modes with their window and viewport, the world transform,
// and the chain device = P(M(Wt(p))) that every shape passes through.
#include <cmath>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

cairo_matrix_t MatrixOf(const Affine& a) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, a.m11, a.m12, a.m21, a.m22, a.dx, a.dy);
  return m;
}

// The determinant leaves out the translation, so x0 and y0 are tested separately; an overflowed or
// NaN coefficient makes the determinant non-finite.
bool Regular(const cairo_matrix_t& m) {
  double det = m.xx * m.yy - m.xy * m.yx;
  return std::isfinite(det) && det != 0 && std::isfinite(m.x0) && std::isfinite(m.y0);
}

ReferenceDevice Reference(const Player& p) { return ReferenceDevice{p.refPixels, p.refMillimeters}; }

}  // namespace

// Sets only the playback half of the chain; toDevice stays as it was until UpdateTransform
// multiplies the new matrix in.
void SetupPlayback(Player& p, const RectL& rect) {
  const EmfHeader& h = p.emf->header;
  ReferenceDevice ref = ReferenceDeviceOf(h);
  p.refPixels = ref.pixels;
  p.refMillimeters = ref.millimeters;
  // For example, 320 mm across 1280 pixels gives 0.25 mm per pixel.
  p.refMmPerPxX = static_cast<double>(p.refMillimeters.cx) / p.refPixels.cx;
  p.refMmPerPxY = static_cast<double>(p.refMillimeters.cy) / p.refPixels.cy;
  // An empty frame axis keeps reference pixels at their size.
  p.playback = MatrixOf(FrameToRect(h, ref, rect.left, rect.top, rect.right, rect.bottom, 1.0));
}

// Has to run after every change to dc.map or playback, because the conversions below read only the
// cached matrices.
void UpdateTransform(Player& p) {
  cairo_matrix_t logical = MatrixOf(LogicalToDevice(p.dc.map));
  // cairo applies the first operand first: logical units go to the recording device, then through
  // the playback mapping.
  cairo_matrix_multiply(&p.toDevice, &logical, &p.playback);
  p.toLogical = p.toDevice;
  // cairo inverts in place, hence the copy above; a failure leaves identity in toLogical and makes
  // ToLogical refuse.
  p.invertible = Regular(p.toDevice) && cairo_matrix_invert(&p.toLogical) == CAIRO_STATUS_SUCCESS;
  if (!p.invertible) cairo_matrix_init_identity(&p.toLogical);
}

// Infinities end at the limits, and NaN, which would pass both comparisons, becomes 0.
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

// Transforms a distance, so the translation drops out; MakeLayout measures the text scales with
// it.
DPoint DeviceVector(const Player& p, double dx, double dy) {
  cairo_matrix_transform_distance(&p.toDevice, &dx, &dy);
  return DPoint{ClampCoord(dx), ClampCoord(dy)};
}

// When the mapping has no inverse, *x and *y are left untouched; a non-finite result also returns
// false, but after they were written.
bool ToLogical(const Player& p, DPoint device, double* x, double* y) {
  if (!p.invertible) return false;
  *x = device.x;
  *y = device.y;
  cairo_matrix_transform_point(&p.toLogical, x, y);
  return std::isfinite(*x) && std::isfinite(*y);
}

// A mirroring mapping swaps the corners, so each axis is sorted: device x values 50 and 10 give x0
// = 10 and x1 = 50.
IRect DeviceRect(const Player& p, const RectL& r) {
  DPoint a = ToDeviceRounded(p, r.left, r.top);
  DPoint b = ToDeviceRounded(p, r.right, r.bottom);
  IRect out;
  out.x0 = static_cast<int32_t>(a.x < b.x ? a.x : b.x);
  out.x1 = static_cast<int32_t>(a.x < b.x ? b.x : a.x);
  out.y0 = static_cast<int32_t>(a.y < b.y ? a.y : b.y);
  out.y1 = static_cast<int32_t>(a.y < b.y ? b.y : a.y);
  return out;
}

// Length of the mapped vector (n, 0), whatever its rotation: with xx = 3, yx = 4 and n = -2 it is
// 2 * 5 = 10.
double DeviceLengthX(const Player& p, double n) {
  double v = std::fabs(n) * std::hypot(p.toDevice.xx, p.toDevice.yx);
  return std::isfinite(v) ? (v > kCoordLimit ? kCoordLimit : v) : kCoordLimit;
}

DPoint PlaybackPoint(const Player& p, double x, double y) {
  cairo_matrix_transform_point(&p.playback, &x, &y);
  return DPoint{ClampCoord(x), ClampCoord(y)};
}

// Cases that break have altered the mapping and reach UpdateTransform at the end; those that
// return early skip it.
int PlayTransformRecord(Player& p, const EmfRecord& r) {
  Mapping& map = p.dc.map;
  const ReferenceDevice ref = Reference(p);
  switch (r.type) {
    case kEmrSetMapMode: {
      auto v = r.U32(8);
      if (!v) return kRecordBad;
      SetMapMode(map, static_cast<int>(*v), ref);
      break;
    }
    case kEmrSetWindowExtEx:
    case kEmrSetViewportExtEx: {
      auto s = r.Size(8);
      if (!s) return kRecordBad;
      bool changed = r.type == kEmrSetWindowExtEx ? SetWindowExt(map, *s, ref) : SetViewportExt(map, *s, ref);
      if (!changed) return kRecordDone;
      break;
    }
    case kEmrSetWindowOrgEx:
    case kEmrSetViewportOrgEx: {
      auto pt = r.Point(8);
      if (!pt) return kRecordBad;
      (r.type == kEmrSetWindowOrgEx ? map.windowOrg : map.viewportOrg) = *pt;
      break;
    }
    case kEmrScaleViewportExtEx:
    case kEmrScaleWindowExtEx: {
      auto xNum = r.I32(8), xDen = r.I32(12), yNum = r.I32(16), yDen = r.I32(20);
      // All four factors must be readable before either axis is scaled.
      if (!xNum || !xDen || !yNum || !yDen) return kRecordBad;
      bool changed = r.type == kEmrScaleWindowExtEx ? ScaleWindowExt(map, *xNum, *xDen, *yNum, *yDen, ref)
                                                     : ScaleViewportExt(map, *xNum, *xDen, *yNum, *yDen, ref);
      if (!changed) return kRecordDone;
      break;
    }
    case kEmrSetWorldTransform: {
      // A record too short for the 24-byte matrix is bad, while one whose matrix is present but
      // yields no value is accepted and leaves the mapping alone.
      if (!r.Has(8, 24)) return kRecordBad;
      auto x = r.Xform(8);
      p.advanced = true;  // only a GM_ADVANCED DC records world transforms
      if (!x) return kRecordDone;
      SetWorldTransform(map, AffineOf(*x));
      break;
    }
    case kEmrModifyWorldTransform: {
      // The mode follows the matrix: 8 + 24 = 32.
      auto mode = r.U32(32);
      if (!r.Has(8, 24) || !mode) return kRecordBad;
      auto x = r.Xform(8);
      p.advanced = true;
      // The identity mode can do without a usable matrix, so a default Affine stands in for it
      // below.
      if (!x && *mode != kMwtIdentity) return kRecordDone;
      if (!ModifyWorldTransform(map, *mode, x ? AffineOf(*x) : Affine{})) return kRecordDone;
      break;
    }
    default:
      return kRecordNotMine;
  }
  UpdateTransform(p);
  return kRecordDone;
}

}  // namespace gdi::player
