// The image list: adding plain paths and bookmarks, storing unexpanded
// patterns, and the immediate wildcard expansion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_list.h"
#include "core/settings.h"
#include "platform/dir_search.h"
#include "support/log_capture.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrlog::Stamped;
using zbrtest::ReadFile;
using zbrtest::WriteFile;

// Copies the paths out of the global list, so the result stays valid after the list is emptied or
// reset.
std::vector<std::string> ListedPaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < ImageList.imageCount; ++i) paths.emplace_back(ImageList.imagePaths[i]);
  return paths;
}

// The list and the settings are globals shared by every test in the program, so they are reset
// both before and after each one; entries left behind would shift the indices the tests rely on.
class ImageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbrlog::ResetLibraryState();
    Settings.silentRunning = 1;
  }
  void TearDown() override { zbrlog::ResetLibraryState(); }

  // Fills the list up to `count` entries with one existing image.
  void FillList(int count) {
    // Duplicates are accepted as separate entries, so a single file is enough to reach any count.
    // The path must be a plain one, since the loop relies on each call adding exactly one entry.
    std::string image = dir_.File("filler.jpg");
    WriteFile(image, "x");
    while (ImageList.imageCount < count) ASSERT_EQ(ZBR_AddImage(image.c_str()), 0);
  }

  // Declared before log_, whose initializer uses it; members are initialized in declaration order.
  zbrtest::ScratchDir dir_{"list"};
  std::string log_ = dir_.File("run.log");
};

TEST_F(ImageListTest, PlainPathsAreAcceptedByTheirExtensionAndMustExist) {
  struct Case {
    const char* name;  // below the scratch folder; "" keeps the path as given
    const char* given;
    // What is put at the path before the call. Nothing leaves it absent, to tell a refused name
    // from a missing file.
    enum { File, Folder, Nothing } create;
    int result;
  };
  // The extension is judged before existence: missing.txt gives 3 and only missing.jpg gets as far
  // as 4. Case does not matter, only the final extension counts, and nothing looks at the content,
  // as each file holds a single x.
  const Case cases[] = {
      {"x.jpg", nullptr, Case::File, 0},     {"x.png", nullptr, Case::File, 0},
      {"x.gif", nullptr, Case::File, 0},     {"x.bmp", nullptr, Case::File, 0},
      {"x.tga", nullptr, Case::File, 0},     {"x.tif", nullptr, Case::File, 0},
      {"x.pcx", nullptr, Case::File, 0},     {"x.wmf", nullptr, Case::File, 0},
      {"x.emf", nullptr, Case::File, 0},     {"UPPER.JPG", nullptr, Case::File, 0},
      {"Mixed.TiF", nullptr, Case::File, 0}, {"folder.tif", nullptr, Case::Folder, 0},  // a folder exists too
      {"notes.txt", nullptr, Case::File, 3}, {"x.jpeg", nullptr, Case::File, 3},
      {"xjpg", nullptr, Case::File, 3},      {"x.jpg.bak", nullptr, Case::File, 3},
      {"missing.jpg", nullptr, Case::Nothing, 4}, {"missing.txt", nullptr, Case::Nothing, 3},
      {"", ".jpg", Case::Nothing, 3},  // the name must be longer than the extension
  };
  for (const Case& c : cases) {
    std::string path = c.given ? c.given : dir_.File(c.name);
    SCOPED_TRACE(path);
    if (c.create == Case::File) WriteFile(path, "x");
    if (c.create == Case::Folder) mkdir(path.c_str(), 0700);
    // The list keeps growing over the cases, so each one compares with the count just before its
    // own call, which is also the index of the slot it would fill.
    int before = ImageList.imageCount;
    EXPECT_EQ(ZBR_AddImage(path.c_str()), c.result);
    EXPECT_EQ(ImageList.imageCount, before + (c.result == 0 ? 1 : 0));
    // Adding a plain path stores an empty bookmark text but must not switch the bookmark flag on.
    EXPECT_EQ(ImageList.hasBookmarks, 0);
    if (c.result == 0) {
      EXPECT_STREQ(ImageList.imagePaths[before], path.c_str());
      EXPECT_STREQ(ImageList.bookmarkTexts[before], "");
    }
  }
}

