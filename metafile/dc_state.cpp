// The records that change the emulated device context without drawing, and
// the stack of saved states.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "gdi/emf_types.h"
#include "metafile/converter_state.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

// Handlers copy values out of bounds-checked records into the shared MetaState, where the handlers
// of later records read them. SAVEDC copies a fixed list of those fields into this array at index
// dcDepth and RESTOREDC copies them back, while the page's own graphics states are pushed and
// popped beside it under a separate count. Order matters: a viewport origin or clip box is scaled
// by the map mode in force when its record arrives. DropDocumentState clears the array together
// with the fonts and images its levels may point to.
DcStateRecord DcStateStack[kDcStateLevels];

namespace {

// The fields a SAVEDC keeps, by name in MetaConverterState and DcStateRecord.
#define ZBR_DC_STATE_FIELDS(X)                                                                               \
  X(fontHeight) X(fontSize) X(fontScaleX) X(fontLeading) X(curPageX) X(curPageY) X(curLogX) X(curLogY)       \
  X(viewportOrgX) X(viewportOrgY) X(fontFace) X(textRed) X(textGreen) X(textBlue) X(fontEscapement)          \
  X(fontUnderline) X(fontBold) X(fontSubstituted) X(fontCodePage) X(bkMode) X(bkRed) X(bkGreen) X(bkBlue)    \
  X(worldTransformSet) X(worldTransform) X(evenOddFill) X(textAlignH) X(textAlignV) X(updateCurrentPoint)    \
  X(nullBrush) X(hatchedBrush) X(nullPen) X(patternImage) X(patternTileW) X(patternTileH) X(patternActive)   \
  X(pathMinX) X(pathMinY) X(pathMaxX) X(pathMaxY) X(fontHandle) X(windowScaleX) X(windowScaleY)             \
  X(viewportExtX) X(viewportExtY) X(windowExtX) X(windowExtY) X(mapMode) X(pathState) X(clipBox)            \
  X(drawExtent) X(selectedPdfFont)

// Takes a snapshot field by field. Fields left out of the list, such as figureOpen and
// embeddedWmfSeen, live on through a RESTOREDC. Pointers such as selectedPdfFont and patternImage
// are copied as bare pointers, so a saved level owns nothing.
void StoreState(DcStateRecord& r) {
// memcpy lets one macro serve scalars and arrays alike. The size check stops the build when a
// field differs in size between the two structs, as the copy would then overrun or fall short.
#define ZBR_STORE(f)                                                  \
  static_assert(sizeof r.f == sizeof MetaState.f, "field " #f);       \
  std::memcpy(&r.f, &MetaState.f, sizeof r.f);
  ZBR_DC_STATE_FIELDS(ZBR_STORE)
#undef ZBR_STORE
}

void LoadState(const DcStateRecord& r) {
#define ZBR_LOAD(f) std::memcpy(&MetaState.f, &r.f, sizeof r.f);
  ZBR_DC_STATE_FIELDS(ZBR_LOAD)
#undef ZBR_LOAD
}

// Reads `count` i32 (or u32) fields from offset 8; false, with the warning,
// when the record is too short.
bool Fields(const gdi::EmfRecord& r, size_t count) {
  if (r.Has(8, count * 4)) return true;
  MetaWarnUnsupported();
  return false;
}

int32_t I32At(const gdi::EmfRecord& r, size_t offset) { return r.I32(offset).value_or(0); }
uint32_t U32At(const gdi::EmfRecord& r, size_t offset) { return r.U32(offset).value_or(0); }

// The factor is 1/256: byte 128 gives 0.5 and byte 255 gives 0.99609375.
float Component(const gdi::EmfRecord& r, size_t offset) {
  return static_cast<float>(r.U8(offset).value_or(0)) * 0.00390625f;
}

// A clip rectangle (left, top, right, bottom, inclusive) as SetClipBox
// takes it: world transform, then the map-mode factor.
void ClipArguments(const gdi::RectL& rect, float out[4]) {
  float x = static_cast<float>(rect.left), y = static_cast<float>(rect.top);
  // The inclusive edges call for the 1: left 10 and right 19 give a width of 10. Subtracting in
  // double keeps extreme 32-bit edges from overflowing.
  float w = static_cast<float>(static_cast<double>(rect.right) - rect.left + 1);
  float h = static_cast<float>(static_cast<double>(rect.bottom) - rect.top + 1);
  ApplyWorldTransform(x, y);
  ApplyWorldScale(w, h);
  out[0] = MapModeScaleX(x);
  out[1] = MapModeScaleY(y);
  out[2] = MapModeScaleX(w);
  out[3] = MapModeScaleY(h);
}

bool Finite(const gdi::XForm& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
         std::isfinite(m.dx) && std::isfinite(m.dy);
}

gdi::XForm CurrentTransform() {
  const float* m = MetaState.worldTransform;
  return gdi::XForm{m[0], m[1], m[2], m[3], m[4], m[5]};
}

// The transform that applies a first, then b.
gdi::XForm Combine(const gdi::XForm& a, const gdi::XForm& b) {
  // Row vector form, x' = x*m11 + y*m21 + dx, so the order counts. With a doubling and b moving by
  // 10, x = 3 becomes 16; with the two swapped it becomes 26.
  gdi::XForm c;
  c.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  c.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  c.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  c.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  c.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  c.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return c;
}

void SetTransform(const gdi::XForm& m) {
  float* t = MetaState.worldTransform;
  t[0] = m.m11;
  t[1] = m.m12;
  t[2] = m.m21;
  t[3] = m.m22;
  t[4] = m.dx;
  t[5] = m.dy;
  MetaState.worldTransformSet = 1;
}

}  // namespace

void HandleSetWindowExtEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  MetaConverterState& s = MetaState;
  s.windowExtX = I32At(r, 8);
  s.windowExtY = I32At(r, 12);
  if (s.mapMode == gdi::kMmIsotropic) {
    // Isotropic mapping uses one extent for both axes: 400 by 300 becomes 400 by 400. The mode is
    // read at this moment, so it has to be set before the extents arrive.
    int larger = s.windowExtX > s.windowExtY ? s.windowExtX : s.windowExtY;
    s.windowExtX = s.windowExtY = larger;
  }
  UpdateWindowScale();
}

