// What happens to an image that cannot be used: the run ends, or the image
// is copied and/or moved aside and then skipped or replaced by a placeholder
// page. Checked on the pages of the PDF, the placeholder's text, colour and
// outline entry, the log lines and the files left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "imaging_fixtures.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::WordBox;
using zbrpdf::WordBoxes;

using zbrpdf::HasMessage;
using zbrpdf::HasMessageStartingWith;
using zbrpdf::Json;
using zbrpdf::LogMessages;
using zbrpdf::PdfJson;
using zbrtest::ListDir;
using zbrtest::PathExists;
using zbrtest::ReadFile;

// Tolerance in PDF page units for page sizes and for words sharing a line. The checks on where the
// placeholder text sits use wider limits of their own, as they depend on font metrics.
constexpr double kTol = 0.01;

// The text of one page as pdftotext shows it, runs of white space made one
// blank and trimmed.
std::string PageText(const std::string& pdf, int page) {
  // pdftotext counts pages from 1 and gets the same number as first and last page, so callers pass
  // 2 for the page that PdfJson holds at index 1.
  const std::string p = std::to_string(page);
  zbrtest::CommandResult run = zbrtest::Run({"pdftotext", "-enc", "UTF-8", "-f", p, "-l", p, pdf, "-"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string text;
  for (char c : run.out) {
    // The form feed that pdftotext writes after a page counts as blank too and goes with the
    // trailing trim. Line breaks from wrapped text become single blanks, so "Failed:\n  a.jpg\f"
    // gives "Failed: a.jpg".
    bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (blank) {
      // A blank is added only after a visible character, which drops leading blanks and folds runs
      // in one test.
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct PageBox {
  double width = 0, height = 0;
};

std::vector<PageBox> PageBoxes(const PdfJson& doc) {
  std::vector<PageBox> boxes;
  for (size_t i = 0; i < doc.PageRefs().size(); ++i) {
    // A MediaBox holds two opposite corners, so the size is the difference: [0 0 300 200] gives
    // 300 by 200. The result has one entry per page, in page order.
    const Json& box = doc.Page(i)["/MediaBox"];
    boxes.push_back(PageBox{box[2].Number() - box[0].Number(), box[3].Number() - box[1].Number()});
  }
  return boxes;
}

struct OutlineEntry {
  std::string title;
  // Kept as the reference text of the page object, so that it can be compared directly with an
  // entry of PageRefs().
  std::string pageRef;
  std::string fit;  // the destination's kind: "/Fit", "/XYZ" ...
};

// The entries under the outline's top item, in order.
std::vector<OutlineEntry> OutlineEntries(const PdfJson& doc) {
  std::vector<OutlineEntry> entries;
  // The path is catalog, /Outlines, its first item, then that item's first child. Only this one
  // level is read; children of the entries are not followed.
  const Json& outlines = doc.Resolve(doc.Catalog()["/Outlines"]);
  const Json& top = doc.Resolve(outlines["/First"]);
  std::string next = top["/First"].String();
  // An entry without /Next yields an empty string and ends the walk. The guard stops after 100
  // entries, so a /Next chain that loops back on itself fails a test instead of hanging it.
  for (int guard = 0; !next.empty() && guard < 100; ++guard) {
    const Json& item = doc.Object(next);
    // A destination is an array with the page reference first and the kind of view second.
    const Json& dest = doc.Resolve(item["/Dest"]);
    entries.push_back(OutlineEntry{PdfJson::Text(item["/Title"]), dest[0].String(), dest[1].String()});
    next = item["/Next"].String();
  }
  return entries;
}

// Returns messages.size() when the message is absent, and callers use that value as "not logged".
// An order check with EXPECT_LT therefore needs its own proof that the later message exists, since
// a missing one would compare as last.
size_t IndexOf(const std::vector<std::string>& messages, const std::string& message) {
  return static_cast<size_t>(std::find(messages.begin(), messages.end(), message) - messages.begin());
}

// Like IndexOf, with messages.size() for no match, for lines whose tail varies, such as a
// decoder's detail text.
size_t IndexStartingWith(const std::vector<std::string>& messages, const std::string& start) {
  for (size_t i = 0; i < messages.size(); ++i)
    if (messages[i].compare(0, start.size(), start) == 0) return i;
  return messages.size();
}

// Each test sets a policy through the ZBR_ calls, lists good images around a failing one, runs
// MakePdf and then examines the PDF, the log and the folders. SetUp supplies two readable images
// and the bytes of two broken ones; the tests write those bytes out themselves, because a move
// policy takes the file away.
class FailureTest : public zbrpdf::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    zbrimg::JpegOptions first;
    // The two good images differ in size from each other and from the placeholders, so page sizes
    // alone tell which images made it into the PDF and in what order.
    first.width = 100;
    first.height = 50;
    zbrimg::WriteJpeg(In("good1.jpg"), first);
    zbrimg::PngOptions third;
    third.width = 60;
    third.height = 80;
    zbrimg::WritePng(In("good3.png"), third);
    const std::string jpeg = zbrimg::JpegBytes(first);
    // The cut falls 6 bytes past the frame's offset, so the data starts as a JPEG does but its
    // frame header is incomplete.
    brokenJpeg_ = zbrimg::Truncated(jpeg, zbrimg::JpegFrameOffset(jpeg) + 6);
    // A BMP signature and a header cut short.
    brokenBmp_ = "BM";
    // The four values are the file size, the reserved field, the pixel data offset and the info
    // header's size. With the signature that makes 2 + 4 * 4 = 18 bytes, so the data ends just
    // where the image width should follow.
    imgtest::Put32(brokenBmp_, 1000);
    imgtest::Put32(brokenBmp_, 0);
    imgtest::Put32(brokenBmp_, 54);
    imgtest::Put32(brokenBmp_, 40);
  }

  // The three-image list with the broken entry in the middle.
  void AddList(const std::string& broken) {
    Add(In("good1.jpg"));
    Add(broken);
    Add(In("good3.png"));
  }

  // An entry whose file is gone by the time the run starts: the list only
  // takes files that exist.
  void AddGone(const std::string& path, const char* bookmark = nullptr) {
    // The order matters: the file must exist while it is listed and be gone before MakePdf. A
    // failed ASSERT in here leaves only this helper, not the calling test.
    zbrtest::WriteFile(path, "here when listed");
    if (bookmark != nullptr) {
      ASSERT_EQ(ZBR_AddImageBookmark(path.c_str(), bookmark), 0);
    } else {
      Add(path);
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
  }

  std::string brokenJpeg_;
  std::string brokenBmp_;
};

// ---- every policy on every kind of failure ----

struct Breakage {
  const char* label;
  const char* name;
  // The file is written for listing and removed before the run. The jpeg flag has no effect then.
  bool missing;
  bool jpeg;           // the file holds the broken JPEG, else the broken BMP
  const char* reason;  // the reason logged after "ERROR: ", or its start
  // When set, only the start of the reason is compared; the image's path is still checked at the
  // end of the line.
  bool reasonPrefix;
  // Kept apart from the reason because they can differ: the corrupt JPEG logs INVALID_JPEG_DATA,
  // while the run's error starts with "0x1031 (".
  const char* runError;  // the run's error text without a policy, or its start
  bool errorPrefix;
};

struct Policy {
  const char* label;
  // The flags combine freely. Only skip and page let the run go on; copy and move act on the file,
  // and without one of the other two the run still fails.
  bool copy, move, skip, page;
};

// Runs 3 breakages times 8 policies, 24 rounds in all. Each round works out the expected log
// lines, files and pages from the flags in its two table rows, so a new row needs no new checks as
// long as its flags describe it.
TEST_F(FailureTest, EachPolicyOnEachKindOfFailure) {
  const Breakage breakages[] = {
      {"missing file", "scan7.tif", true, false, "Image does not exist", false, "Image does not exist", false},
      {"corrupt JPEG", "broken.jpg", false, true, "INVALID_JPEG_DATA", false, "0x1031 (", true},
      {"corrupt BMP", "broken.bmp", false, false, "BMP image load failed", true, "BMP image load failed", true},
  };
  const Policy policies[] = {
      {"none", false, false, false, false},
      {"copy", true, false, false, false},
      {"move", false, true, false, false},
      {"copy and move", true, true, false, false},
      {"skip", false, false, true, false},
      {"placeholder", false, false, false, true},
      {"placeholder and skip", false, false, true, true},
      {"copy, move and skip", true, true, true, false},
  };
  int row = 0;
  for (const Breakage& b : breakages) {
    for (const Policy& p : policies) {
      SCOPED_TRACE(std::string(b.label) + ", policy " + p.label);
      // The setters below are called only for flags that are on, so a round relies on Fresh() to
      // drop the policy of the round before.
      Fresh();
      // Gives each round its own copy and move folders. A shared move folder would already hold a
      // file of the same name, which changes the target's name, and the checks that unused folders
      // do not exist would fail.
      ++row;
      const std::string source = In(b.name);
      const std::string bytes = b.jpeg ? brokenJpeg_ : brokenBmp_;
      // Written anew in each round, since the previous one may have moved or removed it.
      zbrtest::WriteFile(source, b.missing ? std::string("here when listed") : bytes);
      // The copy folder without a trailing '/', the move folder with one.
      const std::string copyDir = dir_.File("copied" + std::to_string(row));
      const std::string moveDir = dir_.File("moved" + std::to_string(row)) + "/";
      const std::string copyTarget = copyDir + "/" + b.name;
      const std::string moveTarget = moveDir + b.name;
      if (p.copy) {
        ASSERT_EQ(ZBR_LoadImageFailureCopyTo(copyDir.c_str()), 0);
      }
      if (p.move) {
        ASSERT_EQ(ZBR_LoadImageFailureMoveTo(moveDir.c_str()), 0);
      }
      if (p.skip) ZBR_LoadImageFailureSkip();
      if (p.page) {
        ASSERT_EQ(ZBR_LoadImageFailurePage_Int(300, 200, 255, 255, 0, "Failed: FN-NAME"), 0);
      }
      AddList(source);
      if (b.missing) {
        // Must come after AddList, which needs the file to exist, and before MakePdf, which must
        // not find it.
        ASSERT_EQ(unlink(source.c_str()), 0);
      }
      const std::string pdf = Out("policy.pdf");
      zbrpdf::RunOutcome run = MakePdf(pdf);
      const std::vector<std::string> messages = LogMessages(run.log);
      // Decides which half of the checks applies: a handled failure must give a PDF, an unhandled
      // one must end the run with 3.
      const bool handled = p.skip || p.page;

      // Copy and move come first, whatever follows.
      if (p.copy) {
        if (b.missing) {
          // With the source gone there is nothing to copy, and the attempt is logged as an error.
          // The text after "error=" is left open.
          EXPECT_TRUE(HasMessageStartingWith(run.log, "ERROR: Failed image did not copy to [" + copyTarget +
                                                          "], error="))
              << run.log;
        } else {
          EXPECT_TRUE(HasMessage(run.log, "Failed image copied to [" + copyTarget + "]")) << run.log;
          // Compared with the bytes written above rather than with the source, which a move has
          // taken away by now.
          EXPECT_EQ(ReadFile(copyTarget), bytes);
        }
      }
      if (p.move) {
        if (b.missing) {
          EXPECT_TRUE(HasMessageStartingWith(run.log, "ERROR: Failed image did not move to [" + moveTarget +
                                                          "], error="))
              << run.log;
        } else {
          EXPECT_TRUE(HasMessage(run.log, "Failed image moved to [" + moveTarget + "]")) << run.log;
          EXPECT_EQ(ReadFile(moveTarget), bytes);
          EXPECT_FALSE(PathExists(source));
        }
      }
      if (p.copy && p.move && !b.missing) {
        // The copy has to come first, because after the move there is no source left to copy. Both
        // messages were already shown to exist, so neither index stands for "not logged".
        EXPECT_LT(IndexOf(messages, "Failed image copied to [" + copyTarget + "]"),
                  IndexOf(messages, "Failed image moved to [" + moveTarget + "]"));
      }
      if (!p.move && !b.missing) {
        EXPECT_EQ(ReadFile(source), bytes) << "the source stays";
      }
      if (!p.copy && !p.move) {
        EXPECT_FALSE(HasMessageStartingWith(run.log, "Failed image")) << run.log;
        EXPECT_FALSE(PathExists(copyDir));
        EXPECT_FALSE(PathExists(moveDir));
      }

      // Reasons and run errors name the image they are about.
      const std::string named = " in [" + source + "]";
      // For the missing file this is the whole line, "ERROR: Image does not exist in [path]". For
      // the BMP it is only "ERROR: BMP image load failed", and the path is checked separately
      // below.
      const std::string reasonLine = std::string("ERROR: ") + b.reason + (b.reasonPrefix ? "" : named);
      const size_t reasonAt =
          b.reasonPrefix ? IndexStartingWith(messages, reasonLine) : IndexOf(messages, reasonLine);
      // A run that ends on the failure is not required to log the reason line, so its absence is
      // tolerated here. Handled failures must have it, which is asserted further down.
      if (reasonAt < messages.size()) {
        EXPECT_TRUE(messages[reasonAt].ends_with(named)) << messages[reasonAt];
      }
      const size_t skipAt = IndexOf(messages, "Skipping over failed image");
      if (!handled) {
        EXPECT_EQ(run.result, 3) << run.log;
        if (b.errorPrefix) {
          EXPECT_EQ(run.error.compare(0, strlen(b.runError), b.runError), 0) << run.error;
          EXPECT_TRUE(run.error.ends_with(named)) << run.error;
        } else {
          EXPECT_EQ(run.error, b.runError + named);
        }
        EXPECT_EQ(run.error, LastErrorMessage());
        // Either wording of the final log line is accepted, as long as it carries the run's error
        // text.
        EXPECT_TRUE(HasMessageStartingWith(run.log, "Error: " + run.error) ||
                    HasMessage(run.log, "PDF Error " + run.error))
            << run.log;
        // An index equal to the number of messages means that the skip line was not logged.
        EXPECT_EQ(skipAt, messages.size()) << run.log;
        EXPECT_FALSE(PathExists(pdf));
        continue;
      }

      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      EXPECT_EQ(run.error, "");
      EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
      // Fatal on purpose: the order check below would mean nothing if reasonAt only stood for "not
      // found".
      ASSERT_LT(reasonAt, messages.size()) << run.log;
      if (p.page) {
        // The placeholder page wins over skipping.
        EXPECT_EQ(skipAt, messages.size()) << run.log;
      } else {
        ASSERT_LT(skipAt, messages.size()) << run.log;
        // The skip line is logged first and the reason directly after it, with no line between
        // them.
        EXPECT_EQ(reasonAt, skipAt + 1) << run.log;
      }
      PdfJson doc = zbrpdf::InspectPdf(pdf);
      ASSERT_TRUE(doc.ok) << doc.error;
      std::vector<PageBox> boxes = PageBoxes(doc);
      std::vector<PageBox> expected = {{100, 50}, {60, 80}};
      // The placeholder takes the failed image's place between the two good pages: 100x50,
      // 300x200, 60x80. With skip alone the PDF has just the two good pages.
      if (p.page) expected.insert(expected.begin() + 1, PageBox{300, 200});
      ASSERT_EQ(boxes.size(), expected.size());
      for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_NEAR(boxes[i].width, expected[i].width, kTol) << "page " << i + 1;
        EXPECT_NEAR(boxes[i].height, expected[i].height, kTol) << "page " << i + 1;
      }
      if (p.page) {
        // FN-NAME becomes the file name without its folder, so broken.jpg gives "Failed:
        // broken.jpg".
        EXPECT_EQ(PageText(pdf, 2), std::string("Failed: ") + b.name);
      }
      // Removed so that a later round expecting no PDF cannot find this one.
      unlink(pdf.c_str());
    }
  }
}

// ---- the placeholder page ----

TEST_F(FailureTest, PlaceholderPageShowsItsTextSizeColourAndOutlineEntry) {
  // The page is 500 by 400 in the colour 0, 128, 255; the text colour set next is far from it, so
  // the rendered pixels can be told apart.
  ASSERT_EQ(ZBR_LoadImageFailurePage_Int(500, 400, 0, 128, 255, "Missing: FN-NAME"), 0);
  ASSERT_EQ(ZBR_LoadImageFailurePageFont_Int(20, "Helvetica", 200, 0, 0, 1, 0, 0, 0), 0);
  // Title source 2 and upper case shape the images' entries; the
  // placeholder's title is the file name as it is.
  ASSERT_EQ(ZBR_SetOutline(2, 2), 0);
  Add(In("good1.jpg"));
  // The bookmark text must not show up anywhere: the outline check below expects the file name as
  // this entry's title.
  AddGone(In("scan7.tif"), "Chapter two");
  Add(In("good3.png"));
  const std::string pdf = Out("placeholder.pdf");
  zbrpdf::RunOutcome run = MakePdf(pdf);
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_TRUE(HasMessage(run.log, "ERROR: Image does not exist in [" + In("scan7.tif") + "]")) << run.log;
  PdfJson doc = zbrpdf::InspectPdf(pdf);
  ASSERT_TRUE(doc.ok) << doc.error;
  ASSERT_EQ(doc.PageRefs().size(), 3u);
  std::vector<PageBox> boxes = PageBoxes(doc);
  EXPECT_NEAR(boxes[1].width, 500, kTol);
  EXPECT_NEAR(boxes[1].height, 400, kTol);

  EXPECT_EQ(PageText(pdf, 2), "Missing: scan7.tif");
  std::vector<WordBox> words = WordBoxes(pdf, 2);
  // Fatal, because the position checks and the pixel loop index both words.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].word, "Missing:");
  EXPECT_EQ(words[1].word, "scan7.tif");
  // Centred across the page, laid out from one third below the top edge.
  EXPECT_NEAR((words[0].xMin + words[1].xMax) / 2, 250, 1.0);
  EXPECT_NEAR(words[0].yMin, words[1].yMin, kTol);
  // Word positions count down from the top edge. A third of 400 is 133.3, so the top of the text
  // may lie between about 132.8 and 143.3.
  EXPECT_GE(words[0].yMin, 400.0 / 3 - 0.5);
  EXPECT_LE(words[0].yMin, 400.0 / 3 + 10);

  // The whole page in the placeholder colour, the text in the font's.
  zbrpdf::Raster r = zbrpdf::RenderPage(pdf, 2);
  ASSERT_TRUE(r.ok());
  // At one pixel per page unit, the word boxes from pdftotext can be used as pixel positions
  // without scaling, which the loop below depends on.
  ASSERT_EQ(r.width, 500);
  ASSERT_EQ(r.height, 400);
  // The four corners show that the colour reaches every edge; the fifth point lies in the lower
  // half, below the text.
  for (const auto& at : std::vector<std::pair<int, int>>{{0, 0}, {499, 0}, {0, 399}, {499, 399}, {250, 300}})
    EXPECT_LE(zbrpdf::ColourDistance(r, at.first, at.second, 0, 128, 255), 2) << at.first << "," << at.second;
  int textPixels = 0;
  // Scans the box around both words. Blended pixels at the edges of letters miss the narrow colour
  // limit, so only solid text counts, and the floor of 50 shows that the text is really drawn in
  // its colour.
  for (int y = static_cast<int>(words[0].yMin); y < static_cast<int>(words[0].yMax); ++y)
    for (int x = static_cast<int>(words[0].xMin); x < static_cast<int>(words[1].xMax); ++x)
      if (zbrpdf::ColourDistance(r, x, y, 200, 0, 0) <= 2) ++textPixels;
  EXPECT_GT(textPixels, 50);

  // No image, background or stamp on the placeholder.
  EXPECT_TRUE(zbrpdf::ReadPageDrawing(pdf, doc, 1).images.empty());

  std::vector<OutlineEntry> outline = OutlineEntries(doc);
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[0].title, "GOOD1");
  EXPECT_EQ(outline[1].title, "scan7.tif");
  // The entry must lead to the placeholder itself, the second page, and not to a neighbour.
  EXPECT_EQ(outline[1].pageRef, doc.PageRefs()[1]);
  EXPECT_EQ(outline[1].fit, "/Fit");
  EXPECT_EQ(outline[2].title, "GOOD3");
}

// ZBR_SetOutline is not called here, in contrast to the test above, so the bookmark texts are the
// only source of entries.
TEST_F(FailureTest, PlaceholderGetsAnOutlineEntryOnlyWithOutlinesOn) {
  // Bookmark texts alone make entries for their images, not for a
  // placeholder.
  ASSERT_EQ(ZBR_LoadImageFailurePage_Int(200, 200, 255, 255, 255, "FN-NAME"), 0);
  ASSERT_EQ(ZBR_AddImageBookmark(In("good1.jpg").c_str(), "First"), 0);
  AddGone(In("scan7.tif"), "Second");
  ASSERT_EQ(ZBR_AddImageBookmark(In("good3.png").c_str(), "Third"), 0);
  zbrpdf::RunOutcome run = MakePdf(Out("bookmarks.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  PdfJson doc = zbrpdf::InspectPdf(Out("bookmarks.pdf"));
  ASSERT_TRUE(doc.ok) << doc.error;
  ASSERT_EQ(doc.PageRefs().size(), 3u);
  std::vector<OutlineEntry> outline = OutlineEntries(doc);
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].title, "First");
  EXPECT_EQ(outline[1].title, "Third");
  // The third image's entry still points at the third page: the placeholder counts as a page
  // although it has no entry.
  EXPECT_EQ(outline[1].pageRef, doc.PageRefs()[2]);
}

TEST_F(FailureTest, PlaceholderTextReachesThePageAsWindows1252) {
  // The dash, the umlaut, the sharp s and the euro sign all lie outside ASCII but have a place in
  // Windows-1252, so they must come back unchanged.
  ASSERT_EQ(ZBR_LoadImageFailurePage_Int(600, 300, 255, 255, 255, "Fehlt – Größe 5 €: FN-NAME"), 0);
  Add(In("good1.jpg"));
  // The character takes three bytes in UTF-8, and the single '?' expected below shows that
  // replacement works by character, not by byte.
  AddGone(In("bild-東.tif"));
  const std::string pdf = Out("cp1252.pdf");
  zbrpdf::RunOutcome run = MakePdf(pdf);
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  // What has no place in Windows-1252 shows as '?'.
  EXPECT_EQ(PageText(pdf, 2), "Fehlt – Größe 5 €: bild-?.tif");
}

TEST_F(FailureTest, ExpandedTextIsCutAt760Characters) {
  // 62 tokens and blanks (496 characters) and a tail; the file name of 60
  // characters fills the text long before the template ends.
  std::string templ;
  // The template itself stays under the limit. Fully expanded it would be 62 * 61 + 4 = 3786
  // characters, so the cut must apply after the names are filled in.
  for (int i = 0; i < 62; ++i) templ += "FN-NAME ";
  templ += "TAIL";
  ASSERT_EQ(templ.size(), 500u);
  // The name holds no blanks, so any blank in the page text comes from the template or from a line
  // break.
  std::string name = "failed-";
  while (name.size() < 56) name += static_cast<char>('a' + name.size() % 26);
  name += ".tif";
  ASSERT_EQ(name.size(), 60u);
  // Each token with its blank takes 61: twelve whole names, then 28
  // characters of the thirteenth.
  std::string expected;
  for (int i = 0; i < 12; ++i) expected += name + " ";
  expected += name.substr(0, 760 - expected.size());
  ASSERT_EQ(expected.size(), 760u);

  // At size 8 a Courier character is 4.8 units wide, so 760 of them need 3648 and do not fit on
  // one line of this page. PageText turns the line breaks into blanks, which lets the result be
  // compared as one string.
  ASSERT_EQ(ZBR_LoadImageFailurePage_Int(2000, 2000, 255, 255, 255, templ.c_str()), 0);
  ASSERT_EQ(ZBR_LoadImageFailurePageFont_Int(8, "Courier", 0, 0, 0, 1, 0, 0, 0), 0);
  // The failing image is the only one listed, so the placeholder is page 1 and makes up the whole
  // PDF.
  AddGone(In(name));
  const std::string pdf = Out("cut.pdf");
  zbrpdf::RunOutcome run = MakePdf(pdf);
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(PageText(pdf, 1), expected);
}

// ---- copies and moves ----

TEST_F(FailureTest, CopyOverwritesAnExistingTargetAndMoveNeverDoes) {
  const std::string copyDir = dir_.File("copied");
  const std::string moveDir = dir_.File("moved");
  ASSERT_EQ(mkdir(copyDir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(moveDir.c_str(), 0700), 0);
  // Each older file has content of its own, so the checks can tell a file that was kept from one
  // that was replaced.
  zbrtest::WriteFile(copyDir + "/broken.jpg", "an older copy");
  zbrtest::WriteFile(moveDir + "/broken.jpg", "moved before");
  zbrtest::WriteFile(moveDir + "/broken-1.jpg", "moved before that");
  zbrtest::WriteFile(In("broken.jpg"), brokenJpeg_);
  ASSERT_EQ(ZBR_LoadImageFailureCopyTo(copyDir.c_str()), 0);
  ASSERT_EQ(ZBR_LoadImageFailureMoveTo(moveDir.c_str()), 0);
  ZBR_LoadImageFailureSkip();
  AddList(In("broken.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("twice.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;

  EXPECT_EQ(ReadFile(copyDir + "/broken.jpg"), brokenJpeg_);
  EXPECT_TRUE(HasMessage(run.log, "Failed image copied to [" + copyDir + "/broken.jpg]")) << run.log;

  EXPECT_EQ(ReadFile(moveDir + "/broken.jpg"), "moved before");
  EXPECT_EQ(ReadFile(moveDir + "/broken-1.jpg"), "moved before that");
  // The plain name and "-1" are taken, so the first free number is 2, placed before the extension.
  EXPECT_EQ(ReadFile(moveDir + "/broken-2.jpg"), brokenJpeg_);
  EXPECT_TRUE(HasMessage(run.log, "Failed image moved to [" + moveDir + "/broken-2.jpg]")) << run.log;
  EXPECT_FALSE(PathExists(In("broken.jpg")));
  // The whole listing also rules out stray files. The names are in byte order, where '-' comes
  // before '.'. The extra parentheses keep the commas in the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(ListDir(moveDir), (std::vector<std::string>{"broken-1.jpg", "broken-2.jpg", "broken.jpg"}));
}

TEST_F(FailureTest, OnlyTheLastFolderLevelIsCreated) {
  // Neither "absent" nor "copied" exists, so two levels would have to be made for the copy to
  // work.
  const std::string copyDir = dir_.File("absent/copied");
  zbrtest::WriteFile(In("broken.bmp"), brokenBmp_);
  // Setting the folder succeeds even though its parent is missing; the problem only shows in the
  // log once an image fails.
  ASSERT_EQ(ZBR_LoadImageFailureCopyTo(copyDir.c_str()), 0);
  ZBR_LoadImageFailureSkip();
  AddList(In("broken.bmp"));
  zbrpdf::RunOutcome run = MakePdf(Out("levels.pdf"));
  // The failed copy changes nothing else: the skip follows.
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_TRUE(
      HasMessageStartingWith(run.log, "ERROR: Failed image did not copy to [" + copyDir + "/broken.bmp], error="))
      << run.log;
  EXPECT_TRUE(HasMessage(run.log, "Skipping over failed image")) << run.log;
  // The parent must not appear either, so a failed copy leaves nothing behind on disk.
  EXPECT_FALSE(PathExists(dir_.File("absent")));
  // Two pages, the good images, show that the broken one was skipped and the rest of the list was
  // still used.
  EXPECT_EQ(zbrpdf::PageSizes(Out("levels.pdf")).size(), 2u);
}

}  // namespace
