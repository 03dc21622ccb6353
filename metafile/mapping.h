// Coordinate mapping from the metafile's logical units to page points (the
// origin at the page's bottom left), the clip box and its culling tests, and
// the measured box of the centring pass. All read and write MetaState.
//
// Point pipeline: ApplyWorldTransform, MapModeScaleX/Y, LogicalToPage.
// Size pipeline: ApplyWorldScale, MapModeScaleX/Y, LogicalToPageSize.
#pragma once

#include <cstdint>

#include "gdi/emf_reader.h"

// The map-mode factor on the magnitude of a logical x (or width) / y.
float MapModeScaleX(float v);
float MapModeScaleY(float v);
// A font height in logical units to points, sign kept.
float MetaSignedHeightToPoints(float v);

void ApplyWorldTransform(float& x, float& y);
void ApplyWorldScale(float& w, float& h);

void LogicalToPage(float& x, float& y);
void LogicalToPageSize(float& w, float& h);
void PageToLogical(float& x, float& y);
void PageToLogicalSize(float& w, float& h);

// The whole pipelines: a logical point to a page point, a logical size to a
// page size.
void MapPoint(float& x, float& y);
void MapSize(float& w, float& h);

void UpdateWindowScale();

// Replace or grow the clip box; arguments are map-mode-scaled logical values.
void SetClipBox(float x, float y, float w, float h);
void ExtendClipBox(float x, float y, float w, float h);

// Culling on page units; record may be null.
bool IsRectVisible(uint32_t recordType, const gdi::EmfRecord* record, float x1, float y1, float x2, float y2);
bool IsBoxVisible(uint32_t recordType, const gdi::EmfRecord* record, float x, float y, float w, float h);
bool IsBoxInsideClip(float x, float y, float w, float h);

void OrderFloatPair(float& a, float& b);
void ExtendMeasuredBounds(float x, float y);
double DegreesToRadians(double d);

// A float as an int, saturating at the int range (NaN gives 0).
int SaturateToInt(double v);

// The font size rule shared by SETMAPMODE and font selection: the snap to a
// whole number with useImageDpi, the limits 1 and 300 with their log lines.
float LimitFontSize(float size);
