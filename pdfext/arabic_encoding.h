// The single-byte encoding "ISO8859-6-PRAXEL": WinAnsiEncoding with the
// Arabic characters that have no contextual forms and 130 presentation forms
// of Unicode's Arabic Presentation Forms-B, so that shaped Arabic text can be
// drawn with ordinary single-byte fonts.
#pragma once

#include <hpdf.h>

#include <cstdint>

// The name under which fonts ask for the encoding.
inline constexpr const char* kArabicPresentationEncodingName = "ISO8859-6-PRAXEL";

// The Unicode character of each byte 0x20-0xFF (entry byte - 0x20).
extern const std::uint16_t kArabicPresentationMap[224];

// The byte that shows a Unicode character in this encoding, or -1.
int ArabicPresentationByte(std::uint32_t codePoint);

// The glyph name the encoding writes for a character: "uFE70" ... "uFEFC"
// for the presentation forms, libHaru's stock names otherwise.
const char* ArabicPresentationGlyphName(std::uint16_t codePoint, char buffer[8]);

// Makes the encoding known to the document, so that HPDF_GetFont(pdf, font,
// "ISO8859-6-PRAXEL") uses it; again for a document that has it already is
// harmless. 0 or a libHaru error code.
HPDF_STATUS RegisterArabicPresentationEncoding(HPDF_Doc pdf);