// A path slot has 261 bytes, room for 260 characters and the terminator. Both files exist, so only
// the length can explain why the longer one is refused.
TEST_F(ImageListTest, PathOf260CharactersFitsAndOf261IsRefused) {
  std::string fits = zbrlog::PathOfLength(dir_.path(), 260, ".jpg");
  std::string overlong = zbrlog::PathOfLength(dir_.path(), 261, ".jpg");
  WriteFile(fits, "x");
  WriteFile(overlong, "x");
  ASSERT_TRUE(zbrtest::PathExists(fits) && zbrtest::PathExists(overlong));

  EXPECT_EQ(ZBR_AddImage(overlong.c_str()), 1);
  EXPECT_EQ(ZBR_AddImageBookmark(overlong.c_str(), "t"), 1);
  EXPECT_EQ(ZBR_CountImages(), 0);
  EXPECT_EQ(ImageList.hasBookmarks, 0);

  EXPECT_EQ(ZBR_AddImage(fits.c_str()), 0);
  // The same path a second time makes a second entry.
  EXPECT_EQ(ZBR_AddImageBookmark(fits.c_str(), "t"), 0);
  EXPECT_EQ(ZBR_CountImages(), 2);
  EXPECT_STREQ(ImageList.imagePaths[0], fits.c_str());
  EXPECT_STREQ(ImageList.imagePaths[1], fits.c_str());
}

// Code 2 has to win over every other failure: missing.txt alone would give 3 and a text of 300
// characters would give 4. Expansion is on, so a pattern must also be refused before any search.
TEST_F(ImageListTest, FullListRefusesEveryAddFirst) {
  FillList(8000);
  ZBR_ResolveWildcardFilenames();
  EXPECT_EQ(ZBR_AddImage("missing.txt"), 2);
  EXPECT_EQ(ZBR_AddImage(dir_.File("filler.jpg").c_str()), 2);
  EXPECT_EQ(ZBR_AddImage((dir_.path() + "/*.jpg").c_str()), 2);
  EXPECT_EQ(ZBR_AddImageBookmark("missing.txt", std::string(300, 'b').c_str()), 2);
  EXPECT_EQ(ZBR_CountImages(), 8000);
  EXPECT_EQ(ImageList.hasBookmarks, 0);
}

