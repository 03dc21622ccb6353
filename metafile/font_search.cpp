// The TrueType search for a metafile font (installed faces scored by their
// listed style words against the requested weight and slant) and the job's
// font cache, which keeps found files, their PDF fonts per code page and
// failed searches, so each family and style is searched and loaded once.
#include <strings.h>

#include <hpdf.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "gdi/fonts.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "pdfext/pdfext.h"

namespace {

// A row with an empty path records a failed search for its key. A row with a path holds one file's
// font for one code page, so a file used with two code pages has two rows, which share ttFontName.
struct FontCacheEntry {
  HPDF_Font font = nullptr;
  char path[kFontPathChars] = {};
  char key[kFaceNameChars] = {};
  char displayName[kFontDisplayChars] = {};
  const char* ttFontName = nullptr;
  uint32_t codePage = 0;
};

struct FontCacheState {
  FontCacheEntry rows[kFontCacheRows];
  // Rows below count are in use. LoadTrueTypeFont may have written to the row at count, but that
  // row does not exist for lookups until count is raised.
  int count = 0;
  int listsLogged = 0;
  HPDF_Doc doc = nullptr;  // the document the rows' fonts belong to
};
FontCacheState Cache;

// The injected lists are borrowed, not copied, so the caller must keep them alive while searches
// run. Null means the lists from gdi are used.
const gdi::InstalledFontList* InjectedFonts = nullptr;
const gdi::FontAlias* InjectedAliases = nullptr;
size_t InjectedAliasCount = 0;

void CopyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

bool Contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// The rows of the cache belong to one document.
void CheckCacheDocument() {
  // The reset comes first because it sets Cache.doc to null. In the other order the document would
  // be forgotten again and the next call would empty the cache once more.
  if (Cache.doc != MetaState.pdfDoc) {
    ResetFontCache();
    Cache.doc = MetaState.pdfDoc;
  }
}

// ---- weight words ----------------------------------------------------------------

struct WeightRow {
  int weight;
  // The columns are tried from left to right and the first word found decides. The last column
  // gives 0 points, yet it matters for weight 400, where finding no word at all earns 10.
  std::vector<const char*> columns[4];  // +10, +5, +2, 0
};

const std::vector<WeightRow>& WeightRows() {
  static const std::vector<WeightRow> rows = [] {
    std::vector<WeightRow> r = {
        {400,
         {{" norm", "-norm", " reg", "-reg"},
          {"med", "light"},
          {},
          {"thin", "demi", "semi", "bold", "negrita", "fett", "gras", "extra", "ultra", "heavy", "black", "thick"}}},
        {100, {{"thin"}, {"light"}, {}, {}}},
        {200, {{" extralight", "-extralight", " extra light", "-extra light"}, {"thin", "light"}, {" reg", "-reg"}, {}}},
        {300, {{" ultralight", "-ultralight", " ultra light", "-ultra light"}, {"light", "norm", "reg"}, {}, {}}},
        {500, {{" med", "-med"}, {"demi", "semi", "norm", "reg"}, {}, {}}},
        {600, {{" demi", "-demi", " semi", "-semi"}, {"med", "bold", "negrita", "fett", "gras"}, {" reg", "-reg"}, {}}},
        {700,
         {{" bold", "-bold", " negrita", "-negrita", " fett", "-fett", " gras", "-gras"},
          {"demi", "semi", "ultra", "extrabold", "extra bold", "extranegrita", "extra negrita", "extrafett",
           "extra fett", "extragras", "extra gras"},
          {" reg", "-reg"},
          {}}},
        {800, {{}, {"bold", "negrita", "fett", "gras", "heavy", "black", "thick"}, {}, {}}},
        {900,
         {{" heavy", "-heavy", " black", "-black", " thick", "-thick"},
          {"ultra", "extrabold", "extra bold", "extranegrita", "extra negrita", "extrafett", "extra fett", "extragras",
           "extra gras"},
          {},
          {}}},
    };
    // 800: each heavy phrase with a leading blank or hyphen.
    static const char* const kHeavy[] = {
        " extrabold", "-extrabold", " extra bold", "-extra bold", " ultrabold", "-ultrabold", " ultra bold",
        "-ultra bold", " extranegrita", "-extranegrita", " extra negrita", "-extra negrita", " ultranegrita",
        "-ultranegrita", " ultra negrita", "-ultra negrita", " extrafett", "-extrafett", " extra fett", "-extra fett",
        " ultrafett", "-ultrafett", " ultra fett", "-ultra fett", " extragras", "-extragras", " extra gras",
        "-extra gras", " ultragras", "-ultragras", " ultra gras", "-ultra gras"};
    // The 800 row is written above with an empty first column, which is filled here before the
    // table is returned and becomes constant.
    for (WeightRow& row : r)
      if (row.weight == 800) row.columns[0].assign(std::begin(kHeavy), std::end(kHeavy));
    return r;
  }();
  return rows;
}

// Weight 0 is scored as 400. For weight 700, " bold " gives 10 and " semibold " gives 5; for 400,
// " bold " gives 0 through the last column, while a style without weight words gives 10.
int WeightPoints(const std::string& style, int weight) {
  const int rowWeight = weight == 0 ? 400 : weight;
  static constexpr int kPoints[4] = {10, 5, 2, 0};
  for (const WeightRow& row : WeightRows()) {
    if (row.weight != rowWeight) continue;
    for (int col = 0; col < 4; ++col)
      for (const char* word : row.columns[col])
        if (Contains(style, word)) return kPoints[col];
    return row.weight == 400 ? 10 : 0;
  }
  // A weight without a row of its own, such as 450, earns no points, so slant alone ranks the
  // faces.
  return 0;
}

// The best score is 20: for weight 700 upright, " bold " gets 10 for slant and 10 for weight,
// while " bold italic " gets only the 10 for weight. A face scoring 0 or less is not accepted by
// FindFontFile.
int StyleScore(const std::string& style, int weight, int italic) {
  int score = Contains(style, "unicode") ? -5 : 0;
  static const char* const kSlant[] = {" it", " ob", " ku", " cu", "-it", "-ob", "-ku", "-cu"};
  bool slanted = false;
  for (const char* m : kSlant) slanted = slanted || Contains(style, m);
  if (slanted == (italic != 0)) score += 10;
  const int points = WeightPoints(style, weight);
  score += points;
  // This keeps the relaxed search (weight 0, italic 0) from refusing a family that has only a bold
  // italic face: it scores 0 + 0 + 2, which is still above 0.
  if (weight == 0 && points == 0) score += 2;
  return score;
}

// ---- the registry stand-ins ---------------------------------------------------------

const gdi::FontAlias* Aliases(size_t* count) {
  if (InjectedAliases != nullptr) {
    *count = InjectedAliasCount;
    return InjectedAliases;
  }
  return gdi::FontAliases(count);
}

// Alias entries may carry more text after a comma; "Courier New,204" is compared and returned as
// "Courier New".
std::string CutAtComma(const char* s) {
  std::string t = s;
  const size_t comma = t.find(',');
  return comma == std::string::npos ? t : t.substr(0, comma);
}

// The real face behind an alias face, or "".
std::string FindAlias(const std::string& face) {
  size_t count = 0;
  const gdi::FontAlias* aliases = Aliases(&count);
  // The flag is only read here. FindFontFile sets it after logging the installed fonts, so both
  // lists appear under the same flag.
  if (Settings.logFontDetails && !Cache.listsLogged) {
    LogLine("  %d font aliases:", static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) LogLine("  '%s' is an alias for '%s'", aliases[i].face, aliases[i].family);
  }
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(CutAtComma(aliases[i].face).c_str(), face.c_str()) == 0) return CutAtComma(aliases[i].family);
  return "";
}

