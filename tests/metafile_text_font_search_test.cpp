// The TrueType search over a given font list: style words scored against
// weight and slant, aliases, excluded widths, files that are not single
// TrueType files, and the cache's negative rows.
#include <gtest/gtest.h>

#include <hpdf.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gdi/fonts.h"
#include "metafile/converter.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "support/log_capture.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

// Runs FindFontFile against a fixed list of fonts and aliases, and LoadTrueTypeFont against real
// files, and compares results, cache row counts and log lines exactly. The list and aliases are
// handed over through SetFontListForSearch and SetFontAliasesForSearch. They are shared state, as
// are the font cache, Settings and MetaState, so each test resets the cache before relying on it
// and puts back what it changed before it ends. The first two tests need no installed font, while
// the loading test needs Liberation Serif on the system.
gdi::InstalledFont Installed(const std::string& path, const std::string& displayName) {
  gdi::InstalledFont f;
  f.path = path;
  f.displayName = displayName;
  return f;
}

// The entry count is part of a test: the cache test expects the heading "14 fonts installed", so
// adding a row means changing that line too. The file heavy.ttf carries the plain name Gauge, and
// Gauge 900 must still choose gaugeblack.ttf, which shows that display names are scored and not
// file names. The last three rows say (TrueType) but have other extensions, and each must be
// refused with a warning.
const gdi::InstalledFontList kFonts = {
    Installed("/f/arial.ttf", "Arial (TrueType)"),
    Installed("/f/arialbd.ttf", "Arial Bold (TrueType)"),
    Installed("/f/ariali.ttf", "Arial Italic (TrueType)"),
    Installed("/f/arialbi.ttf", "Arial Bold Italic (TrueType)"),
    Installed("/f/arialn.ttf", "Arial Narrow (TrueType)"),
    Installed("/f/arialuni.ttf", "Arial Unicode MS (TrueType)"),
    Installed("/f/cambria.ttf", "Cambria & Cambria Math (TrueType)"),
    Installed("/f/solo.ttf", "Solo (TrueType)"),
    Installed("/f/heavy.ttf", "Gauge (TrueType)"),
    Installed("/f/gaugeblack.ttf", "Gauge Black (TrueType)"),
    Installed("/f/gaugelight.ttf", "Gauge Light (TrueType)"),
    Installed("/f/oldface.otf", "Oldface (TrueType)"),
    Installed("/f/collface.ttc", "Collface (TrueType)"),
    Installed("/f/bitface.fon", "Bitface (TrueType)"),
};
// The ",0" stands on both sides of the second row, yet a search for "Tms Rmn 400" must reach Solo,
// so it takes no part in the match. The dump of the list still prints it.
const gdi::FontAlias kAliases[] = {{"Helvetica", "Arial"}, {"Tms Rmn,0", "Solo,0"}};

// The key is the family followed by the suffix, whose leading space belongs to it: "Arial 700
// italic" ends in " 700 italic", which leaves "Arial" as the family. Weight and slant are passed
// again as numbers and have to agree with the suffix.
struct Case {
  const char* key;
  const char* suffix;
  int weight;
  int italic;
  const char* path;  // "" when nothing qualifies
  const char* displayName;
  std::vector<std::string> log;
};

