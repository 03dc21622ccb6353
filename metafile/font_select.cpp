// EXTCREATEFONTINDIRECTW: a metafile's logical font turned into a PDF font
// (standard, libHaru CJK, or an installed TrueType file) with its size,
// scaling, code page and leading; the font substitution rules and their
// character maps.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/settings.h"
#include "gdi/emf_reader.h"
#include "gdi/fonts.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/record_handlers.h"
#include "platform/sysinfo.h"

namespace {

// Leading of a font whose metrics say nothing usable.
constexpr float kDefaultLeading = 0.015f;
constexpr uint32_t kStockSystemFont = 13;
// The family sits in the high four bits of lfPitchAndFamily, so it is compared after masking with
// 0xF0.
constexpr uint8_t kFfRoman = 0x10;

// The code page that decides how text is drawn: a forced code page is drawn
// as single-byte text.
uint32_t RouteCodePage(uint32_t codePage) {
  // With 932 forced, page 932 becomes 1252. CharsetCjkFamily then returns null and FillFontRecord
  // takes no CJK fallback.
  return Settings.forceCodepage > 0 && static_cast<uint32_t>(Settings.forceCodepage) == codePage ? 1252 : codePage;
}

void Append(char* out, size_t size, const char* text) {
  const size_t used = std::strlen(out);
  // Text that does not fit is cut and the result stays terminated; a full buffer is left
  // unchanged.
  if (used + 1 < size) std::snprintf(out + used, size - used, "%s", text);
}

// A rule's text up to its first "=" (at most 127 characters); false without "=".
bool RuleFace(const char* rule, char* out, size_t size) {
  const char* eq = std::strchr(rule, '=');
  if (eq == nullptr) return false;
  size_t n = static_cast<size_t>(eq - rule);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, rule, n);
  out[n] = '\0';
  return true;
}

// The new face: after the first "=" up to the first ":" (at most 127 characters).
void RuleNewFace(const char* rule, char* out, size_t size) {
  // The rule must contain "=", as strchr's null is not tested here; FillFontRecord calls RuleFace
  // first, which checks it. "Arial=Tahoma:65=66" gives "Tahoma".
  const char* start = std::strchr(rule, '=') + 1;
  const char* colon = std::strchr(start, ':');
  size_t n = colon != nullptr ? static_cast<size_t>(colon - start) : std::strlen(start);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, start, n);
  out[n] = '\0';
}

int RuleCount() {
  const int n = Settings.metaFontSubstitutionCount;
  // The count is held between 0 and the rows of the table, so loops over the rules stay inside it
  // whatever the setting says.
  return n < 0 ? 0 : (n > kFontSubstitutionRows ? kFontSubstitutionRows : n);
}

// What the Windows font reports: its face, pitch, average width and leading.
struct WindowsFont {
  // True once a font was matched and opened, even if its metrics could not be read; the other
  // fields then keep their defaults.
  bool made = false;
  char face[kFaceNameChars] = {};
  bool variablePitch = true;
  double averageWidth = 0;
  float leading = kDefaultLeading;
  float cellAscent = 0, cellDescent = 0;  // over |lfHeight|
};