void AppendNegativeRow(const char* key) {
  // With a full cache the failure is not remembered, and the same key is searched again next time.
  if (Cache.count >= kFontCacheRows) return;
  FontCacheEntry& row = Cache.rows[Cache.count++];
  row = FontCacheEntry{};
  CopyText(row.key, sizeof row.key, key);
}

}  // namespace

void SetFontListForSearch(const gdi::InstalledFontList* list) { InjectedFonts = list; }

void SetFontAliasesForSearch(const gdi::FontAlias* aliases, size_t count) {
  InjectedAliases = aliases;
  // A null list forces the count to 0, and Aliases then goes back to the list from gdi.
  InjectedAliasCount = aliases != nullptr ? count : 0;
}

// The key is the face name followed by keySuffix, such as "Arial 700 italic" with " 700 italic".
// The buffers must hold kFontPathChars and kFontDisplayChars. Returns 1 with both filled, or 0.
int FindFontFile(const char* key, char* outPath, const char* keySuffix, int weight, int italic,
                 char* outDisplayName) {
  CheckCacheDocument();
  // The first row with this key answers, whether found or failed. Rows of one key for several code
  // pages give the same path, so it does not matter which of them comes first.
  for (int i = 0; i < Cache.count; ++i) {
    const FontCacheEntry& row = Cache.rows[i];
    if (strcasecmp(row.key, key) != 0) continue;
    CopyText(outPath, kFontPathChars, row.path);
    CopyText(outDisplayName, kFontDisplayChars, row.displayName);
    return row.path[0] != '\0' ? 1 : 0;
  }
  std::string face = key;
  const size_t suffixLength = std::strlen(keySuffix);
  // The suffix comes off before lowering, as it is compared exactly. What is left is the plain
  // face, since installed names do not contain numeric weights in this form.
  if (face.size() >= suffixLength && face.compare(face.size() - suffixLength, suffixLength, keySuffix) == 0)
    face.resize(face.size() - suffixLength);
  if (face.size() > kFaceNameChars - 1) face.resize(kFaceNameChars - 1);
  face = Lower(face);

  std::string searchFace = face;
  const std::string alias = FindAlias(face);
  if (!alias.empty()) {
    if (!MetaState.measuring && Settings.logFontDetails) LogLine("Note: %s is a font alias for %s", key, alias.c_str());
    searchFace = alias;
  }

  gdi::InstalledFontList installed;
  const gdi::InstalledFontList* fonts = InjectedFonts;
  if (fonts == nullptr) {
    if (gdi::ListInstalledTrueTypeFonts(installed) != gdi::kFontOk) {
      // Only the relaxed search may record a failure. The caller runs the strict and the relaxed
      // search with the same key, so a row added by the strict one would make the relaxed one fail
      // at the cache lookup.
      if (weight == 0 && italic == 0) AppendNegativeRow(key);
      return 0;
    }
    fonts = &installed;
  }
  // The trailing blank makes the match end at a word: "arial " fits "arial bold " but not
  // "arialuni ". It also becomes the first character of the style below.
  if (searchFace.empty() || searchFace.back() != ' ') searchFace += ' ';
  searchFace = Lower(searchFace);
  if (Settings.logFontDetails && !Cache.listsLogged) {
    LogLine("  %d fonts installed:", static_cast<int>(fonts->size()));
    for (const gdi::InstalledFont& f : *fonts) LogLine("  %s (%s)", f.displayName.c_str(), f.path.c_str());
    Cache.listsLogged = 1;
  }

  int best = 0;
  for (const gdi::InstalledFont& f : *fonts) {
    // Names and paths that do not fit the fixed buffers are skipped, because CopyText would cut
    // them and a cut path names another file.
    if (f.displayName.size() >= kFaceNameChars || f.path.size() >= kFontPathChars) continue;
    std::string name = f.displayName;
    // Cuts a closing note such as "(TrueType)" and leaves the blank before it, which the match
    // with the search face needs.
    const size_t paren = name.rfind('(');
    if (paren != std::string::npos) name.resize(paren);
    name = Lower(name);
    for (size_t at = 0; at != std::string::npos;) {
      const std::string alternative = name.substr(at);
      const size_t amp = name.find('&', at);
      // Moves on before any of the continue statements below, so the loop ends in each case. For
      // "ms gothic & ms pgothic " the second round starts at "ms pgothic ", and then at becomes
      // npos.
      at = amp == std::string::npos ? std::string::npos : name.find_first_not_of(' ', amp + 1);
      if (alternative.compare(0, searchFace.size(), searchFace) != 0) continue;
      // Starts one character early to keep the blank: "arial bold " searched for "arial " leaves "
      // bold ", which the words with a leading blank can match.
      const std::string style = alternative.substr(searchFace.size() - 1);
      // "arial narrow " also begins with "arial ", but its widths differ from the family asked
      // for.
      if (Contains(style, "condensed") || Contains(style, "narrow") || Contains(style, "extended")) continue;
      const int score = StyleScore(style, weight, italic);
      // On equal scores the face listed first stays. Since best starts at 0, a score of 0 or below
      // never wins.
      if (score <= best) continue;
      // libHaru reads single TrueType files only: collections, OpenType
      // (CFF) and Type 1 files cannot be loaded.
      if (!EndsWithNoCase(f.path, ".ttf")) {
        if (!MetaState.measuring)
          LogLine("Warning: Cannot match against %s as it is NOT a TrueType font", f.displayName.c_str());
        continue;
      }
      // Raised only after the file type test, so a better scoring file that cannot be loaded does
      // not shut out a .ttf face with a lower score.
      best = score;
      CopyText(outPath, kFontPathChars, f.path.c_str());
      CopyText(outDisplayName, kFontDisplayChars, f.displayName.c_str());
    }
  }
  if (best > 0) return 1;
  if (weight == 0 && italic == 0) AppendNegativeRow(key);
  return 0;
}