TEST(MetaFontSearch, ScoresStyleWordsOverTheFontList) {
  // Weight 0 accepts the plain face, as in Arial 0. A family that lacks the wanted style gives no
  // match instead of a near one: Solo 700 italic fails although solo.ttf answers Solo 0.
  const std::vector<Case> cases = {
      {"Arial 700 italic", " 700 italic", 700, 1, "/f/arialbi.ttf", "Arial Bold Italic (TrueType)", {}},
      {"Arial 700", " 700", 700, 0, "/f/arialbd.ttf", "Arial Bold (TrueType)", {}},
      {"Arial 400 italic", " 400 italic", 400, 1, "/f/ariali.ttf", "Arial Italic (TrueType)", {}},
      {"Arial 400", " 400", 400, 0, "/f/arial.ttf", "Arial (TrueType)", {}},
      {"Arial 0", " 0", 0, 0, "/f/arial.ttf", "Arial (TrueType)", {}},
      {"Arial 0 italic", " 0 italic", 0, 1, "/f/ariali.ttf", "Arial Italic (TrueType)", {}},
      {"Arial Narrow 400", " 400", 400, 0, "/f/arialn.ttf", "Arial Narrow (TrueType)", {}},
      {"Cambria 400", " 400", 400, 0, "/f/cambria.ttf", "Cambria & Cambria Math (TrueType)", {}},
      {"Cambria Math 400", " 400", 400, 0, "/f/cambria.ttf", "Cambria & Cambria Math (TrueType)", {}},
      {"Solo 700 italic", " 700 italic", 700, 1, "", "", {}},
      {"Solo 0", " 0", 0, 0, "/f/solo.ttf", "Solo (TrueType)", {}},
      {"Gauge 900", " 900", 900, 0, "/f/gaugeblack.ttf", "Gauge Black (TrueType)", {}},
      {"Gauge 300", " 300", 300, 0, "/f/gaugelight.ttf", "Gauge Light (TrueType)", {}},
      {"Helvetica 400", " 400", 400, 0, "/f/arial.ttf", "Arial (TrueType)",
       {"Note: Helvetica 400 is a font alias for Arial"}},
      {"Tms Rmn 400", " 400", 400, 0, "/f/solo.ttf", "Solo (TrueType)", {"Note: Tms Rmn 400 is a font alias for Solo"}},
      {"Oldface 400", " 400", 400, 0, "", "",
       {"Warning: Cannot match against Oldface (TrueType) as it is NOT a TrueType font"}},
      {"Collface 400", " 400", 400, 0, "", "",
       {"Warning: Cannot match against Collface (TrueType) as it is NOT a TrueType font"}},
      {"Bitface 400", " 400", 400, 0, "", "",
       {"Warning: Cannot match against Bitface (TrueType) as it is NOT a TrueType font"}},
      {"Nosuch 400", " 400", 400, 0, "", "", {}},
  };
  zbrtest::ScratchDir dir("fontsearch");
  // The list is passed by address, so it has to outlive the searches; kFonts is a namespace
  // constant and does.
  SetFontListForSearch(&kFonts);
  SetFontAliasesForSearch(kAliases, std::size(kAliases));
  for (const Case& c : cases) {
    const std::string logPath = dir.File("search.log");
    zbrlog::StartLogInto(logPath, 0);
    Settings.logFontDetails = 1;
    // An empty cache per case makes the search work from the list and not from a row an earlier
    // case left.
    ResetFontCache();
    char path[kFontPathChars] = "unset";
    char display[kFontDisplayChars] = "unset";
    FindFontFile("Warm", path, "", 400, 0, display);  // the lists go to the log here
    // Starting the log again at the same path leaves the dumped lists out of the comparison below,
    // which is exact: a case with an empty log must produce no message at all.
    zbrlog::StartLogInto(logPath, 0);
    Settings.logFontDetails = 1;
    const int found = FindFontFile(c.key, path, c.suffix, c.weight, c.italic, display);
    Settings.logFontDetails = 0;
    ZBR_Log("", 0);
    EXPECT_EQ(found, c.path[0] != '\0' ? 1 : 0) << c.key;
    // The buffers are compared only after a match, so their content after a failed search is left
    // open.
    if (found) {
      EXPECT_STREQ(path, c.path) << c.key;
      EXPECT_STREQ(display, c.displayName) << c.key;
    }
    EXPECT_EQ(zbrpdf::LogMessages(zbrtest::ReadFile(logPath)), c.log) << c.key;
  }
  SetFontListForSearch(nullptr);
  SetFontAliasesForSearch(nullptr, 0);
  // Rows found here name paths that exist only in kFonts, so they must not answer a later test.
  ResetFontCache();
}

