// Bates numbering: the running number kept in a counter file, the text
// built from the Bates template, and its drawing at a page edge.
#pragma once

#include <hpdf.h>

#include "core/settings.h"
#include "platform/clock.h"

// The expanded Bates text: at most 500 characters and its terminator.
constexpr int kBatesTextSize = 501;

// True when the three components are exactly equal (a NaN never is).
bool RgbEqual(const RgbColor& a, const RgbColor& b);

// Sets the font, size, rendering mode and colours of a text style on the
// page. The font must have been loaded into the current document.
void ApplyFontBlock(HPDF_Page page, const FontBlock& block);

// The counter file is locked from a document's first Bates page on. Keep
// (after the save) writes the last number into it, Drop (when the document
// is not saved) leaves it as it was; both release it.
void KeepBatesCounter();
void DropBatesCounter();

// Takes the page's number from the counter file (when one is set) and expands the Bates template
// for the image-list entry at path, with the document's start time.
void ExpandBatesText(const char* path, char (&out)[kBatesTextSize], const LocalTimeParts& startTime);

// Expands the Bates text of a page and draws it, the last drawing on the
// page. Only for pages made from an image, not for placeholder pages.
void DrawBatesText(HPDF_Page page, const char* imagePath, const LocalTimeParts& startTime);
