// Table-driven tests of the document setters and the viewer,
// outline, slide-show and page setters: every check at its
// boundaries, the result codes, what each call stores and that it stores
// nothing else.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "include/zembra.h"
#include "support/settings_fixture.h"

using namespace zbrtest;

namespace {

// Comparisons with NaN are false, so a check written as "below the minimum or above the maximum"
// would let it through. The rows using it require a refusal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using TextSetter = int (*)(const char*);
using SwitchFn = void (*)();

// ---- document information ---------------------------------

struct InfoSetter {
  // Ties a setter to the field it fills, so one set of rows can serve the six texts.
  const char* name;
  TextSetter setter;
  // The array size is part of the type: 256 characters and the closing zero. A field of another
  // size would not compile in this table.
  char (JobSettings::*field)[257];
};

const InfoSetter kInfoSetters[] = {
    {"ZBR_SetProducer", ZBR_SetProducer, &JobSettings::producer},
    {"ZBR_SetCreator", ZBR_SetCreator, &JobSettings::creator},
    {"ZBR_SetAuthor", ZBR_SetAuthor, &JobSettings::author},
    {"ZBR_SetTitle", ZBR_SetTitle, &JobSettings::title},
    {"ZBR_SetSubject", ZBR_SetSubject, &JobSettings::subject},
    {"ZBR_SetKeywords", ZBR_SetKeywords, &JobSettings::keywords},
};

using DocumentSetters = SettingsTest;

TEST_F(DocumentSetters, InformationTextsFollowTheCutRuleAt256) {
  // Text(n) supplies a text of n characters. The rows expect the first 256 characters of the
  // longer ones to equal Text(256), so a shorter text has to be the start of a longer one.
  const std::string t256 = Text(256), t257 = Text(257), t300 = Text(300);
  for (const InfoSetter& info : kInfoSetters) {
    SCOPED_TRACE(info.name);
    const TextSetter set = info.setter;
    const auto field = info.field;
    // A row holds a label, the call, its result, the expected change and, where needed, calls made
    // beforehand; nullptr means that no setting may change. Result 1 has two meanings here: a text
    // that is too long is stored cut, while NULL leaves the old text alone.
    RunSetterCases({
        {"short text", ZT_CALL(set("Quarterly report")), 0, ZT_EXPECT(Put(S.*field, "Quarterly report"))},
        {"256 characters kept whole", ZT_CALL(set(t256.c_str())), 0, ZT_EXPECT(Put(S.*field, t256))},
        {"257 characters cut to 256", ZT_CALL(set(t257.c_str())), 1, ZT_EXPECT(Put(S.*field, t256))},
        {"300 characters cut to 256", ZT_CALL(set(t300.c_str())), 1, ZT_EXPECT(Put(S.*field, t300.substr(0, 256)))},
        {"empty text empties", ZT_CALL(set("")), 0, ZT_EXPECT(Put(S.*field, "")), ZT_PREPARE(set("old"))},
        {"UTF-8 bytes stored as given", ZT_CALL(set("K\xc3\xb6ln")), 0, ZT_EXPECT(Put(S.*field, "K\xc3\xb6ln"))},
        {"NULL refused with 1, old text stays", ZT_CALL(set(nullptr)), 1, nullptr, ZT_PREPARE(set("old"))},
    });
  }
}

// These functions return nothing, so their rows use ZT_SWITCH with 0 in the result column. The
// last row shows that a repeated call changes nothing.
TEST_F(DocumentSetters, DateSwitches) {
  RunSetterCases({
      {"ZBR_SetCreationDate", ZT_SWITCH(ZBR_SetCreationDate()), 0, ZT_EXPECT(S.writeCreationDate = 1)},
      {"ZBR_SetModificationDate", ZT_SWITCH(ZBR_SetModificationDate()), 0, ZT_EXPECT(S.writeModDate = 1)},
      {"ZBR_SetCreationDate twice", ZT_SWITCH(ZBR_SetCreationDate()), 0, nullptr,
       ZT_PREPARE(ZBR_SetCreationDate())},
  });
}

// ---- Permissions ---------------------------------------------------------

int PermissionsOf(int flags) {
  // The caller's flags and the stored bits are in a different order: 1, 2, 4 and 8 become 32, 8,
  // 16 and 4. Flags 5 give 32 + 16 = 48, and 15 gives 60.
  return ((flags & 1) ? 32 : 0) + ((flags & 2) ? 8 : 0) + ((flags & 4) ? 16 : 0) + ((flags & 8) ? 4 : 0);
}

TEST_F(DocumentSetters, SetPermissionsReplacesWithTheSumOfItsFlags) {
  std::vector<SetterCase> rows;
  // Covers the sixteen valid values, so a wrong bit cannot hide behind a lucky combination.
  for (int flags = 0; flags <= 15; ++flags) {
    const int expected = PermissionsOf(flags);
    rows.push_back({"ZBR_SetPermissions(" + std::to_string(flags) + ")", ZT_CALL(ZBR_SetPermissions(flags)), 0,
                    ZT_EXPECT(S.permissions = expected)});
  }
  RunSetterCases(rows);
}

TEST_F(DocumentSetters, SetPermissionsChecks) {
  // Sets the four bits one by one, for a stored value of 60. From there both a replacement and a
  // refusal can be told from an addition.
  auto allSwitches = ZT_PREPARE(ZBR_SetPermissionEdit(); ZBR_SetPermissionEditExtra(); ZBR_SetPermissionCopy();
                                ZBR_SetPermissionPrint());
  // Flags 1 after the switches must leave 32, not 60. 17 is refused although its lowest bit is a
  // valid flag, so values above 15 are not masked. Negative values fail as if they were very large
  // ones.
  RunSetterCases({
      {"0 clears what the switches set", ZT_CALL(ZBR_SetPermissions(0)), 0, ZT_EXPECT(S.permissions = 0),
       allSwitches},
      {"1 replaces, not adds", ZT_CALL(ZBR_SetPermissions(1)), 0, ZT_EXPECT(S.permissions = 32), allSwitches},
      {"16 refused, switches' bits stay", ZT_CALL(ZBR_SetPermissions(16)), 1, nullptr, allSwitches},
      {"17 refused", ZT_CALL(ZBR_SetPermissions(17)), 1},
      {"-1 refused (unsigned)", ZT_CALL(ZBR_SetPermissions(-1)), 1, nullptr, allSwitches},
      {"INT_MIN refused", ZT_CALL(ZBR_SetPermissions(INT_MIN)), 1},
      {"INT_MAX refused", ZT_CALL(ZBR_SetPermissions(INT_MAX)), 1},
  });
}

// The counterpart to ZBR_SetPermissions: a switch adds its own bit and leaves the others, whatever
// was stored before.
TEST_F(DocumentSetters, PermissionSwitchesOrTheirBit) {
  struct PermissionSwitch {
    const char* name;
    SwitchFn fn;
    // The stored bit, not the flag that ZBR_SetPermissions takes for the same permission: Edit is
    // 32 here and flag 1 there.
    int bit;
  };
  const PermissionSwitch switches[] = {
      {"ZBR_SetPermissionEdit", ZBR_SetPermissionEdit, 32},
      {"ZBR_SetPermissionEditExtra", ZBR_SetPermissionEditExtra, 8},
      {"ZBR_SetPermissionCopy", ZBR_SetPermissionCopy, 16},
      {"ZBR_SetPermissionPrint", ZBR_SetPermissionPrint, 4},
  };
  std::vector<SetterCase> rows;
  for (const PermissionSwitch& sw : switches) {
    // The rows run after this loop has ended, so they work with values copied from the table
    // entry.
    const SwitchFn fn = sw.fn;
    const int bit = sw.bit;
    const std::string name = sw.name;
    rows.push_back({name + " alone", ZT_SWITCH(fn()), 0, ZT_EXPECT(S.permissions = bit)});
    // An addition in place of an OR would pass the row before this one but give twice the bit
    // here.
    rows.push_back({name + " twice: the bit is not doubled", ZT_SWITCH(fn()), 0, nullptr, ZT_PREPARE(fn())});
    rows.push_back({name + " after ZBR_SetPermissions(15): already there", ZT_SWITCH(fn()), 0, nullptr,
                    ZT_PREPARE(ZBR_SetPermissions(15))});
    rows.push_back({name + " adds to ZBR_SetPermissions(0)", ZT_SWITCH(fn()), 0, ZT_EXPECT(S.permissions = bit),
                    ZT_PREPARE(ZBR_SetPermissions(0))});
    // Twenty rows for each switch, sixteen of them from this loop. Copy after flags 1 goes from 32
    // to 48; after flags 4 the bit is already there and 16 stays 16.
    for (int flags = 0; flags <= 15; ++flags) {
      const int before = PermissionsOf(flags);
      rows.push_back({name + " after ZBR_SetPermissions(" + std::to_string(flags) + ")", ZT_SWITCH(fn()), 0,
                      ZT_EXPECT(S.permissions = before | bit), ZT_PREPARE(ZBR_SetPermissions(flags))});
    }
  }
  RunSetterCases(rows);
}

// ---- Passwords and encryption -------------------------------------------

TEST_F(DocumentSetters, PasswordsFollowTheCutRuleAt32) {
  struct PasswordSetter {
    const char* name;
    TextSetter setter;
    // 32 characters and the closing zero. The type keeps a field of another length out of the
    // table.
    char (JobSettings::*field)[33];
  };
  const PasswordSetter setters[] = {
      {"ZBR_SetOwnerPassword", ZBR_SetOwnerPassword, &JobSettings::ownerPassword},
      {"ZBR_SetUserPassword", ZBR_SetUserPassword, &JobSettings::userPassword},
  };
  // As with the document texts, the cut results are compared with Text(32), which must be the
  // start of the longer texts.
  const std::string t32 = Text(32), t33 = Text(33), t100 = Text(100);
  for (const PasswordSetter& p : setters) {
    SCOPED_TRACE(p.name);
    const TextSetter set = p.setter;
    const auto field = p.field;
    // The same rule as for the document texts with a limit of 32: a longer password is shortened
    // and stored with result 1, so a caller who ignores the result gets a password other than the
    // one passed. NULL also gives 1 but stores nothing.
    RunSetterCases({
        {"short", ZT_CALL(set("s3cret")), 0, ZT_EXPECT(Put(S.*field, "s3cret"))},
        {"32 characters", ZT_CALL(set(t32.c_str())), 0, ZT_EXPECT(Put(S.*field, t32))},
        {"33 characters cut to 32", ZT_CALL(set(t33.c_str())), 1, ZT_EXPECT(Put(S.*field, t32))},
        {"100 characters cut to 32", ZT_CALL(set(t100.c_str())), 1, ZT_EXPECT(Put(S.*field, t32))},
        {"empty", ZT_CALL(set("")), 0, ZT_EXPECT(Put(S.*field, "")), ZT_PREPARE(set("old"))},
        {"NULL refused, old stays", ZT_CALL(set(nullptr)), 1, nullptr, ZT_PREPARE(set("old"))},
    });
  }
}

TEST_F(DocumentSetters, EncryptionLevel) {
  // Starts with both fields at 1, so that a refusal that cleared or half stored them would show.
  auto strong = ZT_PREPARE(ZBR_EncryptionLevel(128, 1));
  // The key length must be exactly 40 or 128; the neighbours 39 and 129 are refused. The second
  // argument counts as on for 1 alone: 2 and -1 are accepted, store the key length and leave
  // encryptAlways off. A refused call keeps both earlier values.
  RunSetterCases({
      {"(40, 0)", ZT_CALL(ZBR_EncryptionLevel(40, 0)), 0},
      {"(40, 1)", ZT_CALL(ZBR_EncryptionLevel(40, 1)), 0, ZT_EXPECT(S.encryptAlways = 1)},
      {"(128, 1)", ZT_CALL(ZBR_EncryptionLevel(128, 1)), 0, ZT_EXPECT(S.encrypt128 = 1; S.encryptAlways = 1)},
      {"(128, 2): always only for exactly 1", ZT_CALL(ZBR_EncryptionLevel(128, 2)), 0, ZT_EXPECT(S.encrypt128 = 1)},
      {"(128, -1)", ZT_CALL(ZBR_EncryptionLevel(128, -1)), 0, ZT_EXPECT(S.encrypt128 = 1)},
      {"(40, 0) after (128, 1) clears both", ZT_CALL(ZBR_EncryptionLevel(40, 0)), 0,
       ZT_EXPECT(S.encrypt128 = 0; S.encryptAlways = 0), strong},
      {"(64, 1) refused, both kept", ZT_CALL(ZBR_EncryptionLevel(64, 1)), 1, nullptr, strong},
      {"(0, 0) refused", ZT_CALL(ZBR_EncryptionLevel(0, 0)), 1, nullptr, strong},
      {"(-128, 1) refused", ZT_CALL(ZBR_EncryptionLevel(-128, 1)), 1},
      {"(256, 1) refused", ZT_CALL(ZBR_EncryptionLevel(256, 1)), 1},
      {"(39, 1) refused", ZT_CALL(ZBR_EncryptionLevel(39, 1)), 1},
      {"(129, 1) refused", ZT_CALL(ZBR_EncryptionLevel(129, 1)), 1},
  });
}

// ---- Version and PDF/A ----------------------------------------------------

TEST_F(DocumentSetters, Version) {
  // Stores 1, a value that differs from the expected result of "PDF 1.4" and that a refusal has to
  // leave in place.
  auto v13 = ZT_PREPARE(ZBR_Version("1.3"));
  // Text before the first digit is skipped, so "PDF 1.4", "v1.6" and " 1.5" pass. From the digit
  // on the match is exact: "1.40" and "1.4 " are refused. The stored number is the minor version
  // less 2, so 1.2 gives 0 and 1.6 gives 4.
  RunSetterCases({
      {"1.2", ZT_CALL(ZBR_Version("1.2")), 0, ZT_EXPECT(S.pdfVersion = 0)},
      {"1.3", ZT_CALL(ZBR_Version("1.3")), 0, ZT_EXPECT(S.pdfVersion = 1)},
      {"1.4", ZT_CALL(ZBR_Version("1.4")), 0, ZT_EXPECT(S.pdfVersion = 2)},
      {"1.5", ZT_CALL(ZBR_Version("1.5")), 0, ZT_EXPECT(S.pdfVersion = 3)},
      {"1.6", ZT_CALL(ZBR_Version("1.6")), 0, ZT_EXPECT(S.pdfVersion = 4)},
      {"PDF 1.4", ZT_CALL(ZBR_Version("PDF 1.4")), 0, ZT_EXPECT(S.pdfVersion = 2), v13},
      {"v1.6", ZT_CALL(ZBR_Version("v1.6")), 0, ZT_EXPECT(S.pdfVersion = 4)},
      {"leading blank", ZT_CALL(ZBR_Version(" 1.5")), 0, ZT_EXPECT(S.pdfVersion = 3)},
      {"1.7 refused", ZT_CALL(ZBR_Version("1.7")), 1, nullptr, v13},
      {"1.40 refused", ZT_CALL(ZBR_Version("1.40")), 1, nullptr, v13},
      {"empty refused", ZT_CALL(ZBR_Version("")), 1, nullptr, v13},
      {"no digit refused", ZT_CALL(ZBR_Version("PDF")), 1, nullptr, v13},
      {"1.1 refused", ZT_CALL(ZBR_Version("1.1")), 1, nullptr, v13},
      {"2.0 refused", ZT_CALL(ZBR_Version("2.0")), 1, nullptr, v13},
      {"trailing blank refused", ZT_CALL(ZBR_Version("1.4 ")), 1, nullptr, v13},
      {"1,4 refused", ZT_CALL(ZBR_Version("1,4")), 1, nullptr, v13},
      {"NULL refused", ZT_CALL(ZBR_Version(nullptr)), 1, nullptr, v13},
  });
}

TEST_F(DocumentSetters, PdfaLevel) {
  // A PDF/A level also switches on font embedding and both dates, so a successful call changes
  // five fields at once.
  auto pdfaOn = [](JobSettings& S, int conformance) {
    S.pdfaEnabled = 1;
    // 0 stands for level A and 1 for level B.
    S.pdfaConformance = conformance;
    S.embedFonts = 1;
    S.writeCreationDate = 1;
    S.writeModDate = 1;
  };
  // The letter may be in either case, but the text must be exactly two characters. Where some of
  // the five fields are set beforehand, the row lists just the remaining changes: going from 1B to
  // 1A alters the conformance and nothing more.
  RunSetterCases({
      {"1A", ZT_CALL(ZBR_PDFALevel("1A")), 0, ZT_EXPECT(pdfaOn(S, 0))},
      {"1a", ZT_CALL(ZBR_PDFALevel("1a")), 0, ZT_EXPECT(pdfaOn(S, 0))},
      {"1B", ZT_CALL(ZBR_PDFALevel("1B")), 0, ZT_EXPECT(pdfaOn(S, 1))},
      {"1b", ZT_CALL(ZBR_PDFALevel("1b")), 0, ZT_EXPECT(pdfaOn(S, 1))},
      {"1A after 1B", ZT_CALL(ZBR_PDFALevel("1A")), 0, ZT_EXPECT(S.pdfaConformance = 0),
       ZT_PREPARE(ZBR_PDFALevel("1B"))},
      {"1B with the three set before", ZT_CALL(ZBR_PDFALevel("1B")), 0,
       ZT_EXPECT(S.pdfaEnabled = 1; S.pdfaConformance = 1),
       ZT_PREPARE(ZBR_EmbedFonts(); ZBR_SetCreationDate(); ZBR_SetModificationDate())},
      {"1C refused", ZT_CALL(ZBR_PDFALevel("1C")), 1},
      {"2B refused", ZT_CALL(ZBR_PDFALevel("2B")), 1},
      {"B1 refused", ZT_CALL(ZBR_PDFALevel("B1")), 1},
      {"1 refused", ZT_CALL(ZBR_PDFALevel("1")), 1},
      {"1AB refused", ZT_CALL(ZBR_PDFALevel("1AB")), 1},
      {"1A with a blank refused", ZT_CALL(ZBR_PDFALevel("1A ")), 1},
      {"empty refused", ZT_CALL(ZBR_PDFALevel("")), 1},
      {"NULL refused", ZT_CALL(ZBR_PDFALevel(nullptr)), 1},
      {"refusal keeps an earlier 1A", ZT_CALL(ZBR_PDFALevel("x")), 1, nullptr, ZT_PREPARE(ZBR_PDFALevel("1A"))},
  });
}

// ---- viewer preferences, page mode and layout ---------------

struct SwitchPair {
  // Two exported names for the same preference. They must have the same effect, including when one
  // is called after the other.
  const char* longName;
  SwitchFn longFn;
  const char* shortName;
  SwitchFn shortFn;
  int bit;
};

// The bits are 1, 2, 4, 8 and 16, so the five preferences together give 31, which the rows below
// rely on.
const SwitchPair kViewerPreferences[] = {
    {"ZBR_SetViewerPreferenceHideToolbar", ZBR_SetViewerPreferenceHideToolbar, "ZBR_SetViewPrefHideToolbar",
     ZBR_SetViewPrefHideToolbar, 1},
    {"ZBR_SetViewerPreferenceHideMenubar", ZBR_SetViewerPreferenceHideMenubar, "ZBR_SetViewPrefHideMenubar",
     ZBR_SetViewPrefHideMenubar, 2},
    {"ZBR_SetViewerPreferenceHideWindowUI", ZBR_SetViewerPreferenceHideWindowUI, "ZBR_SetViewPrefHideWindowUI",
     ZBR_SetViewPrefHideWindowUI, 4},
    {"ZBR_SetViewerPreferenceFitWindow", ZBR_SetViewerPreferenceFitWindow, "ZBR_SetViewPrefFitWindow",
     ZBR_SetViewPrefFitWindow, 8},
    {"ZBR_SetViewerPreferenceCenterWindow", ZBR_SetViewerPreferenceCenterWindow, "ZBR_SetViewPrefCenterWindow",
     ZBR_SetViewPrefCenterWindow, 16},
};

using ViewerSetters = SettingsTest;

TEST_F(ViewerSetters, ViewerPreferenceSwitchesOrTheirBitUnderBothNames) {
  std::vector<SetterCase> rows;
  for (const SwitchPair& pair : kViewerPreferences) {
    const SwitchFn longFn = pair.longFn, shortFn = pair.shortFn;
    const int bit = pair.bit;
    const std::string l = pair.longName, s = pair.shortName;
    // Captures by value because the rows run after the loop, when bit no longer exists. It calls
    // the other four under their long names and leaves this preference out.
    auto setOthers = [=]() {
      for (const SwitchPair& other : kViewerPreferences)
        if (other.bit != bit) other.longFn();
    };
    rows.push_back({l, ZT_SWITCH(longFn()), 0, ZT_EXPECT(S.viewerPreferences = bit)});
    rows.push_back({s, ZT_SWITCH(shortFn()), 0, ZT_EXPECT(S.viewerPreferences = bit)});
    rows.push_back({l + " twice", ZT_SWITCH(longFn()), 0, nullptr, ZT_PREPARE(longFn())});
    // Crossing the names shows that both set the same bit: the second call must change nothing.
    rows.push_back({s + " after " + l, ZT_SWITCH(shortFn()), 0, nullptr, ZT_PREPARE(longFn())});
    rows.push_back({l + " after " + s, ZT_SWITCH(longFn()), 0, nullptr, ZT_PREPARE(shortFn())});
    // From 31 less this bit to 31. A switch that stored its bit in place of adding it would lose
    // the other four.
    rows.push_back({l + " beside the other four", ZT_SWITCH(longFn()), 0, ZT_EXPECT(S.viewerPreferences = 31),
                    setOthers});
    rows.push_back({s + " beside the other four", ZT_SWITCH(shortFn()), 0, ZT_EXPECT(S.viewerPreferences = 31),
                    setOthers});
    // The fifth call goes last in the preparation, so 31 is reached before the tested call, which
    // then must change nothing.
    rows.push_back({l + " when all five are set", ZT_SWITCH(longFn()), 0, nullptr,
                    ZT_PREPARE(setOthers(); longFn())});
  }
  RunSetterCases(rows);
}

TEST_F(ViewerSetters, PageModeSwitches) {
  // Full screen is mode 3. Starting from it shows that ZBR_SetPageModeNone stores 0, which would
  // be invisible from a fresh start.
  auto fullScreen = ZT_PREPARE(ZBR_SetPageModeFullScreen());
  // Unlike the viewer preferences, the modes exclude one another: a call replaces the number, so
  // outlines after full screen gives 1 and not a combination.
  RunSetterCases({
      {"ZBR_SetPageModeOutlines", ZT_SWITCH(ZBR_SetPageModeOutlines()), 0, ZT_EXPECT(S.pageMode = 1)},
      {"ZBR_SetPageModeUseThumbs", ZT_SWITCH(ZBR_SetPageModeUseThumbs()), 0, ZT_EXPECT(S.pageMode = 2)},
      {"ZBR_SetPageModeFullScreen", ZT_SWITCH(ZBR_SetPageModeFullScreen()), 0, ZT_EXPECT(S.pageMode = 3)},
      {"ZBR_SetPageModeNone after full screen", ZT_SWITCH(ZBR_SetPageModeNone()), 0, ZT_EXPECT(S.pageMode = 0),
       fullScreen},
      {"ZBR_SetPageModeOutlines after full screen", ZT_SWITCH(ZBR_SetPageModeOutlines()), 0,
       ZT_EXPECT(S.pageMode = 1), fullScreen},
      {"ZBR_SetPageModeNone at the start", ZT_SWITCH(ZBR_SetPageModeNone()), 0},
  });
}

TEST_F(ViewerSetters, PageLayoutSwitchesUnderBothNames) {
  // Layout 3 as a start, so that going back to a single page, stored as 0, is a visible change.
  auto right = ZT_PREPARE(ZBR_SetPageLayoutTwoColumnRight());
  // The column layouts have a long and a short name, and both must store the same number. The
  // layout is a single value that a later call replaces: one column after two columns gives 1.
  RunSetterCases({
      {"ZBR_SetPageLayoutSinglePage after two columns", ZT_SWITCH(ZBR_SetPageLayoutSinglePage()), 0,
       ZT_EXPECT(S.pageLayout = 0), right},
      {"ZBR_SetPageLayoutOneColumn", ZT_SWITCH(ZBR_SetPageLayoutOneColumn()), 0, ZT_EXPECT(S.pageLayout = 1)},
      {"ZBR_SetPageLayout1Col", ZT_SWITCH(ZBR_SetPageLayout1Col()), 0, ZT_EXPECT(S.pageLayout = 1)},
      {"ZBR_SetPageLayoutTwoColumnLeft", ZT_SWITCH(ZBR_SetPageLayoutTwoColumnLeft()), 0,
       ZT_EXPECT(S.pageLayout = 2)},
      {"ZBR_SetPageLayout2ColLeft", ZT_SWITCH(ZBR_SetPageLayout2ColLeft()), 0, ZT_EXPECT(S.pageLayout = 2)},
      {"ZBR_SetPageLayoutTwoColumnRight", ZT_SWITCH(ZBR_SetPageLayoutTwoColumnRight()), 0,
       ZT_EXPECT(S.pageLayout = 3)},
      {"ZBR_SetPageLayout2ColRight", ZT_SWITCH(ZBR_SetPageLayout2ColRight()), 0, ZT_EXPECT(S.pageLayout = 3)},
      {"ZBR_SetPageLayout1Col after two columns", ZT_SWITCH(ZBR_SetPageLayout1Col()), 0,
       ZT_EXPECT(S.pageLayout = 1), right},
  });
}

TEST_F(ViewerSetters, FitImageToPageSize) {
  RunSetterCases({
      {"ZBR_FitImageToPageSize", ZT_SWITCH(ZBR_FitImageToPageSize()), 0, ZT_EXPECT(S.fitImageToPage = 1)},
  });
}

// ---- Outline ---------------------------------------------------------------

TEST_F(ViewerSetters, SetOutlineEmptiesTheTitleFirstAndStoresTheSourceBeforeTheCaseCheck) {
  // A title set beforehand makes it visible that ZBR_SetOutline empties it.
  auto titled = ZT_PREPARE(ZBR_SetOutlineTitle("Scans"));
  // The title has to come second: ZBR_SetOutline clears it, so the other order would leave nothing
  // to observe.
  auto enabled = ZT_PREPARE(ZBR_SetOutline(1, 2); ZBR_SetOutlineTitle("Scans"));
  // The steps show in what a failure leaves behind. The title is emptied first, even for a call
  // that fails. Then the source must be 1 or 2, or the result is 1. The source is stored before
  // the case is checked against 0 to 3, so (2, 7) returns 2 with source 2 kept, while
  // outlineEnabled and outlineCase hold their earlier values. (3, 7) fails both checks and returns
  // 1.
  RunSetterCases({
      {"(1, 0)", ZT_CALL(ZBR_SetOutline(1, 0)), 0,
       ZT_EXPECT(Put(S.outlineTitle, ""); S.outlineTitleSource = 1; S.outlineEnabled = 1; S.outlineCase = 0),
       titled},
      {"(2, 3)", ZT_CALL(ZBR_SetOutline(2, 3)), 0,
       ZT_EXPECT(S.outlineTitleSource = 2; S.outlineEnabled = 1; S.outlineCase = 3)},
      {"(2, 1)", ZT_CALL(ZBR_SetOutline(2, 1)), 0,
       ZT_EXPECT(S.outlineTitleSource = 2; S.outlineEnabled = 1; S.outlineCase = 1)},
      {"(3, 0) returns 1 and has emptied the title", ZT_CALL(ZBR_SetOutline(3, 0)), 1,
       ZT_EXPECT(Put(S.outlineTitle, "")), titled},
      {"(0, 0) returns 1", ZT_CALL(ZBR_SetOutline(0, 0)), 1, ZT_EXPECT(Put(S.outlineTitle, "")), titled},
      {"(-1, 0) returns 1", ZT_CALL(ZBR_SetOutline(-1, 0)), 1, ZT_EXPECT(Put(S.outlineTitle, "")), titled},
      {"(-1, -1) returns 1 (negative fails both)", ZT_CALL(ZBR_SetOutline(-1, -1)), 1,
       ZT_EXPECT(Put(S.outlineTitle, "")), titled},
      {"(3, 7) returns 1 before the case check", ZT_CALL(ZBR_SetOutline(3, 7)), 1},
      {"(2, 7) returns 2, source 2 stored, outline stays off", ZT_CALL(ZBR_SetOutline(2, 7)), 2,
       ZT_EXPECT(Put(S.outlineTitle, ""); S.outlineTitleSource = 2), titled},
      {"(1, 4) returns 2", ZT_CALL(ZBR_SetOutline(1, 4)), 2, ZT_EXPECT(S.outlineTitleSource = 1)},
      {"(2, -1) returns 2 (unsigned)", ZT_CALL(ZBR_SetOutline(2, -1)), 2, ZT_EXPECT(S.outlineTitleSource = 2)},
      {"(2, INT_MIN) returns 2", ZT_CALL(ZBR_SetOutline(2, INT_MIN)), 2, ZT_EXPECT(S.outlineTitleSource = 2)},
      {"(2, 7) after (1, 2): enabled and case stay", ZT_CALL(ZBR_SetOutline(2, 7)), 2,
       ZT_EXPECT(Put(S.outlineTitle, ""); S.outlineTitleSource = 2), enabled},
  });
}

// Stricter than the document texts: 257 characters are refused with 2 and not cut, and an empty
// text is refused with 1, so this setter cannot clear a title.
TEST_F(ViewerSetters, SetOutlineTitleRefusesMissingEmptyAndTooLong) {
  const std::string t256 = Text(256), t257 = Text(257);
  // An old title in place shows that a refusal stores nothing, not even part of the new text.
  auto old = ZT_PREPARE(ZBR_SetOutlineTitle("old"));
  RunSetterCases({
      {"short", ZT_CALL(ZBR_SetOutlineTitle("Scans")), 0, ZT_EXPECT(Put(S.outlineTitle, "Scans"))},
      {"one character", ZT_CALL(ZBR_SetOutlineTitle("x")), 0, ZT_EXPECT(Put(S.outlineTitle, "x"))},
      {"256 characters", ZT_CALL(ZBR_SetOutlineTitle(t256.c_str())), 0, ZT_EXPECT(Put(S.outlineTitle, t256)), old},
      {"257 characters return 2, old stays", ZT_CALL(ZBR_SetOutlineTitle(t257.c_str())), 2, nullptr, old},
      {"empty returns 1, old stays", ZT_CALL(ZBR_SetOutlineTitle("")), 1, nullptr, old},
      {"NULL returns 1, old stays", ZT_CALL(ZBR_SetOutlineTitle(nullptr)), 1, nullptr, old},
  });
}

// ---- Slide show ----------------------------------------------------------------

TEST_F(ViewerSetters, SlideShowReal) {
  // Values that differ from those in the refused rows, so a field stored before a later check
  // failed would be noticed.
  auto old = ZT_PREPARE(ZBR_SlideShow(5, 2.0, 3.0));
  // Takes floats because the settings store floats, although the setter receives doubles.
  auto show = [](JobSettings& S, int type, float transition, float display) {
    S.slideTransition = type;
    S.transitionSeconds = transition;
    S.displaySeconds = display;
  };
  // Type 1 to 17, transition 1 to 10 seconds, display 1 to 60 seconds, bounds included, checked in
  // that order with results 1, 2 and 3. The rows with NaN in two places prove the order: type 0
  // with both times NaN gives 1, and a valid type with both NaN gives 2. Nothing is stored until
  // the three checks have passed.
  RunSetterCases({
      {"lower bounds", ZT_CALL(ZBR_SlideShow(1, 1.0, 1.0)), 0, ZT_EXPECT(show(S, 1, 1.0f, 1.0f))},
      {"upper bounds", ZT_CALL(ZBR_SlideShow(17, 10.0, 60.0)), 0, ZT_EXPECT(show(S, 17, 10.0f, 60.0f))},
      {"fractions", ZT_CALL(ZBR_SlideShow(9, 2.5, 7.25)), 0, ZT_EXPECT(show(S, 9, 2.5f, 7.25f))},
      {"type 0", ZT_CALL(ZBR_SlideShow(0, 2.0, 3.0)), 1, nullptr, old},
      {"type 18", ZT_CALL(ZBR_SlideShow(18, 2.0, 3.0)), 1, nullptr, old},
      {"type -1", ZT_CALL(ZBR_SlideShow(-1, 2.0, 3.0)), 1, nullptr, old},
      {"type checked first", ZT_CALL(ZBR_SlideShow(0, kNaN, kNaN)), 1, nullptr, old},
      {"transition 0.999", ZT_CALL(ZBR_SlideShow(1, 0.999, 3.0)), 2, nullptr, old},
      {"transition 10.001", ZT_CALL(ZBR_SlideShow(1, 10.001, 3.0)), 2, nullptr, old},
      {"transition NaN", ZT_CALL(ZBR_SlideShow(1, kNaN, 3.0)), 2, nullptr, old},
      {"transition -inf", ZT_CALL(ZBR_SlideShow(1, -kInf, 3.0)), 2, nullptr, old},
      {"transition before display", ZT_CALL(ZBR_SlideShow(1, kNaN, kNaN)), 2, nullptr, old},
      {"display 0.999", ZT_CALL(ZBR_SlideShow(1, 1.0, 0.999)), 3, nullptr, old},
      {"display 60.001", ZT_CALL(ZBR_SlideShow(1, 1.0, 60.001)), 3, nullptr, old},
      {"display NaN", ZT_CALL(ZBR_SlideShow(1, 1.0, kNaN)), 3, nullptr, old},
      {"display +inf", ZT_CALL(ZBR_SlideShow(1, 1.0, kInf)), 3, nullptr, old},
  });
}

// The whole-number form has the same limits, results and order of checks and fills the same fields
// as the real one.
TEST_F(ViewerSetters, SlideShowInt) {
  // Prepared through the real form, which is possible because both write to the same three
  // settings.
  auto old = ZT_PREPARE(ZBR_SlideShow(5, 2.0, 3.0));
  auto show = [](JobSettings& S, int type, float transition, float display) {
    S.slideTransition = type;
    S.transitionSeconds = transition;
    S.displaySeconds = display;
  };
  // One step outside each limit: 0 and 18 for the type, 0 and 11 for the transition, 0 and 61 for
  // the display. Accepted numbers are stored as floats.
  RunSetterCases({
      {"lower bounds", ZT_CALL(ZBR_SlideShow_Int(1, 1, 1)), 0, ZT_EXPECT(show(S, 1, 1.0f, 1.0f))},
      {"upper bounds", ZT_CALL(ZBR_SlideShow_Int(17, 10, 60)), 0, ZT_EXPECT(show(S, 17, 10.0f, 60.0f))},
      {"type 0", ZT_CALL(ZBR_SlideShow_Int(0, 1, 1)), 1, nullptr, old},
      {"type 18", ZT_CALL(ZBR_SlideShow_Int(18, 1, 1)), 1, nullptr, old},
      {"type -1", ZT_CALL(ZBR_SlideShow_Int(-1, 1, 1)), 1, nullptr, old},
      {"transition 0", ZT_CALL(ZBR_SlideShow_Int(1, 0, 1)), 2, nullptr, old},
      {"transition 11", ZT_CALL(ZBR_SlideShow_Int(1, 11, 1)), 2, nullptr, old},
      {"transition -1", ZT_CALL(ZBR_SlideShow_Int(1, -1, 1)), 2, nullptr, old},
      {"display 0", ZT_CALL(ZBR_SlideShow_Int(1, 1, 0)), 3, nullptr, old},
      {"display 61", ZT_CALL(ZBR_SlideShow_Int(1, 1, 61)), 3, nullptr, old},
      {"display -1", ZT_CALL(ZBR_SlideShow_Int(1, 1, -1)), 3, nullptr, old},
      {"display INT_MIN", ZT_CALL(ZBR_SlideShow_Int(1, 1, INT_MIN)), 3, nullptr, old},
  });
}

// ---- Resolution, borders, colour -------------------------------------------

TEST_F(ViewerSetters, SetDpiKeepsTheImageDpiSwitchApart) {
  // Turns useImageDpi on, so the row that sets 300 afterwards can show that it stays on.
  auto imageDpi = ZT_PREPARE(ZBR_SetDPI(0));
  // 0 is a switch, not a resolution: it sets useImageDpi and leaves defaultDpi as it was. 9 to
  // 2880 are stored. 1 to 8 give result 1 and larger numbers 2; negative numbers also give 2, as
  // they do when compared as unsigned. No call here turns the switch off again.
  RunSetterCases({
      {"0 switches the image's own DPI on", ZT_CALL(ZBR_SetDPI(0)), 0, ZT_EXPECT(S.useImageDpi = 1)},
      {"9", ZT_CALL(ZBR_SetDPI(9)), 0, ZT_EXPECT(S.defaultDpi = 9)},
      {"300", ZT_CALL(ZBR_SetDPI(300)), 0, ZT_EXPECT(S.defaultDpi = 300)},
      {"2880", ZT_CALL(ZBR_SetDPI(2880)), 0, ZT_EXPECT(S.defaultDpi = 2880)},
      {"300 after 0 leaves the switch on", ZT_CALL(ZBR_SetDPI(300)), 0, ZT_EXPECT(S.defaultDpi = 300), imageDpi},
      {"1", ZT_CALL(ZBR_SetDPI(1)), 1},
      {"8", ZT_CALL(ZBR_SetDPI(8)), 1},
      {"2881", ZT_CALL(ZBR_SetDPI(2881)), 2},
      {"-5", ZT_CALL(ZBR_SetDPI(-5)), 2},
      {"-1", ZT_CALL(ZBR_SetDPI(-1)), 2},
      {"INT_MIN", ZT_CALL(ZBR_SetDPI(INT_MIN)), 2},
      {"INT_MAX", ZT_CALL(ZBR_SetDPI(INT_MAX)), 2},
  });
}

// Left, top, right, bottom is also the order of the setters' arguments, and the results 1 to 4
// name the failing side in the same order.
void Borders(JobSettings& S, float left, float top, float right, float bottom) {
  S.borderLeft = left;
  S.borderTop = top;
  S.borderRight = right;
  S.borderBottom = bottom;
}

TEST_F(ViewerSetters, SetBorderReal) {
  // Four different values, so that a side stored too early or in the wrong place is noticed.
  auto old = ZT_PREPARE(ZBR_SetBorder(5, 6, 7, 8));
  // Each side may be 0 to 500, bounds included. The sides are checked from left to bottom before
  // anything is stored, so (0, -1, -1, -1) returns 2 for the top, the first that fails, and the
  // four old values stay.
  RunSetterCases({
      {"zeros", ZT_CALL(ZBR_SetBorder(0, 0, 0, 0)), 0, ZT_EXPECT(Borders(S, 0, 0, 0, 0)), old},
      {"upper bounds", ZT_CALL(ZBR_SetBorder(500, 500, 500, 500)), 0, ZT_EXPECT(Borders(S, 500, 500, 500, 500))},
      {"fractions", ZT_CALL(ZBR_SetBorder(1.5, 2.25, 3.75, 499.5)), 0,
       ZT_EXPECT(Borders(S, 1.5f, 2.25f, 3.75f, 499.5f))},
      {"left -0.01", ZT_CALL(ZBR_SetBorder(-0.01, 0, 0, 0)), 1, nullptr, old},
      {"left 500.01", ZT_CALL(ZBR_SetBorder(500.01, 0, 0, 0)), 1, nullptr, old},
      {"left NaN", ZT_CALL(ZBR_SetBorder(kNaN, 0, 0, 0)), 1, nullptr, old},
      {"top 500.01", ZT_CALL(ZBR_SetBorder(0, 500.01, 0, 0)), 2, nullptr, old},
      {"top NaN", ZT_CALL(ZBR_SetBorder(0, kNaN, 0, 0)), 2, nullptr, old},
      {"right -1", ZT_CALL(ZBR_SetBorder(0, 0, -1, 0)), 3, nullptr, old},
      {"right NaN", ZT_CALL(ZBR_SetBorder(0, 0, kNaN, 0)), 3, nullptr, old},
      {"bottom +inf", ZT_CALL(ZBR_SetBorder(0, 0, 0, kInf)), 4, nullptr, old},
      {"bottom NaN", ZT_CALL(ZBR_SetBorder(0, 0, 0, kNaN)), 4, nullptr, old},
      {"first failing side decides", ZT_CALL(ZBR_SetBorder(0, -1, -1, -1)), 2, nullptr, old},
  });
}

TEST_F(ViewerSetters, SetBorderInt) {
  auto old = ZT_PREPARE(ZBR_SetBorder(5, 6, 7, 8));
  // Same range and results as the real form. (10, -1, 10, 10) is the telling row: the left side is
  // valid, yet it must not be stored once the top has failed.
  RunSetterCases({
      {"zeros", ZT_CALL(ZBR_SetBorder_Int(0, 0, 0, 0)), 0, ZT_EXPECT(Borders(S, 0, 0, 0, 0)), old},
      {"upper bounds", ZT_CALL(ZBR_SetBorder_Int(500, 500, 500, 500)), 0, ZT_EXPECT(Borders(S, 500, 500, 500, 500))},
      {"10, 20, 30, 40", ZT_CALL(ZBR_SetBorder_Int(10, 20, 30, 40)), 0, ZT_EXPECT(Borders(S, 10, 20, 30, 40))},
      {"(10, -1, 10, 10) returns 2, stores nothing", ZT_CALL(ZBR_SetBorder_Int(10, -1, 10, 10)), 2, nullptr, old},
      {"left 501", ZT_CALL(ZBR_SetBorder_Int(501, 0, 0, 0)), 1, nullptr, old},
      {"left -1", ZT_CALL(ZBR_SetBorder_Int(-1, 0, 0, 0)), 1, nullptr, old},
      {"top 501", ZT_CALL(ZBR_SetBorder_Int(0, 501, 0, 0)), 2, nullptr, old},
      {"right -1", ZT_CALL(ZBR_SetBorder_Int(0, 0, -1, 0)), 3, nullptr, old},
      {"right 501", ZT_CALL(ZBR_SetBorder_Int(0, 0, 501, 0)), 3, nullptr, old},
      {"bottom 501", ZT_CALL(ZBR_SetBorder_Int(0, 0, 0, 501)), 4, nullptr, old},
      {"bottom INT_MIN", ZT_CALL(ZBR_SetBorder_Int(0, 0, 0, INT_MIN)), 4, nullptr, old},
  });
}

// Used inside macro arguments, where the parentheses of a call keep the commas together; the
// commas in a braced list would split the argument.
RgbColor Rgb(float r, float g, float b) { return RgbColor{r, g, b}; }

TEST_F(ViewerSetters, SetBorderColorRealAndInt) {
  // Grey has the same value in the three parts and differs from the accepted colours, so a partly
  // stored colour shows.
  auto grey = ZT_PREPARE(ZBR_SetBorderColor_Real(0.5, 0.5, 0.5));
  // The real form takes 0 to 1 and stores floats, so 0.1 is compared with 0.1f. The whole-number
  // form takes 0 to 255 and divides by 255: 128 becomes about 0.50196. In both, results 1, 2 and 3
  // name red, green and blue, and a refusal stores none of the three.
  RunSetterCases({
      {"Real (0, 0.5, 1)", ZT_CALL(ZBR_SetBorderColor_Real(0, 0.5, 1)), 0,
       ZT_EXPECT(S.borderColor = Rgb(0, 0.5f, 1))},
      {"Real (0.1, 0.2, 0.3) as floats", ZT_CALL(ZBR_SetBorderColor_Real(0.1, 0.2, 0.3)), 0,
       ZT_EXPECT(S.borderColor = Rgb(0.1f, 0.2f, 0.3f))},
      {"Real red 1.01", ZT_CALL(ZBR_SetBorderColor_Real(1.01, 0, 0)), 1, nullptr, grey},
      {"Real red NaN", ZT_CALL(ZBR_SetBorderColor_Real(kNaN, 0, 0)), 1, nullptr, grey},
      {"Real green -0.01", ZT_CALL(ZBR_SetBorderColor_Real(0, -0.01, 0)), 2, nullptr, grey},
      {"Real green NaN", ZT_CALL(ZBR_SetBorderColor_Real(0, kNaN, 0)), 2, nullptr, grey},
      {"Real blue NaN", ZT_CALL(ZBR_SetBorderColor_Real(0, 0, kNaN)), 3, nullptr, grey},
      {"Real blue 1.0000001", ZT_CALL(ZBR_SetBorderColor_Real(0, 0, 1.0000001)), 3, nullptr, grey},
      {"Int (255, 128, 0)", ZT_CALL(ZBR_SetBorderColor_Int(255, 128, 0)), 0,
       ZT_EXPECT(S.borderColor = Rgb(1.0f, 128 / 255.0f, 0.0f))},
      {"Int (0, 0, 0)", ZT_CALL(ZBR_SetBorderColor_Int(0, 0, 0)), 0, ZT_EXPECT(S.borderColor = Rgb(0, 0, 0))},
      {"Int red 256", ZT_CALL(ZBR_SetBorderColor_Int(256, 0, 0)), 1, nullptr, grey},
      {"Int red -1", ZT_CALL(ZBR_SetBorderColor_Int(-1, 0, 0)), 1, nullptr, grey},
      {"Int green -1", ZT_CALL(ZBR_SetBorderColor_Int(0, -1, 0)), 2, nullptr, grey},
      {"Int green 256", ZT_CALL(ZBR_SetBorderColor_Int(0, 256, 0)), 2, nullptr, grey},
      {"Int blue 256", ZT_CALL(ZBR_SetBorderColor_Int(0, 0, 256)), 3, nullptr, grey},
      {"Int blue INT_MIN", ZT_CALL(ZBR_SetBorderColor_Int(0, 0, INT_MIN)), 3, nullptr, grey},
  });
}

TEST_F(ViewerSetters, SetBorderColorWebParsesWebColourText) {
  auto grey = ZT_PREPARE(ZBR_SetBorderColor_Real(0.5, 0.5, 0.5));
  // FF, 80 and 00 are 255, 128 and 0, divided by 255 as in the whole-number form, so the two
  // setters agree on a colour.
  const RgbColor orange = Rgb(1.0f, 128 / 255.0f, 0.0f);
  // At most one leading #, then exactly six hex digits in either case and nothing after them.
  // "0a1b2c" gives 10, 27 and 44 over 255. "0xFF80" has six characters, but x is not a digit. A
  // wrong digit is refused in the first, the middle and the last pair, so a colour read in part is
  // not stored.
  RunSetterCases({
      {"#ff8000", ZT_CALL(ZBR_SetBorderColor_Web("#ff8000")), 0, ZT_EXPECT(S.borderColor = orange), grey},
      {"FF8000", ZT_CALL(ZBR_SetBorderColor_Web("FF8000")), 0, ZT_EXPECT(S.borderColor = orange), grey},
      {"#Ff8000 mixed case", ZT_CALL(ZBR_SetBorderColor_Web("#Ff8000")), 0, ZT_EXPECT(S.borderColor = orange)},
      {"#000000", ZT_CALL(ZBR_SetBorderColor_Web("#000000")), 0, ZT_EXPECT(S.borderColor = Rgb(0, 0, 0))},
      {"0a1b2c", ZT_CALL(ZBR_SetBorderColor_Web("0a1b2c")), 0,
       ZT_EXPECT(S.borderColor = Rgb(10 / 255.0f, 27 / 255.0f, 44 / 255.0f))},
      {"#FF800 (five digits) refused", ZT_CALL(ZBR_SetBorderColor_Web("#FF800")), 1, nullptr, grey},
      {"FF80G0 refused", ZT_CALL(ZBR_SetBorderColor_Web("FF80G0")), 1, nullptr, grey},
      {"GG8000 refused", ZT_CALL(ZBR_SetBorderColor_Web("GG8000")), 1, nullptr, grey},
      {"FF800G refused", ZT_CALL(ZBR_SetBorderColor_Web("FF800G")), 1, nullptr, grey},
      {"seven digits refused", ZT_CALL(ZBR_SetBorderColor_Web("FF80000")), 1, nullptr, grey},
      {"two # refused", ZT_CALL(ZBR_SetBorderColor_Web("##FF8000")), 1, nullptr, grey},
      {"trailing blank refused", ZT_CALL(ZBR_SetBorderColor_Web("FF8000 ")), 1, nullptr, grey},
      {"0x prefix refused", ZT_CALL(ZBR_SetBorderColor_Web("0xFF80")), 1, nullptr, grey},
      {"# alone refused", ZT_CALL(ZBR_SetBorderColor_Web("#")), 1, nullptr, grey},
      {"empty refused", ZT_CALL(ZBR_SetBorderColor_Web("")), 1, nullptr, grey},
      {"NULL refused", ZT_CALL(ZBR_SetBorderColor_Web(nullptr)), 1, nullptr, grey},
  });
}

TEST_F(ViewerSetters, WebColourFF8000IsOneHalfZero) {
  for (const char* text : {"#ff8000", "FF8000"}) {
    SCOPED_TRACE(text);
    // Back to the start before the second spelling, so it cannot pass on the colour the first one
    // stored.
    ResetEverything();
    ASSERT_EQ(ZBR_SetBorderColor_Web(text), 0);
    EXPECT_NEAR(Settings.borderColor.red, 1.0, 1e-5);
    // 128 / 255 is 0.5019608, within the tolerance of the rounded figure used here.
    EXPECT_NEAR(Settings.borderColor.green, 0.50196, 1e-5);
    EXPECT_NEAR(Settings.borderColor.blue, 0.0, 1e-5);
  }
}

// ---- Page size and alignment -----------------------------------------------

struct PageSizeRow {
  const char* name;
  // Width and height in points for orientation 0. Ledger is wider than high here already.
  int width;
  int height;
};

// The page-size table with the whole points the setter stores.
const PageSizeRow kPageSizes[] = {
    {"A0", 2384, 3370},      {"A1", 1677, 2384},    {"A2", 1191, 1677},     {"A3", 842, 1191},
    {"A4", 595, 842},        {"A5", 420, 595},      {"B0", 2835, 4008},     {"B1", 2004, 2835},
    {"B2", 1417, 2004},      {"B3", 1001, 1417},    {"B4", 708, 1001},      {"B5", 499, 708},
    {"Letter", 612, 792},    {"Tabloid", 792, 1224}, {"Ledger", 1224, 792}, {"Executive", 521, 756},
    {"Legal", 612, 1008},    {"Folio", 594, 936},   {"Foolscap", 576, 936}, {"Quarto", 612, 779},
    {"Statement", 396, 612}, {"Image", 0, 0},
};

// Changes ASCII letters alone and does not depend on the locale. The argument is a copy, so the
// caller's name stays as it was.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  return s;
}