// The opened font stays in face, which is the caller's record. Each early return gives back usable
// defaults, so the caller needs to test only made and the face name.
WindowsFont MakeWindowsFont(const gdi::EmfLogFont& lf, gdi::FontFace& face) {
  WindowsFont out;
  gdi::FontRequest request;
  gdi::SetFaceNameUtf16(request, lf.faceName, lf.faceLength < 32 ? lf.faceLength : 32);
  request.height = lf.height;
  // Width 0 asks for the natural proportions. FillFontRecord divides the wanted width by this
  // average, so a stretched font here would spoil the ratio.
  request.width = 0;
  request.weight = lf.weight;
  request.italic = lf.italic != 0;
  request.charset = lf.charSet;
  request.pitchAndFamily = lf.pitchAndFamily;
  request.quality = lf.quality;
  gdi::FontMatch match;
  if (gdi::MatchFont(request, match) != gdi::kFontOk || face.Open(match) != gdi::kFontOk) return out;
  out.made = true;
  std::snprintf(out.face, sizeof out.face, "%s", match.reportedFace);
  gdi::FontMetrics metrics;
  if (out.face[0] == '\0' || gdi::ReadFontMetrics(face, metrics) != gdi::kFontOk) return out;
  out.variablePitch = !metrics.fixedPitch;
  const gdi::ScaledFontMetrics scaled = gdi::ScaleFontMetrics(metrics, lf.height, 0);
  out.averageWidth = scaled.averageWidth;
  // Leading is a share of the cell height: 3 units of internal leading in a cell of 20 give 0.15.
  // A zero, negative or infinite metric leaves kDefaultLeading.
  if (scaled.height > 0 && std::isfinite(scaled.height) && scaled.internalLeading >= 0)
    out.leading = static_cast<float>(scaled.internalLeading / scaled.height);
  // GDI puts a top or bottom aligned run's cell, not the PDF font's box, at
  // the reference point.
  const double h = std::fabs(static_cast<double>(lf.height));
  // The sum is finite only if both parts are, so one test covers them. For height -100, an ascent
  // of 91 and a descent of 21 become 0.91 and 0.21.
  if (h > 0 && scaled.ascent > 0 && scaled.descent >= 0 && std::isfinite(scaled.ascent + scaled.descent)) {
    out.cellAscent = static_cast<float>(scaled.ascent / h);
    out.cellDescent = static_cast<float>(scaled.descent / h);
  }
  return out;
}

void StyleSuffix(const char* face, const gdi::EmfLogFont& lf, char* out, size_t size) {
  out[0] = '\0';
  const bool standard = IsBase14Font(face);
  const char* sep = standard ? "-" : " ";
  const bool bold = lf.weight > 500;
  if (bold) {
    Append(out, size, sep);
    Append(out, size, "Bold");
  }
  if (lf.italic != 0) {
    // Standard names join the styles after one hyphen, "-BoldItalic", while other faces get a
    // blank before each, " Bold Italic".
    if (!(standard && bold)) Append(out, size, sep);
    Append(out, size, "Italic");
  }
}

// libHaru's CJK names: "MS-Gothic Bold Italic" becomes "MS-Gothic,BoldItalic".
void CjkStyleName(char* face) {
  char* blank = std::strchr(face, ' ');
  if (blank == nullptr) return;
  *blank = ',';
  char* second = std::strchr(blank + 1, ' ');
  // Writing over the second blank closes the gap between the styles. The size is what remains of a
  // kFaceNameChars buffer, so face must point to the start of one.
  if (second != nullptr) std::snprintf(second, static_cast<size_t>(kFaceNameChars - (second - face)), "Italic");
}

// A configured default font is used without adding a style. Otherwise the pitch picks Helvetica or
// Courier, which share the same style endings, so any mix of bold and italic gives a standard font
// name.
void DefaultFont(MetaFontRecord& f, const gdi::EmfLogFont& lf, bool variablePitch, char* display, size_t size) {
  if (Settings.metaDefaultFont != nullptr && Settings.metaDefaultFont[0] != '\0') {
    std::snprintf(f.faceName, sizeof f.faceName, "%s", Settings.metaDefaultFont);
    if (Settings.metaDefaultFontXScaling > 0) f.horizontalScale = Settings.metaDefaultFontXScaling;
  } else {
    std::snprintf(f.faceName, sizeof f.faceName, "%s", variablePitch ? "Helvetica" : "Courier");
    if (lf.weight > 500)
      Append(f.faceName, sizeof f.faceName, lf.italic != 0 ? "-BoldOblique" : "-Bold");
    else if (lf.italic != 0)
      Append(f.faceName, sizeof f.faceName, "-Oblique");
  }
  std::snprintf(display, size, "%s (Adobe base14 PDF font)", f.faceName);
  GetFontForCodePage(&f);
}

