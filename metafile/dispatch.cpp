// MetaRecordProc: one call per record, in file order, in each pass.
#include "core/log.h"
#include "gdi/emf_types.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/image_records.h"
#include "metafile/record_handlers.h"
#include "metafile/text_records.h"

namespace {

constexpr uint32_t kLastRecordType = 120;

constexpr char kUnsupportedWarning[] =
    "Warning: Meta file contains one or more meta record types that cannot be correctly converted into PDF - the "
    "final PDF may not be an exact representation of the meta file";

void Dispatch(const gdi::EmfRecord& r) {
  using namespace gdi;
  switch (r.type) {
    case kEmrHeader:
    case kEmrEof: return;

    case kEmrSetWindowExtEx: return HandleSetWindowExtEx(r);
    case kEmrSetWindowOrgEx:
    case kEmrSetBrushOrgEx: return HandleOriginRecord(r);
    case kEmrSetViewportExtEx: return HandleSetViewportExtEx(r);
    case kEmrSetViewportOrgEx: return HandleSetViewportOrgEx(r);
    case kEmrSetMapMode: return HandleSetMapMode(r);
    case kEmrSetBkMode: return HandleSetBkMode(r);
    case kEmrSetPolyFillMode: return HandleSetPolyFillMode(r);
    case kEmrSetRop2:
    case kEmrSetStretchBltMode:
    case kEmrSetIcmMode: return HandleModeRecord(r);
    case kEmrSetTextAlign: return HandleSetTextAlign(r);
    case kEmrSetTextColor:
    case kEmrSetBkColor: return HandleColorRecord(r);
    case kEmrMoveToEx: return HandleMoveToEx(r);
    case kEmrIntersectClipRect: return HandleIntersectClipRect(r);
    case kEmrExtSelectClipRgn: return HandleExtSelectClipRgn(r);
    case kEmrSaveDc: return HandleSaveDc(r);
    case kEmrRestoreDc: return HandleRestoreDc(r);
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

    case kEmrPolyline:
    case kEmrPolyline16: return HandlePolyline(r);
    case kEmrPolyBezier16: return HandlePolyBezier16(r);
    case kEmrPolygon16: return HandlePolygon16(r);
    case kEmrPolyPolygon16: return HandlePolyPolygon16(r);
    case kEmrRectangle:
    case kEmrRoundRect: return HandleRectangle(r);
    case kEmrEllipse:
    case kEmrPie: return HandleEllipse(r);
    case kEmrArc: return HandleArc(r);
    case kEmrLineTo: return HandleLineTo(r);
    case kEmrBeginPath:
    case kEmrEndPath:
    case kEmrFillPath:
    case kEmrStrokeAndFillPath:
    case kEmrStrokePath:
    case kEmrAbortPath: return HandlePathBracket(r);
    case kEmrExtTextOutA:
    case kEmrExtTextOutW: return HandleExtTextOut(r);
    case kEmrSmallTextOut: return HandleSmallTextOut(r);

    // Font creation and text come with the text records; everything else
    // cannot be shown and is left out of the page.
    default:
      if (IsBitmapRecord(r.type)) return HandleBitmapRecord(r);
      return MetaWarnUnsupported();
  }
}

}  // namespace

void MetaWarnUnsupported() {
  if (MetaState.measuring || MetaState.unsupportedWarned) return;
  MetaState.unsupportedWarned = 1;
  LogLine("%s", kUnsupportedWarning);
}

int MetaRecordProc(const gdi::EmfRecord* record) {
  if (record == nullptr) return 0;
  if (record->type == 0 || record->type > kLastRecordType) {
    LogLine("ERROR: Meta record type %d not valid", static_cast<int>(record->type));
    return 1;
  }
  // After a libHaru failure nothing more is written; the pass runs out.
  if (MetaState.pdfFailed) return 1;
  // A pending mask lives to the next record; the blits decide themselves.
  if (MetaState.maskImage != nullptr && !MeetsPendingMask(record->type)) FlushPendingMask();
  Dispatch(*record);
  return 1;
}