TEST_F(ViewerSetters, PageSizeTableHasTwentyTwoNamedRows) {
  // The program's table has no stored length; a row with a null name ends it.
  int rows = 0;
  while (PageSizeTable[rows].name != nullptr) ++rows;
  EXPECT_EQ(rows, 22);
  // The expected sizes are a separate list in this test. Comparing both counts with 22 makes a row
  // added to one table and not the other show up.
  EXPECT_EQ(sizeof kPageSizes / sizeof kPageSizes[0], 22u);
}

TEST_F(ViewerSetters, PageSizeStoresEveryRowRoundedInEveryCaseAndOrientation) {
  std::vector<SetterCase> rows;
  // Start from a size no row has, so every store is visible.
  auto odd = ZT_PREPARE(Settings.pageWidth = 1; Settings.pageHeight = 2);
  for (const PageSizeRow& row : kPageSizes) {
    const int w = row.width, h = row.height;
    // The name as listed and in both cases. For "A4" the listed and the upper-case spelling are
    // the same, which merely repeats a row.
    for (const std::string& name : {std::string(row.name), Lower(row.name), Upper(row.name)}) {
      // Orientation 0 stores the sides as listed.
      rows.push_back({"ZBR_PageSize(\"" + name + "\", 0)", ZT_CALL(ZBR_PageSize(name.c_str(), 0)), 0,
                      ZT_EXPECT(S.pageWidth = w; S.pageHeight = h), odd});
      // The sides change places: Letter goes from 612 by 792 to 792 by 612.
      rows.push_back({"ZBR_PageSize(\"" + name + "\", 1)", ZT_CALL(ZBR_PageSize(name.c_str(), 1)), 0,
                      ZT_EXPECT(S.pageWidth = h; S.pageHeight = w), odd});
    }
    const std::string name = row.name;
    // Orientation is a matter of zero or not zero, so -1 and 2 swap the sides just as 1 does and
    // are not refused.
    rows.push_back({"ZBR_PageSize(\"" + name + "\", -1) swaps", ZT_CALL(ZBR_PageSize(name.c_str(), -1)), 0,
                    ZT_EXPECT(S.pageWidth = h; S.pageHeight = w), odd});
    rows.push_back({"ZBR_PageSize(\"" + name + "\", 2) swaps", ZT_CALL(ZBR_PageSize(name.c_str(), 2)), 0,
                    ZT_EXPECT(S.pageWidth = h; S.pageHeight = w), odd});
  }
  RunSetterCases(rows);
}

