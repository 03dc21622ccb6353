// Device-context state: the defaults playback starts from, the simple mode
// and colour records, and SAVEDC / RESTOREDC.
#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

void SaveDc(Player& p) {
  // Saved states share their paths and regions, so a save costs little; the
  // depth is bounded all the same.
  if (p.saved.size() < kMaxSaveDepth) p.saved.push_back(p.dc);
}

// n < 0 counts back from the most recent save, n > 0 names a level (1 = the
// first save); restoring discards every later save. Anything else, and any
// level the metafile did not save itself, changes nothing.
void RestoreDc(Player& p, int32_t n) {
  int64_t depth = static_cast<int64_t>(p.saved.size());
  int64_t level = n < 0 ? depth + n + 1 : n;
  if (n == 0 || level < 1 || level > depth) return;
  p.dc = std::move(p.saved[static_cast<size_t>(level - 1)]);
  p.saved.resize(static_cast<size_t>(level - 1));
  UpdateTransform(p);
}

// The mode and colour records whose one value is a u32 at offset 8; values
// GDI would refuse leave the DC as it is.
void SetValue(DcState& dc, uint32_t type, uint32_t v) {
  auto within = [v](int lo, int hi) { return v >= static_cast<uint32_t>(lo) && v <= static_cast<uint32_t>(hi); };
  switch (type) {
    case kEmrSetBkMode:
      if (within(kBkTransparent, kBkOpaque)) dc.bkMode = static_cast<int>(v);
      break;
    case kEmrSetPolyFillMode:
      if (within(kFillAlternate, kFillWinding)) dc.fillMode = static_cast<int>(v);
      break;
    case kEmrSetRop2:
      if (within(kR2Black, kR2White)) dc.rop2 = static_cast<int>(v);
      break;
    case kEmrSetStretchBltMode:
      if (within(kStretchBlackOnWhite, kStretchHalftone)) dc.stretchMode = static_cast<int>(v);
      break;
    case kEmrSetArcDirection:
      if (within(kAdCounterClockwise, kAdClockwise)) dc.arcDirection = static_cast<int>(v);
      break;
    case kEmrSetTextAlign: dc.textAlign = v; break;
    case kEmrSetTextColor: dc.textColor = v & 0xFFFFFFu; break;
    case kEmrSetBkColor: dc.bkColor = v & 0xFFFFFFu; break;
    default: break;
  }
}

}  // namespace

void InitDc(Player& p) {
  p.dc = DcState{};
  p.dc.pen = p.stock[kStockBlackPen & 0xFF].pen;
  p.dc.brush = p.stock[kStockWhiteBrush & 0xFF].brush;
  p.dc.font = p.stock[kStockSystemFont & 0xFF].font;
  p.dc.palette = p.stock[kStockDefaultPalette & 0xFF].palette;
  p.dc.clipSerial = p.nextSerial++;
}

int PlayStateRecord(Player& p, const EmfRecord& r) {
  DcState& dc = p.dc;
  switch (r.type) {
    case kEmrSetBkMode:
    case kEmrSetPolyFillMode:
    case kEmrSetRop2:
    case kEmrSetStretchBltMode:
    case kEmrSetArcDirection:
    case kEmrSetTextAlign:
    case kEmrSetTextColor:
    case kEmrSetBkColor: {
      auto v = r.U32(8);
      if (!v) return kRecordBad;
      SetValue(dc, r.type, *v);
      return kRecordDone;
    }
    case kEmrSetMiterLimit: {
      // The format calls the field an integer; recorders write a float.
      auto f = r.F32(8);
      if (!r.Has(8, 4)) return kRecordBad;
      // Beyond a few hundred every join is mitred anyway; the bound keeps
      // stroke extents finite.
      if (f && *f >= 1.0f) dc.miterLimit = *f < 1000.0f ? *f : 1000.0;
      return kRecordDone;
    }
    case kEmrSetBrushOrgEx: {
      auto pt = r.Point(8);
      if (!pt) return kRecordBad;
      dc.brushOrg = *pt;
      return kRecordDone;
    }
    case kEmrSaveDc:
      SaveDc(p);
      return kRecordDone;
    case kEmrRestoreDc: {
      auto n = r.I32(8);
      if (!n) return kRecordBad;
      RestoreDc(p, *n);
      return kRecordDone;
    }
    // Modes that change nothing on a 24-bit surface, and records without
    // drawing.
    case kEmrSetMapperFlags:
    case kEmrSetColorAdjustment:
    case kEmrSetIcmMode:
    case kEmrCreateColorSpace:
    case kEmrSetColorSpace:
    case kEmrDeleteColorSpace:
    case kEmrCreateColorSpaceW:
    case kEmrSetIcmProfileA:
    case kEmrSetIcmProfileW:
    case kEmrColorMatchToTargetW:
    case kEmrColorCorrectPalette:
    case kEmrSetLayout:
    case kEmrSetTextJustification:
    case kEmrPixelFormat:
    case kEmrGlsRecord:
    case kEmrGlsBoundedRecord:
    case kEmrDrawEscape:
    case kEmrExtEscape:
    case kEmrNamedEscape:
    case kEmrForceUfiMapping:
    case kEmrSetLinkedUfis:
      return kRecordDone;
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