// The face reported by the Windows font is the start; size, code page and substitution rules
// follow. Then sources are tried in turn until pdfFont is set: standard font, libHaru CJK font,
// TrueType file, CJK family of the code page, default font.
void FillFontRecord(MetaFontRecord& f, const gdi::EmfLogFont& lf) {
  MetaConverterState& s = MetaState;
  const bool hasDefault = Settings.metaDefaultFont != nullptr && Settings.metaDefaultFont[0] != '\0';
  // Set before the match, so a logical font that matches nothing still has a name to go on with.
  std::snprintf(f.faceName, sizeof f.faceName, "%s", hasDefault ? Settings.metaDefaultFont : "Helvetica");
  f.horizontalScale = 1.0f;
  f.leading = kDefaultLeading;
  bool variablePitch = true;

  const WindowsFont win = MakeWindowsFont(lf, f.gdiFont);
  if (win.made && win.face[0] != '\0') {
    std::snprintf(f.faceName, sizeof f.faceName, "%s", win.face);
    variablePitch = win.variablePitch;
    if (lf.width > 0 && win.averageWidth > 0 && std::isfinite(win.averageWidth))
      f.horizontalScale = static_cast<float>(lf.width / win.averageWidth);
    f.leading = win.leading;
    f.cellAscent = win.cellAscent;
    f.cellDescent = win.cellDescent;
  }

  // lfHeight is negative when it means character height and positive for cell height; only its
  // size is used. A height of 0 asks for a default, which is 10 here.
  f.height = std::fabs(static_cast<float>(lf.height) * s.windowScaleY);
  if (f.height == 0) f.height = 10.0f;
  // The test for 0 guards the division. Factors of 3 and 2 turn a height of 10 into 15.
  if ((Settings.forceFontScalingX != 1 || Settings.forceFontScalingY != 1) && Settings.forceFontScalingY != 0)
    f.height = f.height * Settings.forceFontScalingX / Settings.forceFontScalingY;

  f.codePage = CodePageForCharSet(lf.charSet);
  // The forced page must be in place before a font is chosen, because the CJK test and the font
  // lookups below depend on it.
  if (Settings.forceCodepage > 0) f.codePage = static_cast<uint32_t>(Settings.forceCodepage);

  char suffix[32];
  // The style is kept apart until the rules have run, so a rule for "Arial" also applies to bold
  // and italic Arial.
  StyleSuffix(f.faceName, lf, suffix, sizeof suffix);

  f.substituted = 0;
  for (int i = 0; i < RuleCount(); ++i) {
    char face[kFaceNameChars];
    if (!RuleFace(metaFontSubstitutions[i], face, sizeof face) || strcasecmp(face, f.faceName) != 0) continue;
    RuleNewFace(metaFontSubstitutions[i], f.faceName, sizeof f.faceName);
    f.substituted = 1;
    // The first fitting rule wins and its result is not looked up again, so rules do not chain.
    break;
  }
  if (strcasecmp(f.faceName, "System") == 0) {
    std::snprintf(f.faceName, sizeof f.faceName, "%s", GetWindowsVersionCode() >= 5 ? "Tahoma" : "MS Sans Serif");
    // Makes the last fallback Helvetica instead of Courier, whatever pitch was reported for
    // System.
    variablePitch = true;
  }
  Append(f.faceName, sizeof f.faceName, suffix);
  f.pdfFont = nullptr;

  char display[kFontDisplayChars + 32] = {};
  if (IsBase14Font(f.faceName)) {
    // These two have their own built-in encoding, so they are requested without one and the code
    // page plays no part.
    if (std::strcmp(f.faceName, "Symbol") == 0 || std::strcmp(f.faceName, "ZapfDingbats") == 0)
      f.pdfFont = HPDF_GetFont(s.pdfDoc, f.faceName, nullptr);
    else
      GetFontForCodePage(&f);
    std::snprintf(display, sizeof display, "%s (Adobe base14 PDF font)", f.faceName);
  } else {
    // A CJK family is libHaru's font only for text of its own code page,
    // and only under a name libHaru has.
    char spelling[kFaceNameChars];
    // A name libHaru does not know gives 0, which f.codePage never is. The spelling buffer is
    // written only on a match, so it must not be read unless cjk is true.
    const bool cjk = LibHaruCjkCodePage(f.faceName, spelling, sizeof spelling) == f.codePage;
    if (cjk) {
      std::snprintf(f.faceName, sizeof f.faceName, "%s", spelling);
      CjkStyleName(f.faceName);
      GetFontForCodePage(&f);
      std::snprintf(display, sizeof display, "%s", f.faceName);
    }
    // Also reached when libHaru's CJK font could not be made; an installed file of that family is
    // then searched for.
    if (f.pdfFont == nullptr) {
      const size_t faceLength = std::strlen(f.faceName), suffixLength = std::strlen(suffix);
      if (!cjk) {
        // The style words come off because the key states weight and slant as numbers and text:
        // "Arial Bold Italic" becomes "Arial" and then "Arial 700 italic".
        if (faceLength >= suffixLength && std::strcmp(f.faceName + faceLength - suffixLength, suffix) == 0)
          f.faceName[faceLength - suffixLength] = '\0';
      } else {
        char* comma = std::strchr(f.faceName, ',');  // the CJK style added above
        if (comma != nullptr) *comma = '\0';
      }
      char keySuffix[32];
      std::snprintf(keySuffix, sizeof keySuffix, " %d%s", lf.weight, lf.italic != 0 ? " italic" : "");
      // The key must keep its suffix whole for the cache to find it.
      const size_t room = sizeof f.faceName - 1 - std::strlen(keySuffix);
      if (std::strlen(f.faceName) > room) f.faceName[room] = '\0';
      Append(f.faceName, sizeof f.faceName, keySuffix);
      char path[kFontPathChars] = {};
      char found[kFontDisplayChars] = {};
      int ok = FindFontFile(f.faceName, path, keySuffix, lf.weight, lf.italic, found);
      // The second try accepts any weight and slant of the family. It keeps the same key and
      // suffix, so what it finds is cached for the exact request and the next strict search gets
      // it at once.
      if (!ok && (lf.weight != 0 || lf.italic != 0)) ok = FindFontFile(f.faceName, path, keySuffix, 0, 0, found);
      if (ok) {
        // f.faceName stays the cache key, under which CachedTrueTypeFontForCodePage can find the
        // file again for another code page.
        f.pdfFont = LoadTrueTypeFont(path, f.faceName, found, f.codePage);
        std::snprintf(display, sizeof display, "%s", found);
      }
    }
    // Text of a CJK code page that no installed face serves keeps its
    // words in libHaru's font of that code page, not in a Latin default.
    const char* family = CharsetCjkFamily(RouteCodePage(f.codePage), (lf.pitchAndFamily & 0xF0) == kFfRoman);
    // The family is null for a code page that is not CJK or is forced; such text goes on to the
    // default font.
    if (f.pdfFont == nullptr && family != nullptr) {
      std::snprintf(f.faceName, sizeof f.faceName, "%s%s", family,
                    lf.weight > 500 ? (lf.italic != 0 ? ",BoldItalic" : ",Bold") : (lf.italic != 0 ? ",Italic" : ""));
      GetFontForCodePage(&f);
      std::snprintf(display, sizeof display, "%s", f.faceName);
    }
    if (f.pdfFont == nullptr) DefaultFont(f, lf, variablePitch, display, sizeof display);
  }

  f.underline = lf.underline;
  f.bold = lf.weight > 500 ? 1 : 0;
  // Brings tenths of a degree into 0 to 3599. The remainder of a negative number is negative in
  // C++, so -900 needs the added 3600 to become 2700.
  f.escapement = static_cast<uint32_t>(((lf.escapement % 3600) + 3600) % 3600);

  if (!s.measuring) {
    if (Settings.logFontDetails) {
      const int whole = static_cast<int>(f.height);
      const int hundredths = static_cast<int>((f.height - static_cast<float>(whole)) * 100.0f);
      LogLine("  Matched font %s (italic=%s, weight=%d, %d pt) to %s (%d.%02d pt, codepage %d)", win.face,
              lf.italic != 0 ? "Y" : "N", lf.weight, lf.height, display, whole, hundredths,
              static_cast<int>(f.codePage));
    }
    if (Settings.logGlyphs) {
      LogLine("  Unicode  Glyph Index");
      LogLine("  -------  -----------");
      LogGlyphMap(f.gdiFont.get());
    }
  }
}

}  // namespace