TEST_F(ViewerSetters, PageSizeEdgeCases) {
  // A4 beforehand makes two things visible: that Image really goes back to 0 by 0, and that a
  // refused name keeps the earlier size.
  auto a4 = ZT_PREPARE(ZBR_PageSize("A4", 0));
  // Landscape swaps the sides and does not force the wide form: Ledger is listed as 1224 by 792,
  // so it becomes 792 by 1224, which is upright. Names must match as a whole, so "A", "A4 " and
  // "LetterSize" are refused with 1.
  RunSetterCases({
      {"letter in lower case, landscape: 792 by 612", ZT_CALL(ZBR_PageSize("letter", 1)), 0,
       ZT_EXPECT(S.pageWidth = 792; S.pageHeight = 612)},
      {"Ledger landscape: 792 by 1224", ZT_CALL(ZBR_PageSize("Ledger", 1)), 0,
       ZT_EXPECT(S.pageWidth = 792; S.pageHeight = 1224)},
      {"Image after A4: back to 0 by 0", ZT_CALL(ZBR_PageSize("Image", 0)), 0,
       ZT_EXPECT(S.pageWidth = 0; S.pageHeight = 0), a4},
      {"image landscape after A4: 0 by 0", ZT_CALL(ZBR_PageSize("image", 1)), 0,
       ZT_EXPECT(S.pageWidth = 0; S.pageHeight = 0), a4},
      {"A6 refused, A4 stays", ZT_CALL(ZBR_PageSize("A6", 0)), 1, nullptr, a4},
      {"A4 with a blank refused", ZT_CALL(ZBR_PageSize("A4 ", 0)), 1, nullptr, a4},
      {"Letter-size refused", ZT_CALL(ZBR_PageSize("LetterSize", 0)), 1, nullptr, a4},
      {"A prefix refused", ZT_CALL(ZBR_PageSize("A", 0)), 1, nullptr, a4},
      {"empty refused", ZT_CALL(ZBR_PageSize("", 0)), 1, nullptr, a4},
      {"NULL refused", ZT_CALL(ZBR_PageSize(nullptr, 1)), 1, nullptr, a4},
  });
}

