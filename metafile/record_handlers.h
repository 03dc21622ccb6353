// The record handlers that MetaRecordProc dispatches to, and the checks they
// share. Every handler takes the record read-only, checks that it holds the
// fields it reads, and otherwise takes the one-time warning and does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/emf_reader.h"
#include "metafile/converter_state.h"

// The enumeration callback: 0 for a missing record (ends the walk), else 1.
int MetaRecordProc(const gdi::EmfRecord* record);

// The one-time warning on records the PDF cannot show exactly (drawing pass).
void MetaWarnUnsupported();
// Object indices above 200 are refused with the error line and the warning.
bool MetaObjectIndexOk(uint32_t index);
// The slot of a creation record, emptied of what it held.
GdiObjectSlot& RefillObjectSlot(uint32_t index);
// Empties every slot (the fonts they hold are released).
void ClearObjectTable();

// ---- device-context state (dc_state.cpp) -------------------------------------

void HandleSetWindowExtEx(const gdi::EmfRecord& r);
void HandleOriginRecord(const gdi::EmfRecord& r);  // SETWINDOWORGEX, SETBRUSHORGEX
void HandleSetViewportExtEx(const gdi::EmfRecord& r);
void HandleSetViewportOrgEx(const gdi::EmfRecord& r);
void HandleScaleExtEx(const gdi::EmfRecord& r);  // SCALEWINDOWEXTEX, SCALEVIEWPORTEXTEX
void HandleSetMapMode(const gdi::EmfRecord& r);
void HandleSetBkMode(const gdi::EmfRecord& r);
void HandleSetPolyFillMode(const gdi::EmfRecord& r);
void HandleModeRecord(const gdi::EmfRecord& r);  // SETROP2, SETSTRETCHBLTMODE, SETICMMODE
void HandleSetTextAlign(const gdi::EmfRecord& r);
void HandleColorRecord(const gdi::EmfRecord& r);  // SETTEXTCOLOR, SETBKCOLOR
void HandleMoveToEx(const gdi::EmfRecord& r);
void HandleIntersectClipRect(const gdi::EmfRecord& r);
void HandleExtSelectClipRgn(const gdi::EmfRecord& r);
void HandleSaveDc(const gdi::EmfRecord& r);
void HandleRestoreDc(const gdi::EmfRecord& r);
void HandleSetWorldTransform(const gdi::EmfRecord& r);
void HandleModifyWorldTransform(const gdi::EmfRecord& r);
void HandleGdiComment(const gdi::EmfRecord& r);

// ---- objects (objects.cpp) ------------------------------------------------------

void HandleCreatePen(const gdi::EmfRecord& r);
void HandleExtCreatePen(const gdi::EmfRecord& r);
void HandleCreateBrushIndirect(const gdi::EmfRecord& r);
void HandleCreateDibPatternBrush(const gdi::EmfRecord& r);
void HandleCreateMonoBrush(const gdi::EmfRecord& r);
void HandleCreatePalette(const gdi::EmfRecord& r);
void HandleSelectObject(const gdi::EmfRecord& r);
void HandleDeleteObject(const gdi::EmfRecord& r);

// The three built-in fonts of the stock font objects.
void ResetBuiltinFonts();

// ---- shapes (shapes.cpp) and path brackets (paths.cpp) -----------------------------

void HandlePolyline(const gdi::EmfRecord& r);  // POLYLINE, POLYLINE16
void HandlePolyPolyline(const gdi::EmfRecord& r);  // POLYPOLYLINE, POLYPOLYLINE16
void HandlePolyBezier(const gdi::EmfRecord& r);  // POLYBEZIER, POLYBEZIER16
// POLYLINETO, POLYBEZIERTO and their 16-bit forms: from the current position.
void HandlePolyTo(const gdi::EmfRecord& r);
void HandlePolyDraw(const gdi::EmfRecord& r);  // POLYDRAW, POLYDRAW16
void HandlePolygon(const gdi::EmfRecord& r);  // POLYGON, POLYGON16
void HandlePolyPolygon(const gdi::EmfRecord& r);  // POLYPOLYGON, POLYPOLYGON16
void HandleRectangle(const gdi::EmfRecord& r);  // RECTANGLE, ROUNDRECT
void HandleEllipse(const gdi::EmfRecord& r);
void HandleBoxArc(const gdi::EmfRecord& r);  // ARC, ARCTO, CHORD, PIE
void HandleAngleArc(const gdi::EmfRecord& r);
void HandleLineTo(const gdi::EmfRecord& r);
void HandleCloseFigure(const gdi::EmfRecord& r);
void HandleSetArcDirection(const gdi::EmfRecord& r);
void HandleSetBrushOrg(const gdi::EmfRecord& r);  // the hatches' origin (objects.cpp)
void HandleSetPixel(const gdi::EmfRecord& r);
void HandleGradientFill(const gdi::EmfRecord& r);
void HandlePathBracket(const gdi::EmfRecord& r);  // BEGINPATH ... ABORTPATH, WIDENPATH

// Paints the path under construction with the selected brush (and the pen
// when `pen`), by the fill mode.
void PaintBySelection(bool pen);
// The same path painted with the hatch of the selected brush as its fill.
void PaintPathHatched(int paint);
// Makes the selected hatched brush the page's fill, inside a drawing's q/Q
// (objects.cpp); false on a failure.
bool WriteHatchFill();
// Fills the path with a brush of the object table or a stock brush, the
// page's fill colour kept (FILLRGN).
void PaintPathWithBrush(uint32_t brushIndex);
// FILLRGN, FRAMERGN, PAINTRGN, INVERTRGN (clip.cpp, with the regions).
void HandleRegionPaint(const gdi::EmfRecord& r);

// Sets a bracket's path aside while a record that draws at once (a region,
// a pixel, a gradient) builds and paints its own.
class PathAside {
 public:
  PathAside() : open_(MetaState.figureOpen) {
    kept_.swap(MetaState.path);
    MetaState.figureOpen = 0;
  }
  ~PathAside() {
    MetaState.path.swap(kept_);
    MetaState.figureOpen = open_;
  }
  PathAside(const PathAside&) = delete;
  PathAside& operator=(const PathAside&) = delete;

 private:
  std::vector<PathSegment> kept_;
  uint32_t open_;
};