TEST_F(ImageListTest, BookmarkResultsAndWhatARefusalLeaves) {
  std::string image = dir_.File("page.png");
  WriteFile(image, "x");
  WriteFile(dir_.File("notes.txt"), "x");
  std::string overlong = zbrlog::PathOfLength(dir_.path(), 261, ".png");
  WriteFile(overlong, "x");
  // One text at the limit of 256 characters and one just past it.
  const std::string text256(256, 't'), text257(257, 't');
  struct Case {
    const char* label;
    std::string path;
    const char* text;
    int result;
  };
  // The bookmark call has its own codes: 4 means a bad text and a missing file is 5, where the
  // plain call uses 4 for a missing file. The overlong path paired with an overlong text shows
  // that the path length is checked first.
  const Case cases[] = {
      {"text", image, "Intro", 0},
      {"256 characters", image, text256.c_str(), 0},
      {"empty text", image, "", 0},
      {"257 characters", image, text257.c_str(), 4},
      {"missing file", dir_.File("missing.png"), "Intro", 5},
      {"not an image", dir_.File("notes.txt"), "Intro", 3},
      {"path too long before text", overlong, text257.c_str(), 1},
      {"null text", image, nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Empties the list so that each case can look at slot 0 and expect a count of exactly one or
    // zero.
    ZBR_Reset();
    EXPECT_EQ(ZBR_AddImageBookmark(c.path.c_str(), c.text), c.result);
    if (c.result == 0) {
      EXPECT_EQ(ImageList.imageCount, 1);
      // The flag is set even for an empty text: it records that a bookmark add succeeded, not that
      // there is text to show.
      EXPECT_EQ(ImageList.hasBookmarks, 1);
      EXPECT_STREQ(ImageList.imagePaths[0], c.path.c_str());
      EXPECT_STREQ(ImageList.bookmarkTexts[0], c.text);
    } else {
      EXPECT_EQ(ImageList.imageCount, 0);
      EXPECT_EQ(ImageList.hasBookmarks, 0);
    }
  }
}

// Expansion is off, so the patterns are stored as they stand and the log has only the note. The
// whole log is compared, which also fixes the order of the lines and shows that refused calls are
// traced too, with NULL written without quotes.
TEST_F(ImageListTest, AddCallsAreTracedWithTheWildcardNote) {
  std::string image = dir_.File("a.jpg");
  WriteFile(image, "x");
  zbrlog::StartLogInto(log_, 32);
  ZBR_AddImage(image.c_str());
  ZBR_AddImage((dir_.path() + "/scan?.tif").c_str());
  ZBR_AddImageBookmark((dir_.path() + "/*.gif").c_str(), "Pics");
  ZBR_AddImage(nullptr);
  ZBR_AddImageBookmark(image.c_str(), nullptr);
  ZBR_AddImage((dir_.path() + "/*.txt").c_str());
  EXPECT_EQ(ReadFile(log_),
            Stamped("ZBR_AddImage(\"" + image + "\") -> 0 (success)") +
                Stamped("ZBR_AddImage(\"" + dir_.path() + "/scan?.tif\") Note: wildcard character detected -> 0 (success)") +
                Stamped("ZBR_AddImageBookmark(\"" + dir_.path() +
                        "/*.gif\", \"Pics\") Note: wildcard character detected -> 0 (success)") +
                Stamped("ZBR_AddImage(NULL) -> 3 (failure)") +
                Stamped("ZBR_AddImageBookmark(\"" + image + "\", NULL) -> 4 (failure)") +
                Stamped("ZBR_AddImage(\"" + dir_.path() + "/*.txt\") Note: wildcard character detected -> 3 (failure)"));
}

TEST_F(ImageListTest, UnresolvedPatternIsStoredWhenItNamesAnImageType) {
  struct Case {
    const char* pattern;
    int result;
  };
  const Case cases[] = {
      {"/*.jpg", 0}, {"/nothing/*.PNG", 0}, {"/scan??.tif", 0}, {"/a*b?.emf", 0},
      {"/*", 3},     {"/*.txt", 3},         {"/*.jpg.txt", 3},
  };
  for (const Case& c : cases) {
    std::string pattern = dir_.path() + c.pattern;
    SCOPED_TRACE(pattern);
    int before = ImageList.imageCount;
    EXPECT_EQ(ZBR_AddImage(pattern.c_str()), c.result);
    EXPECT_EQ(ImageList.imageCount, before + (c.result == 0 ? 1 : 0));
    if (c.result == 0) {
      EXPECT_STREQ(ImageList.imagePaths[before], pattern.c_str());
    }
  }

  std::string withText = dir_.path() + "/*.gif";
  EXPECT_EQ(ZBR_AddImageBookmark(withText.c_str(), "Pics"), 0);
  EXPECT_STREQ(ImageList.imagePaths[ImageList.imageCount - 1], withText.c_str());
  EXPECT_STREQ(ImageList.bookmarkTexts[ImageList.imageCount - 1], "Pics");
  EXPECT_EQ(ImageList.hasBookmarks, 1);
}

// A folder with accepted images, skipped entries of every kind and a
// non-image, all matching "*".
class ExpansionTest : public ImageListTest {
 protected:
  void SetUp() override {
    // The base reset has to come first, or it would undo the switch to expansion made at the end.
    ImageListTest::SetUp();
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    for (const char* name : {"A.JPG", "b.jpg", "c.png", "e.gif", "d.jpeg", "notes.txt", ".hidden.jpg"})
      WriteFile(folder_ + "/" + name, "x");
    // Folders and a FIFO carry an image extension on purpose, so they can be left out only because
    // of what they are and not because of their names.
    ASSERT_EQ(mkdir((folder_ + "/sub.jpg").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ + "/.cache.jpg").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder_ + "/pipe.jpg").c_str(), 0600), 0);
    ZBR_ResolveWildcardFilenames();
  }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }

  // The base class and its scratch folder are constructed before this member, so dir_ can be used
  // here.
  std::string folder_ = dir_.File("images");
};