TEST_F(ViewerSetters, PageImageAlignmentStoresHorizontalBeforeTheVerticalCheck) {
  // Both directions start at 1, so the rows below can tell a stored value from a kept one.
  auto old = ZT_PREPARE(ZBR_PageImageAlignment(1, 1));
  // Both values must be 1 to 3. Unlike the borders, the horizontal one is stored as soon as it
  // passes: (3, 0) returns 2 and leaves horizontal 3 with vertical still 1. A bad horizontal value
  // returns 1 before the vertical one is looked at, so (4, 0) gives 1 and changes nothing.
  RunSetterCases({
      {"(1, 1)", ZT_CALL(ZBR_PageImageAlignment(1, 1)), 0, ZT_EXPECT(S.alignHorizontal = 1; S.alignVertical = 1)},
      {"(3, 3)", ZT_CALL(ZBR_PageImageAlignment(3, 3)), 0, ZT_EXPECT(S.alignHorizontal = 3; S.alignVertical = 3)},
      {"(2, 2) after (1, 1)", ZT_CALL(ZBR_PageImageAlignment(2, 2)), 0,
       ZT_EXPECT(S.alignHorizontal = 2; S.alignVertical = 2), old},
      {"(0, 2) returns 1, nothing stored", ZT_CALL(ZBR_PageImageAlignment(0, 2)), 1, nullptr, old},
      {"(4, 2) returns 1", ZT_CALL(ZBR_PageImageAlignment(4, 2)), 1, nullptr, old},
      {"(-1, 2) returns 1 (unsigned)", ZT_CALL(ZBR_PageImageAlignment(-1, 2)), 1, nullptr, old},
      {"(4, 0) returns 1 before the vertical check", ZT_CALL(ZBR_PageImageAlignment(4, 0)), 1, nullptr, old},
      {"(3, 0) returns 2 and keeps horizontal 3", ZT_CALL(ZBR_PageImageAlignment(3, 0)), 2,
       ZT_EXPECT(S.alignHorizontal = 3), old},
      {"(2, 4) returns 2", ZT_CALL(ZBR_PageImageAlignment(2, 4)), 2, ZT_EXPECT(S.alignHorizontal = 2), old},
      {"(3, -1) returns 2 (unsigned)", ZT_CALL(ZBR_PageImageAlignment(3, -1)), 2, ZT_EXPECT(S.alignHorizontal = 3)},
  });
}

}  // namespace
