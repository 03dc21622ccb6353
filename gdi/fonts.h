// The font layer of the metafile services: a LOGFONT-style request matched
// through fontconfig to a font file, FreeType faces from a small shared
// cache, the metrics GDI reports for them, the size a LOGFONT height stands
// for, cairo font faces for drawing, and the list of installed TrueType
// files that stands in for the registry's font list.
//
// Face names of the common Windows fonts are mapped onto metric-compatible
// families before fontconfig sees them (the alias table below); fontconfig
// then picks the file by family, weight, slant and the charset's script. The
// face name reported as selected stays the requested one, as GDI reports it.
//
// Functions report failure by their result code and leave a short text in
// the error field of their output; nothing throws. Faces may be opened from
// any thread; one face is used by one thread at a time.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/emf_types.h"  // lfQuality values (kQuality*)

typedef struct _cairo_font_face cairo_font_face_t;

namespace gdi {

constexpr size_t kFaceNameSize = 128;   // UTF-8 bytes with the terminator; 32 UTF-16 units need at most 97
constexpr size_t kFontPathSize = 4096;
constexpr size_t kFontErrorSize = 256;
constexpr double kDefaultCellHeight = 16.0;  // what a LOGFONT height of 0 stands for

// Result codes.
enum : int {
  kFontOk = 0,
  kFontErrConfig = 1,   // fontconfig could not be initialised
  kFontErrNoMatch = 2,  // no installed font answers the request
  kFontErrOpen = 3,     // the font file could not be opened or read
  kFontErrFormat = 4,   // the file is no font FreeType knows, or has no such face
  kFontErrMemory = 5,
};

// lfPitchAndFamily: pitch in the low two bits, family in the high nibble.
enum : int {
  kPitchDefault = 0,
  kPitchFixed = 1,
  kPitchVariable = 2,
  kFamilyDontCare = 0x00,
  kFamilyRoman = 0x10,
  kFamilySwiss = 0x20,
  kFamilyModern = 0x30,
  kFamilyScript = 0x40,
  kFamilyDecorative = 0x50,
};

// The LOGFONT fields that choose a font and its size.
struct FontRequest {
  char faceName[kFaceNameSize] = {};  // UTF-8; empty: any face of the pitch and family
  int32_t height = 0;     // < 0 character height (the em), > 0 cell height, 0 default
  int32_t width = 0;      // average character width, 0 = natural
  int32_t weight = 0;     // 0 = 400 (normal), 700 bold
  bool italic = false;
  int charset = 1;        // lfCharSet, DEFAULT_CHARSET unless set
  int pitchAndFamily = 0;
  int quality = 0;       // lfQuality (kQuality*)
};

// Copies a face name into the request, cut at a character boundary to fit.
void SetFaceName(FontRequest& request, const char* utf8);
// The same from LOGFONTW's lfFaceName (stops at the first NUL unit).
void SetFaceNameUtf16(FontRequest& request, const char16_t* units, size_t count);

// The face chosen for a request.
struct FontMatch {
  char path[kFontPathSize] = {};         // absolute path of the font file
  int faceIndex = 0;                     // face within the file (collections)
  char family[kFaceNameSize] = {};       // family and style of the chosen face
  char style[kFaceNameSize] = {};
  char reportedFace[kFaceNameSize] = {};  // the face GDI reports: the requested name (the family when none was asked for)
  int weight = 400;                      // of the chosen face, LOGFONT scale
  bool italic = false;                   // the chosen face is italic or oblique
  bool emboldenSynthetic = false;        // bold was asked for and the face is not
  bool obliqueSynthetic = false;         // italic was asked for and the face is upright
  bool antialias = true;                 // false for NONANTIALIASED_QUALITY
  char error[kFontErrorSize] = {};
};

// Chooses the font file for a request. Returns kFontOk, kFontErrConfig or
// kFontErrNoMatch.
int MatchFont(const FontRequest& request, FontMatch& out);

// ---- alias table ------------------------------------------------------------

// A Windows face name and the installed family that stands in for it:
//   Arial, Arial MT, Helvetica, Helv              -> Liberation Sans
//   Arial Narrow                                  -> Liberation Sans Narrow
//   Times New Roman, Times, Tms Rmn               -> Liberation Serif
//   Courier New, Courier                          -> Liberation Mono
//   Calibri                                       -> Carlito
//   Tahoma, Verdana, MS Sans Serif, Microsoft Sans Serif, Segoe UI,
//   MS Shell Dlg, MS Shell Dlg 2, System          -> DejaVu Sans
//   Lucida Console, Fixedsys, Terminal            -> DejaVu Sans Mono
//   Symbol                                        -> Standard Symbols PS
struct FontAlias {
  const char* face;
  const char* family;
};

// The whole table, in the order above.
const FontAlias* FontAliases(size_t* count);
// The family for a face (ASCII letters compared without case, blanks at the
// ends ignored), nullptr when the face has no alias.
const char* AliasFamily(const char* face);

// ---- installed TrueType files -------------------------------------------------

// One face of an installed TrueType (glyf outline) file. displayName is what
// the Windows registry lists for the file: "Full Name (TrueType)", the full
// names of all faces joined by " & " for a collection.
struct InstalledFont {
  std::string path;        // absolute
  int faceIndex = 0;
  std::string family;
  std::string style;
  std::string fullName;
  int weight = 400;        // LOGFONT scale
  bool italic = false;
  std::string displayName;
};
using InstalledFontList = std::vector<InstalledFont>;

// Every TrueType face fontconfig knows, sorted by path and face index
// (named instances of variable fonts left out). Returns kFontOk,
// kFontErrConfig or kFontErrMemory; `out` is replaced.
int ListInstalledTrueTypeFonts(InstalledFontList& out);

// ---- FreeType faces ---------------------------------------------------------------

// A reference to a FreeType face from the shared cache (one FT_Library for
// the process; faces cached by path and index). Copies share the face; the
// face stays valid while any reference, cache entry or cairo font face made
// from it is alive.
class FontFace {
 public:
  FontFace() = default;
  ~FontFace();
  FontFace(const FontFace& other);
  FontFace& operator=(const FontFace& other);
  FontFace(FontFace&& other) noexcept;
  FontFace& operator=(FontFace&& other) noexcept;

