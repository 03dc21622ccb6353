// Metafile text drawn as native PDF text: the three text records decoded into
// the bytes of the selected PDF font, and the runs that place, measure, fit,
// rotate, clip and underline one string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/emf_reader.h"

// EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW (both passes).
void HandleExtTextOut(const gdi::EmfRecord& r);
// EMR_SMALLTEXTOUT (both passes).
void HandleSmallTextOut(const gdi::EmfRecord& r);

// The bounding rectangle of a run: left, top, right, bottom.
struct TextRunRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One single-byte string (drawn up to its first NUL) at the logical
// reference point. `dx` holds `dxCount` advances in logical units (or is
// null); a run reads at most the string's length - 1 of them.
void DrawAnsiText(const char* text, int refX, int refY, const TextRunRect& rect, const uint32_t* dx, size_t dxCount,
                  bool glyphIndexed, uint32_t recordType, const gdi::EmfRecord* record);
// Glyphs of the selected font's face (its FreeType face) drawn as filled
// outlines along the baseline, for text no PDF font shows: glyph indices
// and symbol-font characters. `dx` as for DrawAnsiText (always applied).
// False when the face cannot draw them (nothing was done).
bool DrawGlyphOutlines(const std::vector<uint32_t>& glyphs, int refX, int refY, const uint32_t* dx, size_t dxCount,
                       uint32_t recordType, const gdi::EmfRecord* record);
// One multi-byte string of a CJK code page.
void DrawMultiByteText(const char* text, int refX, int refY, const TextRunRect& rect);

// The bytes of right-to-left text (1255, 1256) in display order: the whole
// string reversed, then each run of bytes below 0x80 put back into reading
// order between the blanks that bound it.
std::string ReverseRtlText(const char* text);
