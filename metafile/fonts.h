// Metafile fonts: EXTCREATEFONTINDIRECTW turned into a PDF font (a standard
// font, a CJK font of libHaru or an installed TrueType file), the font
// substitution rules and their character maps, the TrueType search with the
// job's font cache, and the glyph map that turns glyph indices back into
// characters.
//
// What the text records read of the selected font lives in MetaState
// (converter_state.h), set by EMR_SELECTOBJECT from the MetaFontRecord:
//   selectedPdfFont  the PDF font (never null after a selection; before any
//                    selection EnsureSelectedFont puts the stock SYSTEM_FONT in)
//   fontSize         size in points for HPDF_Page_SetFontAndSize
//   fontScaleX       horizontal scale (1.0 normal) for the text's Tz
//   fontLeading      internal leading / cell height
//   fontEscapement   0..3599 tenths of a degree
//   fontCodePage     code page of the text (874, 932, 936, 949, 950, 125x)
//   fontSubstituted  pass every character through RemapAnsiChar/RemapWideChar
//   fontUnderline, fontBold
//   fontHandle       FreeType face of the Windows font, for GlyphToUnicode
//   fontFace         the PDF-side face name ("Helvetica-Bold", "SimSun,Bold", ...)
// SelectedFontIsCjk() tells the text records to feed multibyte text.
#pragma once

#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/emf_reader.h"
#include "gdi/fonts.h"
#include "metafile/converter_state.h"

// ---- font selection ------------------------------------------------------------

// EMR_EXTCREATEFONTINDIRECTW: fills the record's slot with a font (both passes).
void HandleExtCreateFont(const gdi::EmfRecord& r);

// Makes sure a font is selected: before any EMR_SELECTOBJECT of a font the
// text is drawn in the stock SYSTEM_FONT. False when the PDF library failed.
bool EnsureSelectedFont();

// The 14 standard PDF fonts, compared with case.
bool IsBase14Font(const char* name);
// libHaru's CJK font families, prefix tests without case.
bool IsJapaneseFontFamily(const char* name);            // MS-Gothic, MS-PGothic, MS-Mincho, MS-PMincho
bool IsKoreanFontFamily(const char* name);              // BatangChe, DotumChe, Batang, Dotum
bool IsSimplifiedChineseFontFamily(const char* name);   // SimSun, SimHei
bool IsTraditionalChineseFontFamily(const char* name);  // MingLiU
// The code page (932, 936, 949, 950) of the CJK family `name` belongs to, 0
// for any other face.
uint32_t CjkFamilyCodePage(const char* name);
// The code page of a libHaru CJK font name, its family spelt exactly as
// libHaru spells it (compared without case) and followed by nothing or a
// style: "MS-Gothic,Bold", "simsun". 0 for every other name, however it
// starts ("SimSun-ExtB", "MingLiU_HKSCS"). With `spelling`, the name in
// libHaru's spelling is written there.
uint32_t LibHaruCjkCodePage(const char* name, char* spelling, size_t size);
// The libHaru CJK family that stands in for a font of a CJK code page
// (932, 936, 949, 950) that no installed face serves; null for other pages.
const char* CharsetCjkFamily(uint32_t codePage, bool serif);
// The selected font is a libHaru CJK font: its text goes in as multibyte
// text of MetaState.fontCodePage.
bool SelectedFontIsCjk();

// Windows code page of an lfCharSet (before forceCodepage).
uint32_t CodePageForCharSet(uint8_t charSet);

// Character maps of the substitution rules for the selected font (fontFace).
void RemapCharForFont(int code, unsigned char* out);
unsigned char RemapAnsiChar(unsigned char c);
unsigned char RemapWideChar(unsigned char low, unsigned char high);

// ---- code-page encodings (defined with the code-page tables) --------------------

// The PDF font for record.faceName with the encoding of record.codePage;
// stored in record.pdfFont and returned (null when libHaru refused).
HPDF_Font GetFontForCodePage(MetaFontRecord* record);

// ---- TrueType search and the font cache --------------------------------------------

constexpr int kFontCacheRows = 100;
constexpr int kFontPathChars = 261;
constexpr int kFontDisplayChars = 131;

// Stand-in for the registry's font list: the installed TrueType faces the
// search scores. Tests put their own list in; null restores the installed one.
void SetFontListForSearch(const gdi::InstalledFontList* list);
// The same for the alias list (the FontSubstitutes stand-in: gdi's alias table).
void SetFontAliasesForSearch(const gdi::FontAlias* aliases, size_t count);

// Searches the installed fonts for the face of `key` (key minus keySuffix) at
// weight/italic. 1 with the file's path and display name, else 0.
int FindFontFile(const char* key, char* outPath, const char* keySuffix, int weight, int italic,
                 char* outDisplayName);
// The PDF font for a TrueType file and code page, loaded once per document.
HPDF_Font LoadTrueTypeFont(const char* path, const char* key, const char* displayName, uint32_t codePage);
// The TrueType font already loaded under lookup key `key`, in another code
// page's encoding; null when the key has no file in the cache.
HPDF_Font CachedTrueTypeFontForCodePage(const char* key, uint32_t codePage);
// Empties the font cache (job start, end and failure).
void ResetFontCache();
// Rows in use (tests).
int FontCacheCount();

// ---- glyph map ---------------------------------------------------------------------

// The character that maps to `glyph` in the face's Unicode cmap, or defaultCode.
uint16_t GlyphToUnicode(FT_Face face, uint16_t glyph, uint16_t defaultCode);
// The face's glyph for a character, as the raster player finds it: the
// Unicode map first; for the symbol area U+F020-U+F0FF (and bytes) also the
// byte and the face's symbol and Adobe maps. 0 when the face has none.
uint32_t FaceGlyphForChar(FT_Face face, uint32_t ch);
// Logs "  U+%04x      %5d" for every (code, glyph) pair of the face.
void LogGlyphMap(FT_Face face);
void ResetGlyphMap();

// The (glyph, code) pairs of a raw 'cmap' table, in ascending code order: the
// last (3,1) or (3,0) record's format-4 subtable. False (and no pairs) for a
// table that is short, malformed or has no such subtable.
struct GlyphCodePair {
  uint16_t glyph;
  uint16_t code;
};
bool BuildGlyphPairs(const uint8_t* cmap, size_t size, std::vector<GlyphCodePair>& out);