// Only regular-style searches leave a negative row; the cache then answers
// without reading the list, which is logged once per job.
TEST(MetaFontSearch, CacheKeepsFailedRegularSearches) {
  zbrtest::ScratchDir dir("fontcache");
  const std::string logPath = dir.File("cache.log");
  SetFontListForSearch(&kFonts);
  SetFontAliasesForSearch(kAliases, std::size(kAliases));
  ResetFontCache();
  zbrlog::StartLogInto(logPath, 0);
  Settings.logFontDetails = 1;
  char path[kFontPathChars], display[kFontDisplayChars];
  // A failed bold italic search leaves no row, so the count stays 0; the failed regular search
  // after it adds one.
  EXPECT_EQ(FindFontFile("Solo 700 italic", path, " 700 italic", 700, 1, display), 0);
  EXPECT_EQ(FontCacheCount(), 0);
  EXPECT_EQ(FindFontFile("Nosuch 0", path, " 0", 0, 0, display), 0);
  EXPECT_EQ(FontCacheCount(), 1);
  // The same key in capitals has to hit the existing row, because keys compare without regard to
  // case; otherwise the count would rise to 2.
  EXPECT_EQ(FindFontFile("NOSUCH 0", path, " 0", 0, 0, display), 0);
  EXPECT_EQ(FontCacheCount(), 1);
  Settings.logFontDetails = 0;
  ZBR_Log("", 0);
  const std::vector<std::string> log = zbrpdf::LogMessages(zbrtest::ReadFile(logPath));
  int aliasHeads = 0, fontHeads = 0;
  for (const std::string& line : log) {
    // Each comparison adds 1 or 0, so a list dumped by more than one of the three searches would
    // show as a count above 1.
    aliasHeads += line == "  2 font aliases:";
    fontHeads += line == "  14 fonts installed:";
  }
  EXPECT_EQ(aliasHeads, 1);
  EXPECT_EQ(fontHeads, 1);
  EXPECT_NE(std::find(log.begin(), log.end(), "  'Tms Rmn,0' is an alias for 'Solo,0'"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "  Arial Bold (TrueType) (/f/arialbd.ttf)"), log.end());
  SetFontListForSearch(nullptr);
  SetFontAliasesForSearch(nullptr, 0);
  ResetFontCache();
}

// Loading: a file is loaded into the document once and gets one PDF font per
// code page; a file libHaru cannot read gives the warning and no font, and
// the document carries no error.
TEST(MetaFontSearch, LoadsEachFileOncePerDocument) {
  gdi::FontRequest request;
  gdi::SetFaceName(request, "Liberation Serif");
  gdi::FontMatch match;
  ASSERT_EQ(gdi::MatchFont(request, match), gdi::kFontOk);
  zbrtest::ScratchDir dir("fontload");
  const std::string broken = dir.File("broken.ttf");
  // The file exists and is not empty, so the failure comes from its content and not from opening
  // it.
  zbrtest::WriteFile(broken, std::string(600, 'x'));
  const std::string logPath = dir.File("load.log");
  zbrlog::StartLogInto(logPath, 0);

  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  // The reset also empties the font cache, so the counts below cover just the loads made here.
  ResetMetaConverter();
  MetaState.pdfDoc = doc;
  HPDF_Font western = LoadTrueTypeFont(match.path, "Serif 400", "Liberation Serif (TrueType)", 1252);
  // The same file under another code page must give a second font object but the same font name,
  // the sign that one loaded definition serves both.
  HPDF_Font cyrillic = LoadTrueTypeFont(match.path, "Serif 400", "Liberation Serif (TrueType)", 1251);
  ASSERT_NE(western, nullptr);
  ASSERT_NE(cyrillic, nullptr);
  EXPECT_NE(western, cyrillic);
  EXPECT_STREQ(HPDF_Font_GetFontName(western), HPDF_Font_GetFontName(cyrillic));
  EXPECT_EQ(LoadTrueTypeFont(match.path, "Serif 400", "Liberation Serif (TrueType)", 1252), western);
  EXPECT_EQ(FontCacheCount(), 2);
  EXPECT_EQ(LoadTrueTypeFont(broken.c_str(), "Broken 400", "Broken (TrueType)", 1252), nullptr);
  // The failed load adds no row; the count is still the two code pages of the good file.
  EXPECT_EQ(FontCacheCount(), 2);
  // A libHaru document keeps its error until it is reset, so an error left by the broken file
  // would still be seen here.
  EXPECT_EQ(HPDF_GetError(doc), static_cast<HPDF_STATUS>(HPDF_OK));
  // Cached fonts belong to the document, so the state lets go of it and the cache is emptied
  // before HPDF_Free.
  MetaState.pdfDoc = nullptr;
  ResetMetaConverter();
  EXPECT_EQ(FontCacheCount(), 0);
  HPDF_Free(doc);
  ZBR_Log("", 0);
  EXPECT_EQ(zbrpdf::LogMessages(zbrtest::ReadFile(logPath)),
            std::vector<std::string>{
                "Warning: Cannot match against Broken (TrueType) as the TrueType font definition does NOT contain a "
                "CMAP record"});
}

}  // namespace
