// The bitmap records of the converter and the pending mask of a SRCAND blit.
// The record dispatch calls these in both passes; in the measuring pass the
// drawing records only widen the measured box.
#pragma once

#include <hpdf.h>

#include <cstdint>

#include "gdi/emf_reader.h"

// True for the records HandleBitmapRecord draws: BITBLT 76, STRETCHBLT 77,
// MASKBLT 78, SETDIBITSTODEVICE 80, STRETCHDIBITS 81, ALPHABLEND 114 and
// TRANSPARENTBLT 116.
bool IsBitmapRecord(uint32_t type);

// Draws one bitmap record (see IsBitmapRecord). A record whose fields do not
// fit, or whose bitmap cannot be made, takes the one-time warning (with the
// stand-in fill the record type calls for) and is otherwise skipped.
void HandleBitmapRecord(const gdi::EmfRecord& record);

// Draws the pending mask (when its box is visible) and drops it. The
// dispatch calls it before every record for which MeetsPendingMask is
// false, and at the end of each pass, so that no mask outlives the record
// after it or its page.
void FlushPendingMask();

// True for the records that settle a pending mask themselves: BITBLT,
// STRETCHBLT and STRETCHDIBITS.
bool MeetsPendingMask(uint32_t type);

// The image of a pattern brush's bitmap (CREATEDIBPATTERNBRUSHPT), found in
// or added to the image cache; nullptr when none can be made (the caller then
// takes the warning). One tile is one point per bitmap pixel.
HPDF_Image PatternBrushImage(const gdi::EmfDib& dib);

// For ResetMetaConverter: drops the pending mask without drawing it and
// empties the image cache, deleting its files.
void ResetImageCache();
