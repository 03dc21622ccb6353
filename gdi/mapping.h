// GDI's logical-to-device mapping, shared by the WMF translator, the raster
// player and the native converter: map modes with the extents they load,
// window and viewport origins and extents with their signs, the isotropic
// fix, the world transform as a full matrix, and the mapping of a header's
// frame onto a destination rectangle.
//
// device = (world(logical) - window origin) * viewport ext / window ext
//          + viewport origin
#pragma once

#include <cstdint>

#include "gdi/emf_reader.h"

namespace gdi {

// x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy (the XFORM layout).
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

Affine AffineOf(const XForm& x);
// The map that applies `first`, then `then`.
Affine Combine(const Affine& first, const Affine& then);
void Apply(const Affine& m, double& x, double& y);
// Finite, with a determinant other than 0.
bool Regular(const Affine& m);

// The device a metafile's fixed map modes describe: its header's
// szlDevice over szlMillimeters, or the 96-dpi screen when those are unusable.
struct ReferenceDevice {
  SizeL pixels{1920, 1080};
  SizeL millimeters{508, 286};
};
ReferenceDevice ReferenceDeviceOf(const EmfHeader& header);

struct Mapping {
  int mode = kMmText;
  PointL windowOrg;
  PointL viewportOrg;
  SizeL windowExt{1, 1};
  SizeL viewportExt{1, 1};
  Affine world;
};

// A value outside MM_TEXT..MM_ANISOTROPIC is refused (false); the fixed
// modes load their extents from the reference device, MM_ISOTROPIC starts
// as MM_LOMETRIC, MM_ANISOTROPIC keeps the extents in force.
bool SetMapMode(Mapping& m, int mode, const ReferenceDevice& ref);
// The extent records act only in MM_ISOTROPIC and MM_ANISOTROPIC and never
// take a zero extent; false when GDI ignores them.
bool SetWindowExt(Mapping& m, SizeL ext, const ReferenceDevice& ref);
bool SetViewportExt(Mapping& m, SizeL ext, const ReferenceDevice& ref);
// ext := ext * num / den on each axis (a result of 0 becomes 1).
bool ScaleWindowExt(Mapping& m, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen, const ReferenceDevice& ref);
bool ScaleViewportExt(Mapping& m, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen, const ReferenceDevice& ref);
void OffsetWindowOrg(Mapping& m, int32_t dx, int32_t dy);
void OffsetViewportOrg(Mapping& m, int32_t dx, int32_t dy);
// A transform that is not regular leaves the one in force (false).
bool SetWorldTransform(Mapping& m, const Affine& x);
// MWT_IDENTITY, MWT_LEFTMULTIPLY (x applied first), MWT_RIGHTMULTIPLY,
// MWT_SET; false for another mode or a result that is not regular.
bool ModifyWorldTransform(Mapping& m, uint32_t mode, const Affine& x);

// The window-to-viewport part alone, and world then window-to-viewport.
Affine WindowToViewport(const Mapping& m);
Affine LogicalToDevice(const Mapping& m);

// How playback maps reference pixels onto a destination (left, top, right,
// bottom in the destination's units, y down): the header's rclFrame lands
// on the rectangle. An empty frame axis gives `unitsPerPixel` destination
// units to one reference pixel.
Affine FrameToRect(const EmfHeader& header, const ReferenceDevice& ref, double left, double top, double right,
                   double bottom, double unitsPerPixel);

// Widens (left, top, right, bottom, y down) to the rectangle the frame must
// land on for the header's drawn bounds to fill the one given: a frame
// larger or smaller than the bounds (an Office picture's box around its
// text) then neither squeezes nor stretches the drawing. Both routes place
// a picture sized by its bounds this way. False, the rectangle kept, when
// the header gives no usable scale.
bool BoundsOntoRect(const EmfHeader& header, double& left, double& top, double& right, double& bottom);

}  // namespace gdi