void HandleOriginRecord(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  if (I32At(r, 8) != 0 || I32At(r, 12) != 0) MetaWarnUnsupported();
}

void HandleSetViewportExtEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  MetaConverterState& s = MetaState;
  // Once a public metafile comment has been seen, or the source is a WMF, the viewport extent
  // keeps its earlier value and the record is dropped without a warning.
  if (s.embeddedWmfSeen || s.fromWmf) return;
  s.viewportExtX = I32At(r, 8);
  s.viewportExtY = I32At(r, 12);
  UpdateWindowScale();
}

void HandleSetViewportOrgEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  if (Settings.ignoreViewportOrg == 1) return MetaWarnUnsupported();
  // Kept in scaled form, so a later SETMAPMODE does not change an origin already set.
  MetaState.viewportOrgX = MapModeScaleX(static_cast<float>(I32At(r, 8)));
  MetaState.viewportOrgY = MapModeScaleY(static_cast<float>(I32At(r, 12)));
}

void HandleSetMapMode(const gdi::EmfRecord& r) {
  if (!Fields(r, 1)) return;
  MetaConverterState& s = MetaState;
  s.mapMode = I32At(r, 8);
  // The extent is held as left, top, right, bottom while SetClipBox takes a position and a size.
  // Widening to 64 bits before subtracting avoids int overflow.
  const int* e = s.drawExtent;
  SetClipBox(static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(int64_t{e[2]} - e[0]),
             static_cast<float>(int64_t{e[3]} - e[1]));
  // The kept height is in logical units, so its size in points is worked out afresh after the mode
  // change. Without a height or a selected font there is nothing to resend.
  if (s.fontHeight != 0 && s.selectedPdfFont != nullptr) {
    float size = LimitFontSize(MetaSignedHeightToPoints(s.fontHeight));
    PageSetFontAndSize(s.selectedPdfFont, size);
    s.fontSize = size;
  }
}

void HandleSetBkMode(const gdi::EmfRecord& r) {
  if (Fields(r, 1)) MetaState.bkMode = I32At(r, 8);
}

void HandleSetPolyFillMode(const gdi::EmfRecord& r) {
  if (!Fields(r, 1)) return;
  uint32_t mode = U32At(r, 8);
  // A value that is neither mode leaves the fill rule as it was, without a warning.
  if (mode == gdi::kFillAlternate) MetaState.evenOddFill = 1;
  if (mode == gdi::kFillWinding) MetaState.evenOddFill = 0;
}

void HandleModeRecord(const gdi::EmfRecord& r) {
  if (!Fields(r, 1)) return;
  uint32_t mode = U32At(r, 8);
  bool exact = r.type == gdi::kEmrSetRop2           ? mode == gdi::kR2CopyPen
               : r.type == gdi::kEmrSetStretchBltMode ? mode == gdi::kStretchHalftone
                                                      : mode >= 1 && mode <= 4;  // SETICMMODE
  if (!exact) MetaWarnUnsupported();
}

void HandleSetTextAlign(const gdi::EmfRecord& r) {
  if (!Fields(r, 1)) return;
  uint32_t a = U32At(r, 8);
  MetaConverterState& s = MetaState;
  uint32_t h = a & gdi::kTaHorizontalMask, v = a & gdi::kTaVerticalMask;
  // The masked fields are compared whole because the Windows values overlap: TA_CENTER is 6 and
  // contains TA_RIGHT, 2; TA_BASELINE is 24 and contains TA_BOTTOM, 8. A value of 30 thus sets
  // both fields to 1, centred on the baseline.
  s.textAlignH = h == gdi::kTaCenter ? 1 : h == gdi::kTaRight ? 2 : 0;
  s.textAlignV = v == gdi::kTaBottom ? 2 : v == gdi::kTaBaseline ? 1 : 0;
  s.updateCurrentPoint = static_cast<uint8_t>(a & gdi::kTaUpdateCp);
}

