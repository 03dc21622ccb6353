// The record handlers that MetaRecordProc dispatches to, and the checks they
// share. Every handler takes the record read-only, checks that it holds the
// fields it reads, and otherwise takes the one-time warning and does nothing.
#pragma once

#include <cstdint>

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
void HandleCreatePalette(const gdi::EmfRecord& r);
void HandleSelectObject(const gdi::EmfRecord& r);
void HandleDeleteObject(const gdi::EmfRecord& r);

// The three built-in fonts of the stock font objects.
void ResetBuiltinFonts();

// ---- shapes (shapes.cpp) and path brackets (paths.cpp) -----------------------------

void HandlePolyline(const gdi::EmfRecord& r);  // POLYLINE, POLYLINE16
void HandlePolyBezier16(const gdi::EmfRecord& r);
void HandlePolygon16(const gdi::EmfRecord& r);
void HandlePolyPolygon16(const gdi::EmfRecord& r);
void HandleRectangle(const gdi::EmfRecord& r);  // RECTANGLE, ROUNDRECT
void HandleEllipse(const gdi::EmfRecord& r);  // ELLIPSE, PIE
void HandleArc(const gdi::EmfRecord& r);
void HandleLineTo(const gdi::EmfRecord& r);
void HandlePathBracket(const gdi::EmfRecord& r);  // BEGINPATH ... ABORTPATH

// Angle of a point seen from the centre of a box, as a clockwise bearing
// from the top in degrees (record values, y down).
float EllipseAngleOfPoint(const gdi::RectL& box, const gdi::PointL& point);
// Adds an elliptic arc as Bezier curves to the path (page units, any corner
// order); angles as EllipseAngleOfPoint gives them.
void AddEllipticArc(float x1, float y1, float x2, float y2, float start, float end, bool fromCentre);
