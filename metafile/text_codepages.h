// From UTF-16 metafile text to the bytes of the converter's single-byte PDF
// fonts: the reverse code-page lookup, the Arabic contextual forms, and the
// PDF encoding that goes with a font's code page.
#pragma once

#include <cstdint>

// The byte of `codePage` that shows `ch`. Characters below 256 are their own
// byte in every code page; a character without a byte, or a code page without
// a table (the CJK ones among them), gives `defaultByte`. Code page 1256 uses
// the Arabic presentation-form encoding's table unless arabicStandardForms.
char UnicodeToCodepageByte(int ch, int codePage, char defaultByte);

// The contextual form of `ch` between its neighbours (0 where there is none).
// The caller passes the neighbouring letters, marks skipped. A letter takes a
// joined form toward its predecessor only when that one is dual-joining (or
// the tatweel), and toward its successor only when it is dual-joining itself
// and the successor joins; right-joining letters end a join. Latin letters
// and brackets whose bytes the presentation encoding uses for forms are moved
// to their lower-case and round counterparts.
int ShapeArabicChar(int ch, int previous, int next);

// True for the Arabic combining marks (tanween, vowels, shadda, sukun and the
// rest of U+064B-U+065F, U+0670): they do not interrupt a join.
bool IsArabicMark(int ch);

// The PDF encoding for a font of this code page and face, or nullptr for the
// font's own encoding (a CJK code page with a face of another family).
const char* PdfEncodingForCodePage(int codePage, const char* faceName);