void HandleExtCreateFont(const gdi::EmfRecord& r) {
  // The object index follows the type and size words, hence byte 8.
  const auto index = r.U32(8);
  if (!index) return MetaWarnUnsupported();
  if (!MetaObjectIndexOk(*index)) return;
  const auto record = gdi::ReadExtCreateFont(r);
  if (!record) return MetaWarnUnsupported();
  // The index and the record are both checked before the slot is touched, so a broken record does
  // not destroy the object already there.
  GdiObjectSlot& slot = RefillObjectSlot(*index);
  FillFontRecord(slot.font, record->font);
  slot.kind = kSlotFont;
}

bool EnsureSelectedFont() {
  // Builds the select record by hand and sends it through the normal handler, so the state changes
  // as they would for a record in the metafile. Returns false if even that leaves no font.
  if (MetaState.selectedPdfFont != nullptr) return true;
  // As a SELECTOBJECT of the stock SYSTEM_FONT would.
  uint8_t bytes[12] = {gdi::kEmrSelectObject, 0, 0, 0, 12, 0, 0, 0, kStockSystemFont, 0, 0, 0x80};
  gdi::EmfRecord select;
  select.type = gdi::kEmrSelectObject;
  select.size = sizeof bytes;
  select.bytes = bytes;
  HandleSelectObject(select);
  return MetaState.selectedPdfFont != nullptr;
}