TEST_F(ExpansionTest, TraceLineCarriesTheWholeExpansion) {
  zbrlog::StartLogInto(log_, 32);
  std::string pattern = In("*");
  // The folder is visited in name order, with dot files first and capitals before small letters,
  // which makes the log predictable. Refused entries do not use up a number, so e.gif is the
  // fourth image although it comes after d.jpeg.
  EXPECT_EQ(ZBR_AddImage(pattern.c_str()), 0);
  EXPECT_EQ(ReadFile(log_),
            Stamped("ZBR_AddImage(\"" + pattern + "\") Note: wildcard character detected"
                    "  Looking for images using wildcard match [" + pattern + "]"
                    "  Ignoring found file [.cache.jpg] as has attributes set: directory hidden"
                    "  Ignoring found file [.hidden.jpg] as has attributes set: hidden"
                    "  Found image file 1 [A.JPG]"
                    "  Found image file 2 [b.jpg]"
                    "  Found image file 3 [c.png]"
                    "  Ignoring found file [d.jpeg] as not an expected image extension"
                    "  Found image file 4 [e.gif]"
                    "  Ignoring found file [notes.txt] as not an expected image extension"
                    "  Ignoring found file [pipe.jpg] as has attributes set: system"
                    "  Ignoring found file [sub.jpg] as has attributes set: directory"
                    "  Wildcard match finished -> 0 (success)"));
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{In("A.JPG"), In("b.jpg"), In("c.png"), In("e.gif")}));
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(ImageList.bookmarkTexts[i], "");
  EXPECT_EQ(ImageList.hasBookmarks, 0);
  EXPECT_EQ(ImageList.imagePaths[4][0], '\0') << "a refused match leaves its slot empty";
}

// A pattern that finds nothing usable is still a success. *.txt does match notes.txt, but that is
// no image, and *e* also matches d.jpeg and pipe.jpg, which are refused for extension and kind,
// leaving only e.gif.
TEST_F(ExpansionTest, PatternsMatchTheLastComponentIgnoringCase) {
  struct Case {
    const char* pattern;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"*.jpg", {"A.JPG", "b.jpg"}}, {"*.JPG", {"A.JPG", "b.jpg"}}, {"?.png", {"c.png"}},
      {"B*", {"b.jpg"}},             {"*.?if", {"e.gif"}},          {"*e*", {"e.gif"}},
      {"*.bmp", {}},                 {"*.txt", {}},                 {"nope/*.jpg", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    ZBR_Reset();
    // Called again after each reset, so every pattern is expanded whatever the reset did to the
    // setting.
    ZBR_ResolveWildcardFilenames();
    EXPECT_EQ(ZBR_AddImage(In(c.pattern).c_str()), 0);
    std::vector<std::string> expected;
    for (const std::string& name : c.added) expected.push_back(In(name));
    EXPECT_EQ(ListedPaths(), expected);
  }
}

// A folder that does not exist counts as a search without matches: the trace has only its opening
// and closing notes, and the result is 0.
TEST_F(ExpansionTest, EmptySearchOnlyLooksAndFinishes) {
  zbrlog::StartLogInto(log_, 32);
  std::string pattern = In("nope/*.jpg");
  EXPECT_EQ(ZBR_AddImage(pattern.c_str()), 0);
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_AddImage(\"" + pattern + "\") Note: wildcard character detected"
                                    "  Looking for images using wildcard match [" + pattern + "]"
                                    "  Wildcard match finished -> 0 (success)"));
  EXPECT_EQ(ZBR_CountImages(), 0);
}

TEST_F(ExpansionTest, PatternWithoutFolderSearchesTheCurrentFolder) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  int result = ZBR_AddImage("*.png");
  // The list is read before the folder is changed back, and the checks come after, so a failed
  // expectation cannot leave the process in the wrong folder for later tests.
  std::vector<std::string> listed = ListedPaths();
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(result, 0);
  // The stored name has no folder in front, because the pattern had none; it is valid only
  // relative to the current folder.
  EXPECT_EQ(listed, std::vector<std::string>{"c.png"});
}