  // Opens face `faceIndex` of the file (from the cache when it was opened
  // before). Returns kFontOk, kFontErrOpen, kFontErrFormat or kFontErrMemory.
  int Open(const char* path, int faceIndex);
  // Opens the face a match chose.
  int Open(const FontMatch& match) { return Open(match.path, match.faceIndex); }
  void Reset();

  FT_Face get() const { return face_; }
  explicit operator bool() const { return face_ != nullptr; }
  const char* lastError() const { return lastError_; }

 private:
  FT_Face face_ = nullptr;
  char lastError_[kFontErrorSize] = {};
};

// True when the face maps the character to a glyph.
bool FaceHasChar(const FontFace& face, char32_t ch);

// A cairo (cairo-ft) font face for a FreeType face, holding its own
// reference to it; load flags as for cairo_ft_font_face_create_for_ft_face.
// The caller releases it with cairo_font_face_destroy. nullptr on failure.
cairo_font_face_t* CreateCairoFontFace(const FontFace& face, int loadFlags);

// ---- metrics ------------------------------------------------------------------------

// Design metrics of a face, in font units. Ascent and descent are OS/2
// usWinAscent/usWinDescent, else hhea's, else the bounding box's, else 80/20
// of the em; the average width is OS/2 xAvgCharWidth, else the mean of the
// non-zero advances, else half the em. The result always has unitsPerEm > 0,
// ascent + descent > 0 and averageWidth > 0.
struct FontMetrics {
  int unitsPerEm = 0;
  int ascent = 0;              // above the baseline, >= 0
  int descent = 0;             // below the baseline, >= 0
  int averageWidth = 0;
  int maxAdvance = 0;
  int underlinePosition = 0;   // post table: top of the bar, negative below the baseline
  int underlineThickness = 0;
  int strikeoutPosition = 0;   // OS/2, else half the ascent
  int strikeoutSize = 0;
  bool fixedPitch = false;
};

// Returns kFontOk, or kFontErrFormat for an empty face.
int ReadFontMetrics(const FontFace& face, FontMetrics& out);

// A LOGFONT size applied to a face's metrics, in the LOGFONT's own units.
struct ScaledFontMetrics {
  double emSize = 0;          // the size to draw the glyphs at
  double ascent = 0;
  double descent = 0;
  double height = 0;          // ascent + descent (the cell)
  double internalLeading = 0; // height - emSize
  double averageWidth = 0;    // after the horizontal scale
  double maxWidth = 0;
  double horizontalScale = 1; // lfWidth / natural average width, 1 for width 0
};

// Em size for a LOGFONT height: |height| when negative, the em of a cell of
// `height` when positive, the em of a cell of defaultCellHeight when 0.
double EmSizeForHeight(const FontMetrics& metrics, int32_t height, double defaultCellHeight = kDefaultCellHeight);

ScaledFontMetrics ScaleFontMetrics(const FontMetrics& metrics, int32_t height, int32_t width,
                                   double defaultCellHeight = kDefaultCellHeight);

}  // namespace gdi
