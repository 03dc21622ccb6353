// The records that change the emulated device context without drawing, and
// the stack of saved states.
#include <algorithm>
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
  X(fontHeight) X(fontSize) X(fontScaleX) X(fontLeading) X(fontCellAscent) X(fontCellDescent) X(curPageX)      \
  X(curPageY) X(curLogX) X(curLogY)                                                                          \
  X(viewportOrgX) X(viewportOrgY) X(fontFace) X(textRed) X(textGreen) X(textBlue) X(fontEscapement)          \
  X(fontUnderline) X(fontBold) X(fontSubstituted) X(fontCodePage) X(bkMode) X(bkRed) X(bkGreen) X(bkBlue)    \
  X(worldTransformSet) X(worldTransform) X(evenOddFill) X(textAlignH) X(textAlignV) X(updateCurrentPoint)    \
  X(nullBrush) X(hatchedBrush) X(nullPen) X(patternImage) X(patternTileW) X(patternTileH) X(patternActive)   \
  X(pathMinX) X(pathMinY) X(pathMaxX) X(pathMaxY) X(fontHandle) X(windowScaleX) X(windowScaleY)             \
  X(viewportExtX) X(viewportExtY) X(windowExtX) X(windowExtY) X(mapMode) X(pathState) X(clipBox)            \
  X(drawExtent) X(selectedPdfFont) X(mapping)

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

// A clip rectangle (left, top, right, bottom, inclusive) in logical units
// as the page box of its four mapped corners.
void ClipToLogicalRect(const gdi::RectL& rect) {
  float xs[2] = {static_cast<float>(rect.left), static_cast<float>(static_cast<double>(rect.right) + 1)};
  float ys[2] = {static_cast<float>(rect.top), static_cast<float>(static_cast<double>(rect.bottom) + 1)};
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (int i = 0; i < 4; ++i) {
    float x = xs[i & 1], y = ys[i >> 1];
    MapPoint(x, y);
    x1 = i == 0 ? x : std::min<double>(x1, x);
    y1 = i == 0 ? y : std::min<double>(y1, y);
    x2 = i == 0 ? x : std::max<double>(x2, x);
    y2 = i == 0 ? y : std::max<double>(y2, y);
  }
  SetClipBoxPage(x1, y1, x2, y2);
}

// Region data are in reference-device pixels: only the placement maps them.
void ClipToDeviceRect(const gdi::RectL& rect, bool grow) {
  float x1 = static_cast<float>(rect.left), y1 = static_cast<float>(rect.top);
  float x2 = static_cast<float>(rect.right), y2 = static_cast<float>(rect.bottom);
  MapDevicePoint(x1, y1);
  MapDevicePoint(x2, y2);
  const int* c = MetaState.clipBox;
  if (grow)
    SetClipBoxPage(std::min<double>({x1, x2, static_cast<double>(c[0])}),
                   std::min<double>({y1, y2, static_cast<double>(c[3])}),
                   std::max<double>({x1, x2, static_cast<double>(c[2])}),
                   std::max<double>({y1, y2, static_cast<double>(c[1])}));
  else
    SetClipBoxPage(x1, y1, x2, y2);
}

}  // namespace

void HandleSetWindowExtEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  MetaConverterState& s = MetaState;
  gdi::SetWindowExt(s.mapping, gdi::SizeL{I32At(r, 8), I32At(r, 12)}, s.reference);
  UpdateMapping();
}

void HandleOriginRecord(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  if (r.type == gdi::kEmrSetWindowOrgEx) {
    MetaState.mapping.windowOrg = gdi::PointL{I32At(r, 8), I32At(r, 12)};
    UpdateMapping();
    return;
  }
  // The brush origin moves pattern tiles, which are not moved.
  if (I32At(r, 8) != 0 || I32At(r, 12) != 0) MetaWarnUnsupported();
}

void HandleSetViewportExtEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  MetaConverterState& s = MetaState;
  gdi::SetViewportExt(s.mapping, gdi::SizeL{I32At(r, 8), I32At(r, 12)}, s.reference);
  UpdateMapping();
}

void HandleScaleExtEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 4)) return;
  MetaConverterState& s = MetaState;
  const int32_t xNum = I32At(r, 8), xDen = I32At(r, 12), yNum = I32At(r, 16), yDen = I32At(r, 20);
  if (r.type == gdi::kEmrScaleWindowExtEx)
    gdi::ScaleWindowExt(s.mapping, xNum, xDen, yNum, yDen, s.reference);
  else
    gdi::ScaleViewportExt(s.mapping, xNum, xDen, yNum, yDen, s.reference);
  UpdateMapping();
}

void HandleSetViewportOrgEx(const gdi::EmfRecord& r) {
  if (!Fields(r, 2)) return;
  if (Settings.ignoreViewportOrg == 1) return MetaWarnUnsupported();
  MetaState.mapping.viewportOrg = gdi::PointL{I32At(r, 8), I32At(r, 12)};
  UpdateMapping();
}

void HandleSetMapMode(const gdi::EmfRecord& r) {
  if (!Fields(r, 1)) return;
  MetaConverterState& s = MetaState;
  // Clip boxes are page boxes: a new map mode leaves them where they are.
  if (!gdi::SetMapMode(s.mapping, I32At(r, 8), s.reference)) return;
  UpdateMapping();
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
  ClipToLogicalRect(*rect);
}

void HandleExtSelectClipRgn(const gdi::EmfRecord& r) {
  auto region = gdi::ReadRegionRecord(r);
  if (!region) return MetaWarnUnsupported();
  // AND, OR, XOR and DIFF grow the clip box to take the region in; a copy
  // without data is the whole page again.
  const bool grow = region->mode >= gdi::kRgnAnd && region->mode <= gdi::kRgnDiff;
  if (region->hasRegion)
    ClipToDeviceRect(region->region.bounds, grow);
  else if (!grow)
    ResetClipBox();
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
  if (s.dcSavedLevels > s.dcDepth) {
    PageRestoreState();
    --s.dcSavedLevels;
  }
  if (s.dcDepth < kDcStateLevels) {
    LoadState(DcStateStack[s.dcDepth]);
    UpdateMapping();
  }
}

void HandleSetWorldTransform(const gdi::EmfRecord& r) {
  auto m = r.Xform(8);  // absent when short or not finite
  if (!m) return MetaWarnUnsupported();
  // GDI refuses a transform without an inverse and keeps the one in force.
  if (!gdi::SetWorldTransform(MetaState.mapping, gdi::AffineOf(*m))) return MetaWarnUnsupported();
  UpdateMapping();
}

void HandleModifyWorldTransform(const gdi::EmfRecord& r) {
  auto mode = r.U32(32);
  if (!mode) return MetaWarnUnsupported();
  if (*mode < gdi::kMwtIdentity || *mode > gdi::kMwtSet) return;
  auto m = r.Xform(8);
  if (!m && *mode != gdi::kMwtIdentity) return MetaWarnUnsupported();
  const gdi::Affine before = MetaState.mapping.world;
  if (!gdi::ModifyWorldTransform(MetaState.mapping, *mode, m ? gdi::AffineOf(*m) : gdi::Affine{}))
    return MetaWarnUnsupported();
  // An XFORM holds floats: a product beyond them is refused.
  const gdi::Affine& w = MetaState.mapping.world;
  for (double v : {w.m11, w.m12, w.m21, w.m22, w.dx, w.dy}) {
    if (std::fabs(v) > 3.4e38) {
      MetaState.mapping.world = before;
      return MetaWarnUnsupported();
    }
  }
  UpdateMapping();
}

void HandleGdiComment(const gdi::EmfRecord& r) {
  // Comments never warn: EMF+ data and application data are not drawn.
  auto c = gdi::ReadComment(r);
  // For the rest of the pass HandleSetViewportExtEx ignores its records; StartPass clears the
  // flag.
  if (c && c->kind == gdi::kCommentPublic && c->publicType == gdi::kGdiCommentMetafile) MetaState.embeddedWmfSeen = 1;
}