// Returns the row's font if this file is already cached for the code page; otherwise it adds a
// row. Null means no document, a full cache, an unreadable file or no font for the code page, and
// the caller then falls back.
HPDF_Font LoadTrueTypeFont(const char* path, const char* key, const char* displayName, uint32_t codePage) {
  CheckCacheDocument();
  HPDF_Doc pdf = MetaState.pdfDoc;
  if (pdf == nullptr) return nullptr;
  const char* knownName = nullptr;
  for (int i = 0; i < Cache.count; ++i) {
    const FontCacheEntry& row = Cache.rows[i];
    if (row.path[0] == '\0' || strcasecmp(row.path, path) != 0) continue;
    if (row.codePage == codePage) return row.font;
    // The file is already in the document under this name, so another code page needs a new font
    // object only, not a second load.
    knownName = row.ttFontName;
  }
  // Tested before loading, so that no file goes into the document without a row to remember it.
  if (Cache.count >= kFontCacheRows) return nullptr;

  const char* loadedName = knownName;
  if (loadedName == nullptr) {
    // PDF/A requires embedded fonts, so that setting overrides embedFonts being off.
    const HPDF_BOOL embed = (Settings.embedFonts || Settings.pdfaEnabled) ? HPDF_TRUE : HPDF_FALSE;
    {
      // A file that fails to load is an expected case here. The result is judged by the error code
      // after this block, not by the document's error handler.
      ErrorHandlerRemoved suspended(pdf);
      loadedName = HPDF_LoadTTFontFromFile(pdf, path, embed);
    }
    if (HPDF_GetError(pdf) != HPDF_OK || loadedName == nullptr) {
      // libHaru keeps an error until it is reset, and later calls on the document would fail
      // because of it.
      HPDF_ResetError(pdf);
      if (!MetaState.measuring)
        LogLine("Warning: Cannot match against %s as the TrueType font definition does NOT contain a CMAP record",
                displayName);
      return nullptr;
    }
  }
  FontCacheEntry& row = Cache.rows[Cache.count];
  row = FontCacheEntry{};
  CopyText(row.path, sizeof row.path, path);
  CopyText(row.key, sizeof row.key, key);
  CopyText(row.displayName, sizeof row.displayName, displayName);
  row.codePage = codePage;
  row.ttFontName = loadedName;
  // A scratch record that carries only libHaru's name for the font and the code page, which is
  // what the lookup needs; the job's own font record is left alone.
  MetaFontRecord request;
  CopyText(request.faceName, sizeof request.faceName, loadedName);
  request.codePage = codePage;
  row.font = GetFontForCodePage(&request);
  if (row.font == nullptr) {
    HPDF_ResetError(pdf);
    return nullptr;
  }
  // Counted only now that the font exists. After a failure above, the half filled row stays
  // outside the count and the next load overwrites it.
  ++Cache.count;
  return row.font;
}

// Serves a font already found by its key, for another code page and without a new search. Null if
// no row with a path has the key; rows of failed searches are passed over.
HPDF_Font CachedTrueTypeFontForCodePage(const char* key, uint32_t codePage) {
  CheckCacheDocument();
  for (int i = 0; i < Cache.count; ++i) {
    const FontCacheEntry& row = Cache.rows[i];
    if (row.path[0] == '\0' || strcasecmp(row.key, key) != 0) continue;
    const FontCacheEntry found = row;  // LoadTrueTypeFont may add rows
    return LoadTrueTypeFont(found.path, found.key, found.displayName, codePage);
  }
  return nullptr;
}

// Only forgets the fonts, as they belong to the PDF document. With doc null, the next lookup for a
// live document binds the cache to it again.
void ResetFontCache() {
  for (FontCacheEntry& row : Cache.rows) row = FontCacheEntry{};
  Cache.count = 0;
  Cache.listsLogged = 0;
  Cache.doc = nullptr;
}

// Counts the rows of failed searches too.
int FontCacheCount() { return Cache.count; }