TEST_F(ExpansionTest, ExpansionStopsAtTheListLimit) {
  // Leaves two free slots for a pattern that has four usable images.
  FillList(7998);
  zbrlog::StartLogInto(log_, 32);
  std::string pattern = In("*");
  EXPECT_EQ(ZBR_AddImage(pattern.c_str()), 0);
  EXPECT_EQ(ZBR_CountImages(), 8000);
  EXPECT_STREQ(ImageList.imagePaths[7998], In("A.JPG").c_str());
  EXPECT_STREQ(ImageList.imagePaths[7999], In("b.jpg").c_str());
  std::string written = ReadFile(log_);
  // The number in the note is the position in the whole list, not a count within this search.
  // Reaching 8000 ends the search with its own message in place of the usual closing one, and
  // still returns 0.
  EXPECT_NE(written.find("  Found image file 7999 [A.JPG]  Found image file 8000 [b.jpg]"
                         "  Max images (8000) in image list - stopping further matching -> 0 (success)\n"),
            std::string::npos)
      << written;
  EXPECT_EQ(written.find("Wildcard match finished"), std::string::npos);
}

TEST_F(ExpansionTest, BookmarkGoesToTheFirstAddedFileOnly) {
  // One entry placed first shows that the bookmark goes to the first file of this expansion, at
  // index 1, and not to the start of the list.
  FillList(1);
  zbrlog::StartLogInto(log_, 32);
  std::string pattern = In("*.jpg");
  EXPECT_EQ(ZBR_AddImageBookmark(pattern.c_str(), "Photos"), 0);
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{dir_.File("filler.jpg"), In("A.JPG"), In("b.jpg")}));
  EXPECT_STREQ(ImageList.bookmarkTexts[0], "");
  EXPECT_STREQ(ImageList.bookmarkTexts[1], "Photos");
  EXPECT_STREQ(ImageList.bookmarkTexts[2], "");
  EXPECT_EQ(ImageList.hasBookmarks, 1);
  std::string written = ReadFile(log_);
  EXPECT_NE(written.find("  Found image file 2 [A.JPG]  Found image file 3 [b.jpg]  Ignoring"), std::string::npos)
      << written;
}

// The text has no entry to belong to, so slot 0 stays empty and the flag stays off, although the
// call reports success.
TEST_F(ExpansionTest, BookmarkWithoutMatchesIsDropped) {
  EXPECT_EQ(ZBR_AddImageBookmark(In("*.bmp").c_str(), "Nothing"), 0);
  EXPECT_EQ(ZBR_CountImages(), 0);
  EXPECT_EQ(ImageList.hasBookmarks, 0);
  EXPECT_STREQ(ImageList.bookmarkTexts[0], "");
}

// With expansion the files are added before the text is judged, so the call returns 4 and yet
// leaves two entries, with the text cut to 256 characters. A plain path with such a text adds
// nothing.
TEST_F(ExpansionTest, OverlongBookmarkKeepsTheEntriesButSetsNoFlag) {
  std::string text(300, 'k');
  EXPECT_EQ(ZBR_AddImageBookmark(In("*.jpg").c_str(), text.c_str()), 4);
  EXPECT_EQ(ZBR_CountImages(), 2);
  EXPECT_EQ(std::string(ImageList.bookmarkTexts[0]), std::string(256, 'k'));
  EXPECT_EQ(ImageList.hasBookmarks, 0);
}

TEST_F(ImageListTest, ExpansionNeverStoresAJoinedPathOver260Characters) {
  // 249 characters, a slash and the 10 of abcde1.jpg make exactly 260; abcde12.jpg makes 261. The
  // pattern itself has 255, so it passes the check on the argument.
  std::string folder = zbrlog::PathOfLength(dir_.path(), 249, "");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const char* name : {"abcde1.jpg", "abcde12.jpg", "x.jpg"}) WriteFile(folder + "/" + name, "x");
  ASSERT_EQ((folder + "/abcde1.jpg").size(), 260u);
  ZBR_ResolveWildcardFilenames();
  EXPECT_EQ(ZBR_AddImage((folder + "/*.jpg").c_str()), 0);
  // The overlong match is passed over without ending the search, since x.jpg after it is still
  // added.
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{folder + "/abcde1.jpg", folder + "/x.jpg"}));
  EXPECT_EQ(ImageList.imagePaths[2][0], '\0');
}