void HandleColorRecord(const gdi::EmfRecord& r) {
  if (!Fields(r, 1)) return;
  MetaConverterState& s = MetaState;
  float* rgb[3] = {&s.bkRed, &s.bkGreen, &s.bkBlue};
  if (r.type == gdi::kEmrSetTextColor) {
    rgb[0] = &s.textRed;
    rgb[1] = &s.textGreen;
    rgb[2] = &s.textBlue;
  }
  for (int i = 0; i < 3; ++i) *rgb[i] = Component(r, 8 + i);
}

void HandleMoveToEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  MetaConverterState& s = MetaState;
  float x = static_cast<float>(I32At(r, 8)), y = static_cast<float>(I32At(r, 12));
  // The logical position is stored before MapPoint overwrites x and y with page coordinates.
  s.curLogX = x;
  s.curLogY = y;
  MapPoint(x, y);
  s.curPageX = x;
  s.curPageY = y;
  s.figureOpen = 0;  // a LINETO after it starts a new figure
}

void HandleIntersectClipRect(const gdi::EmfRecord& r) {
  auto rect = r.Rect(8);
  if (!rect) return MetaWarnUnsupported();
  float a[4];
  ClipArguments(*rect, a);
  SetClipBox(a[0], a[1], a[2], a[3]);
}

void HandleExtSelectClipRgn(const gdi::EmfRecord& r) {
  auto region = gdi::ReadRegionRecord(r);
  if (!region) return MetaWarnUnsupported();
  // Without region data the box is the same wide one that StartPass sets. With data just the
  // bounds count, so an L-shaped region acts as its bounding rectangle.
  float a[4] = {0, 0, 32767, 32767};
  if (region->hasRegion) ClipArguments(region->region.bounds, a);
  // AND, OR, XOR and DIFF grow the clip box to take the region in.
  if (region->mode >= gdi::kRgnAnd && region->mode <= gdi::kRgnDiff)
    ExtendClipBox(a[0], a[1], a[2], a[3]);
  else
    SetClipBox(a[0], a[1], a[2], a[3]);
}

void HandleSaveDc(const gdi::EmfRecord&) {
  MetaConverterState& s = MetaState;
  // Beyond libHaru's limit of saved states the level is counted without a q.
  if (s.dcSavedLevels == s.dcDepth && PageSaveState(kConverterStateReserve)) ++s.dcSavedLevels;
  // Levels past the array are counted but not stored, so the matching RESTOREDC still pairs up and
  // leaves the fields of MetaState as they are.
  if (s.dcDepth >= 0 && s.dcDepth < kDcStateLevels) StoreState(DcStateStack[s.dcDepth]);
  if (s.dcDepth < INT_MAX) ++s.dcDepth;
}

void HandleRestoreDc(const gdi::EmfRecord&) {
  MetaConverterState& s = MetaState;
  // More restores than saves never reach below the pass's own states.
  if (s.dcDepth <= 0) return MetaWarnUnsupported();
  --s.dcDepth;
  // Pops the page just for levels that pushed it. With 3 levels and 2 pushed, the first restore
  // goes to depth 2 and leaves the page alone; the next goes to depth 1 and pops, leaving 1
  // pushed.
  if (s.dcSavedLevels > s.dcDepth) {
    PageRestoreState();
    --s.dcSavedLevels;
  }
  if (s.dcDepth < kDcStateLevels) LoadState(DcStateStack[s.dcDepth]);
}

void HandleSetWorldTransform(const gdi::EmfRecord& r) {
  auto m = r.Xform(8);  // absent when short or not finite
  if (!m) return MetaWarnUnsupported();
  SetTransform(*m);
}

void HandleModifyWorldTransform(const gdi::EmfRecord& r) {
  // The mode follows the six floats of the matrix, 8 + 24 = 32. It is read first because the
  // identity mode needs no matrix.
  auto mode = r.U32(32);
  if (!mode) return MetaWarnUnsupported();
  if (*mode == gdi::kMwtIdentity) {
    SetTransform(gdi::XForm{});
    // Has to follow SetTransform, which sets the flag to 1.
    MetaState.worldTransformSet = 0;
    return;
  }
  if (*mode < gdi::kMwtLeftMultiply || *mode > gdi::kMwtSet) return;
  auto m = r.Xform(8);
  if (!m) return MetaWarnUnsupported();
  gdi::XForm now = CurrentTransform();
  gdi::XForm next = *mode == gdi::kMwtLeftMultiply ? Combine(*m, now)
                    : *mode == gdi::kMwtRightMultiply ? Combine(now, *m)
                                                      : *m;
  // Two finite matrices can still multiply to infinity in float. The old transform then stays in
  // force.
  if (!Finite(next)) return MetaWarnUnsupported();
  SetTransform(next);
}

void HandleGdiComment(const gdi::EmfRecord& r) {
  // Comments never warn: EMF+ data and application data are not drawn.
  auto c = gdi::ReadComment(r);
  // For the rest of the pass HandleSetViewportExtEx ignores its records; StartPass clears the
  // flag.
  if (c && c->kind == gdi::kCommentPublic && c->publicType == gdi::kGdiCommentMetafile) MetaState.embeddedWmfSeen = 1;
}
