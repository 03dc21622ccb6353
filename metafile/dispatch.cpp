// MetaRecordProc: one call per record, in file order, in each pass.
#include <bitset>

#include "core/log.h"
#include "gdi/emf_types.h"
#include "metafile/clip.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/image_records.h"
#include "metafile/record_handlers.h"
#include "metafile/text_records.h"

namespace {

// Bounds both the check in MetaRecordProc and the size of NamedTypes: type 120 is still
// dispatched, 121 is logged as not valid.
constexpr uint32_t kLastRecordType = 120;

// Written at most once in a drawing pass: StartPass clears unsupportedWarned, and the first
// warning sets it again.
constexpr char kUnsupportedWarning[] =
    "Warning: Meta file contains one or more meta record types that cannot be correctly converted into PDF - the "
    "final PDF may not be an exact representation of the meta file";

// The record being dispatched, and the types named in this pass's log.
uint32_t CurrentType = 0;
// One bit more than the last type, so that index 120 exists. The set lives outside MetaState, so
// StartPass does not clear it.
std::bitset<kLastRecordType + 1> NamedTypes;

// Takes the whole record, not just its type, so that a handler shared by several types can branch
// on r.type, as HandleScaleExtEx and HandleColorRecord do.
void Dispatch(const gdi::EmfRecord& r) {
  using namespace gdi;
  switch (r.type) {
    // The header opens every pass: no clip, the default shape settings.
    case kEmrHeader:
      // Done here so that a type named for one metafile is named again for the next.
      NamedTypes.reset();
      return ClipStartPass();
    // Ends nothing by itself: RunPass calls EndPass after its loop, and that flushes the mask and
    // restores the page's states.
    case kEmrEof: return;

    case kEmrSetWindowExtEx: return HandleSetWindowExtEx(r);
    case kEmrSetWindowOrgEx: return HandleOriginRecord(r);
    case kEmrSetBrushOrgEx: return HandleSetBrushOrg(r);
    case kEmrSetViewportExtEx: return HandleSetViewportExtEx(r);
    case kEmrSetViewportOrgEx: return HandleSetViewportOrgEx(r);
    case kEmrScaleViewportExtEx:
    case kEmrScaleWindowExtEx: return HandleScaleExtEx(r);
    case kEmrSetMapMode: return HandleSetMapMode(r);
    case kEmrSetBkMode: return HandleSetBkMode(r);
    case kEmrSetPolyFillMode: return HandleSetPolyFillMode(r);
    // These modes are checked, not stored: a value other than the accepted ones costs a warning
    // and changes no state.
    case kEmrSetRop2:
    case kEmrSetStretchBltMode:
    case kEmrSetIcmMode: return HandleModeRecord(r);
    case kEmrSetTextAlign: return HandleSetTextAlign(r);
    case kEmrSetTextColor:
    case kEmrSetBkColor: return HandleColorRecord(r);
    case kEmrMoveToEx: return HandleMoveToEx(r);
    // The clip box that culls stays as it was; the clip itself is written
    // with each drawing it cuts.
    case kEmrIntersectClipRect:
      // Updates MetaState.clipBox, the culling box. The clip types in the next group go to
      // HandleClipRecord alone.
      HandleIntersectClipRect(r);
      return HandleClipRecord(r);
    case kEmrExtSelectClipRgn:
      HandleExtSelectClipRgn(r);
      return HandleClipRecord(r);
    case kEmrExcludeClipRect:
    case kEmrOffsetClipRgn:
    case kEmrSelectClipPath:
    case kEmrSetMetaRgn: return HandleClipRecord(r);
    case kEmrSaveDc:
      // Runs for every SAVEDC, even one too deep for DcStateStack, because the depth still counts
      // it and a later restore will pop it.
      ClipSaveDc();
      return HandleSaveDc(r);
    case kEmrRestoreDc: {
      // Taken before the restore, which may be refused. The difference is the number of levels
      // really popped: from 3 to 2 passes 1, a refused restore at depth 0 passes 0, so the clip's
      // levels stay in step with dcDepth.
      const int depth = MetaState.dcDepth;
      HandleRestoreDc(r);
      return ClipRestoreDc(depth - MetaState.dcDepth);
    }
    case kEmrSetWorldTransform: return HandleSetWorldTransform(r);
    case kEmrModifyWorldTransform: return HandleModifyWorldTransform(r);
    case kEmrGdiComment: return HandleGdiComment(r);

    case kEmrSelectObject: return HandleSelectObject(r);
    case kEmrCreatePen: return HandleCreatePen(r);
    case kEmrCreateBrushIndirect: return HandleCreateBrushIndirect(r);
    case kEmrDeleteObject: return HandleDeleteObject(r);
    case kEmrCreatePalette: return HandleCreatePalette(r);
    case kEmrExtCreateFontIndirectW: return HandleExtCreateFont(r);
    case kEmrExtCreatePen: return HandleExtCreatePen(r);
    case kEmrCreateDibPatternBrushPt: return HandleCreateDibPatternBrush(r);
    case kEmrCreateMonoBrush: return HandleCreateMonoBrush(r);

    case kEmrPolyline:
    case kEmrPolyline16: return HandlePolyline(r);
    case kEmrPolyPolyline:
    case kEmrPolyPolyline16: return HandlePolyPolyline(r);
    case kEmrPolyBezier:
    case kEmrPolyBezier16: return HandlePolyBezier(r);
    case kEmrPolylineTo:
    case kEmrPolylineTo16:
    case kEmrPolyBezierTo:
    case kEmrPolyBezierTo16: return HandlePolyTo(r);
    case kEmrPolyDraw:
    case kEmrPolyDraw16: return HandlePolyDraw(r);
    case kEmrPolygon:
    case kEmrPolygon16: return HandlePolygon(r);
    case kEmrPolyPolygon:
    case kEmrPolyPolygon16: return HandlePolyPolygon(r);
    case kEmrRectangle:
    case kEmrRoundRect: return HandleRectangle(r);
    case kEmrEllipse: return HandleEllipse(r);
    case kEmrArc:
    case kEmrArcTo:
    case kEmrChord:
    case kEmrPie: return HandleBoxArc(r);
    case kEmrAngleArc: return HandleAngleArc(r);
    case kEmrLineTo: return HandleLineTo(r);
    case kEmrCloseFigure: return HandleCloseFigure(r);
    case kEmrSetArcDirection: return HandleSetArcDirection(r);
    case kEmrSetPixelV: return HandleSetPixel(r);
    case kEmrGradientFill: return HandleGradientFill(r);
    case kEmrFillRgn:
    case kEmrFrameRgn:
    case kEmrPaintRgn:
    case kEmrInvertRgn: return HandleRegionPaint(r);
    // Settings that change nothing the converter draws.
    case kEmrSetMiterLimit:
    case kEmrSetMapperFlags:
    case kEmrSetColorAdjustment:
    case kEmrSelectPalette:
    case kEmrSetPaletteEntries:
    case kEmrResizePalette:
    case kEmrRealizePalette:
    case kEmrColorCorrectPalette:
    case kEmrSetIcmProfileA:
    case kEmrSetIcmProfileW:
    case kEmrSetColorSpace:
    case kEmrCreateColorSpace:
    case kEmrDeleteColorSpace:
    case kEmrForceUfiMapping:
    case kEmrSetLinkedUfis:
    case kEmrNamedEscape:
    case kEmrDrawEscape:
    case kEmrExtEscape:
    case kEmrFlattenPath: return;  // Beziers stay curves: the same outline
    case kEmrBeginPath:
    case kEmrEndPath:
    case kEmrFillPath:
    case kEmrStrokeAndFillPath:
    case kEmrStrokePath:
    case kEmrAbortPath:
    case kEmrWidenPath: return HandlePathBracket(r);
    case kEmrExtTextOutA:
    case kEmrExtTextOutW: return HandleExtTextOut(r);
    case kEmrSmallTextOut: return HandleSmallTextOut(r);

    // Font creation and text come with the text records; everything else
    // cannot be shown and is left out of the page.
    default:
      // Bitmap types have no case above and are recognised only here. A new case for one of them
      // would take it away from HandleBitmapRecord.
      if (IsBitmapRecord(r.type)) return HandleBitmapRecord(r);
      return MetaWarnUnsupported();
  }
}

}  // namespace

