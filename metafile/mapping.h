// Coordinate mapping from the metafile's logical units to page points (the
// origin at the page's bottom left), the clip box and its culling tests, and
// the measured box of the centring pass. All read and write MetaState.
//
// A logical point goes through GDI's mapping (gdi/mapping.h: world
// transform, window to viewport) into reference pixels, which land on the
// page as playback lands them on its rectangle: the header's frame fills
// the box that page composition gave the picture.
//
// Point pipeline: MapPoint, or in steps ApplyWorldTransform,
// MapModeScaleX/Y, LogicalToPage (the steps are exact without a rotation
// or shear). Size pipeline: MapSize, or ApplyWorldScale, MapModeScaleX/Y,
// LogicalToPageSize.
#pragma once

#include <cstdint>

#include "gdi/emf_reader.h"

// Page points per reference pixel times v (x or width, y or height).
float MapModeScaleX(float v);
float MapModeScaleY(float v);
// A font height in reference pixels (logical height times the window
// scale) to points, sign kept.
float MetaSignedHeightToPoints(float v);

void ApplyWorldTransform(float& x, float& y);
void ApplyWorldScale(float& w, float& h);

void LogicalToPage(float& x, float& y);
void LogicalToPageSize(float& w, float& h);
void PageToLogical(float& x, float& y);
void PageToLogicalSize(float& w, float& h);

// The whole pipelines: a logical point to a page point (the full matrix),
// a logical size to a page size (the lengths of the mapped axes; the sign
// says the axis is turned over; a height counts down the page).
void MapPoint(float& x, float& y);
void MapSize(float& w, float& h);
// A page vector back to logical units through the whole pipeline's
// inverse; (0, 0) when the mapping cannot be inverted.
void PageVectorToLogical(float& vx, float& vy);
// A point in reference-device pixels (region data) to a page point.
void MapDevicePoint(float& x, float& y);

// The frame of `header` on the box (page points, y up); then UpdateMapping.
void SetPlacement(const gdi::EmfHeader& header, float left, float bottom, float width, float height);
// After every change of MetaState.mapping: the page matrix and the
// read-only copies (mapMode, extents, window scales, world transform).
void UpdateMapping();

// Replace or grow the clip box; arguments are map-mode-scaled logical values.
void SetClipBox(float x, float y, float w, float h);
void ExtendClipBox(float x, float y, float w, float h);
// The clip box from page points (any corner order), cut to the page.
void SetClipBoxPage(double x1, double y1, double x2, double y2);
// The whole page.
void ResetClipBox();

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
// whole number with useImageDpi, the limits 1 and the page's shorter side (at
// least 300) with their log lines.
float LimitFontSize(float size);
