// The single-byte encoding "ISO8859-6-PRAXEL": WinAnsiEncoding with the
// Arabic characters that have no contextual forms and 130 presentation forms
// of Unicode's Arabic Presentation Forms-B, so that shaped Arabic text can be
// drawn with ordinary single-byte fonts.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstdint>

// The Unicode character of each byte 0x20-0xFF (entry byte - 0x20).
extern const std::uint16_t kArabicPresentationMap[224];

// The glyph name the encoding writes for a character: "uFE70" ... "uFEFC"
// for the presentation forms, libHaru's stock names otherwise.
const char* ArabicPresentationGlyphName(std::uint16_t codePoint, char buffer[8]);