// The value of four dots makes the content decide: g.dat starts with a GIF signature and is taken,
// h.dat does not and is left out. Mapping .raw to .png is taken at its word, so p.raw is accepted
// with arbitrary content.
TEST_F(ImageListTest, ExpansionTypesFoundFilesThroughTheExtensionMap) {
  std::string folder = dir_.File("mapped");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  WriteFile(folder + "/g.dat", "GIF89a....");
  WriteFile(folder + "/h.dat", "garbage...");
  WriteFile(folder + "/p.raw", "anything");
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", "...."), 0);
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".raw", ".png"), 0);
  ZBR_ResolveWildcardFilenames();
  EXPECT_EQ(ZBR_AddImage((folder + "/*").c_str()), 0);
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{folder + "/g.dat", folder + "/p.raw"}));
}

TEST_F(ImageListTest, ResolvingStaysOnUntilAFullReset) {
  ZBR_ResolveWildcardFilenames();
  EXPECT_EQ(Settings.resolveWildcards, 1);
  // The two calls differ only in their second argument: 0 leaves the setting as it is, and 2 also
  // returns it to off.
  ZBR_MakePDF(dir_.File("out.pdf").c_str(), 0, nullptr, 0);
  EXPECT_EQ(Settings.resolveWildcards, 1);
  ZBR_MakePDF(dir_.File("out.pdf").c_str(), 2, nullptr, 0);
  EXPECT_EQ(Settings.resolveWildcards, 0);
}

TEST_F(ImageListTest, EmptyingZeroFillsWholeSlots) {
  std::string image = dir_.File("a-rather-long-name-for-the-slot.jpg");
  WriteFile(image, "x");
  ASSERT_EQ(ZBR_AddImageBookmark(image.c_str(), std::string(256, 'b').c_str()), 0);
  // A refused add may leave text in the next slot; emptying clears it too.
  ZBR_AddImageBookmark(image.c_str(), std::string(257, 'b').c_str());
  ZBR_MakePDF("", 0, nullptr, 0);
  // Sized for a whole path slot of 261 bytes; a bookmark slot is compared over its 257. Comparing
  // as strings would stop at the first zero and miss text left behind it.
  const char zeros[261] = {};
  EXPECT_EQ(memcmp(ImageList.imagePaths[0], zeros, 261), 0);
  EXPECT_EQ(memcmp(ImageList.imagePaths[1], zeros, 261), 0);
  EXPECT_EQ(memcmp(ImageList.bookmarkTexts[0], zeros, 257), 0);
  EXPECT_EQ(memcmp(ImageList.bookmarkTexts[1], zeros, 257), 0);
  EXPECT_EQ(ImageList.hasBookmarks, 0);
}

TEST(WildcardMatch, StarAndQuestionMarkIgnoringAsciiCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The pattern has to cover the whole name, so abc does not match abcd. A star may stand for
  // nothing, as in a* against a, but a question mark needs exactly one character. In a*b*c against
  // abbbc the stars have to take up the extra letters b.
  const Case cases[] = {
      {"*.jpg", "a.JPG", true},    {"*.jpg", "a.jpg.txt", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},        {"a?c", "abbc", false},        {"*", "anything", true},
      {"*a*b", "xxaYYb", true},    {"*a*b", "xxaYYbc", false},    {"a*b*c", "abbbc", true},
      {"**x", "x", true},          {"abc", "abcd", false},        {"abc", "ab", false},
      {"a*", "a", true},           {"?", "", false},              {"*.j?g", "x.jpeg", false},
      {"SCAN*.TIF", "scan01.tif", true}, {"\xc3\x84*", "\xc3\xa4x", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches);
  }
}

}  // namespace