// Handlers call this without naming their record; the type comes from CurrentType.
void MetaWarnUnsupported() {
  // A centred metafile is played twice, so only the drawing pass may log.
  if (MetaState.measuring) return;
  if (!MetaState.unsupportedWarned) {
    MetaState.unsupportedWarned = 1;
    LogLine("%s", kUnsupportedWarning);
  }
  // Each type that takes the warning is named once.
  if (CurrentType == 0 || CurrentType > kLastRecordType || NamedTypes.test(CurrentType)) return;
  // Reached only for types 1 to 120. The range test above must come first, since bitset::test
  // throws on an index past its end.
  NamedTypes.set(CurrentType);
  LogLine("  Meta record type %d not converted exactly", static_cast<int>(CurrentType));
}

// Returns 0 only for a null record. A bad type or an earlier libHaru failure still gives 1, and
// RunPass watches pdfFailed itself.
int MetaRecordProc(const gdi::EmfRecord* record) {
  if (record == nullptr) return 0;
  if (record->type == 0 || record->type > kLastRecordType) {
    LogLine("ERROR: Meta record type %d not valid", static_cast<int>(record->type));
    // Leaves before the mask check, so a record with a bad type does not flush a pending mask.
    return 1;
  }
  // After a libHaru failure nothing more is written; the pass runs out.
  if (MetaState.pdfFailed) return 1;
  // A pending mask lives to the next record; the blits decide themselves.
  if (MetaState.maskImage != nullptr && !MeetsPendingMask(record->type)) FlushPendingMask();
  // Set only after the flush, so a warning raised while the old mask is drawn is not put down to
  // this record.
  CurrentType = record->type;
  Dispatch(*record);
  // Zero means no record is being dispatched: a warning from EndPass can then log the general text
  // but names no type.
  CurrentType = 0;
  return 1;
}