// ---- character maps of the substitution rules --------------------------------------

void RemapCharForFont(int code, unsigned char* out) {
  const int rules = RuleCount();
  // Without rules a code from 0 to 255 maps to itself; a larger one leaves *out as the caller
  // preset it.
  if (rules == 0) {
    if (code < 256 && code >= 0) *out = static_cast<unsigned char>(code);
    return;
  }
  char key[kFaceNameChars + 3];
  // Rules are found by their new face, between "=" and ":", because MetaState.fontFace is compared
  // after substitution. The key "=Tahoma:" includes the colon, so a rule without a character map
  // does not match.
  std::snprintf(key, sizeof key, "=%s:", MetaState.fontFace);
  const size_t keyLength = std::strlen(key);
  long fallback = -1;
  for (int i = 0; i < rules; ++i) {
    const char* eq = std::strchr(metaFontSubstitutions[i], '=');
    if (eq == nullptr || strncasecmp(eq, key, keyLength) != 0) continue;
    const char* p = eq + keyLength;
    // Reads pairs of numbers, with "?" in place of the first for the default. With the map
    // "65=97,?=42", code 65 returns 97 at once, while code 66 passes that pair and ends with 42.
    while (*p != '\0') {
      while (*p != '\0' && *p != '?' && (*p < '0' || *p > '9')) ++p;
      if (*p == '\0') break;
      bool isDefault = false;
      long from = 0;
      if (*p == '?') {
        isDefault = true;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') from = from < 100000 ? from * 10 + (*p++ - '0') : (++p, from);
      }
      while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
      // Once a number reaches 100000, further digits are skipped, so long digit strings cannot
      // overflow. A missing number stays 0, which the range test for a normal pair rejects.
      long to = 0;
      while (*p >= '0' && *p <= '9') to = to < 100000 ? to * 10 + (*p++ - '0') : (++p, to);
      if (isDefault) {
        // The scan goes on after a default, so an exact pair further on, or in a later rule for
        // the same face, still wins. Of several defaults the last one counts.
        fallback = to;
      } else if (from > 0 && to >= 1 && to <= 255 && from == code) {
        *out = static_cast<unsigned char>(to);
        return;
      }
    }
  }
  // Without a default the code stands for itself. A value above 255 does not fit one byte, so *out
  // keeps the caller's preset.
  const long value = fallback >= 0 ? fallback : code;
  if (value >= 0 && value < 256) *out = static_cast<unsigned char>(value);
}

unsigned char RemapAnsiChar(unsigned char c) {
  // The preset shows up when no mapping yields a byte value.
  unsigned char out = '*';
  RemapCharForFont(c, &out);
  return out;
}

unsigned char RemapWideChar(unsigned char low, unsigned char high) {
  unsigned char out = '*';
  // Symbol fonts put their characters at U+F000 to U+F0FF, so U+F041 is looked up as 0x41. Other
  // characters use the full code: high 4 and low 16 give 1040.
  RemapCharForFont(high == 0xF0 ? low : high * 256 + low, &out);
  return out;
}
