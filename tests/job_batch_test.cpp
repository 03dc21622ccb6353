// What a run writes and where: one PDF per image or per directory, output
// names with date and time tokens, the save modes, the deletion of sources,
// the split numbering, and the lines that report on it; two inputs never end
// in one PDF name, the old PDF stays until the new one is in place whatever
// the backup path, a replaced PDF or text file keeps its permissions, and
// the OCR text file is replaced only by a run that saves its PDF.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrpdf::HasMessageStartingWith;
using zbrtest::ListDir;
using zbrtest::PathExists;
using zbrtest::ReadFile;
using zbrtest::WriteFile;

// Writes small source images, runs a conversion and compares the files left in the output folder,
// the page sizes and the log with a table of expectations. A JPEG is 24 x 16 and a PNG 16 x 24
// unless a test asks otherwise, so the page width tells which source a PDF came from. Fresh()
// resets the job but leaves files on disk, which is why the tests clear the output folder
// themselves between cases.
class BatchTest : public zbrpdf::JobTest {
 protected:
  void Jpeg(const std::string& path, int width = 24, int height = 16) {
    zbrimg::JpegOptions opt;
    opt.width = width;
    opt.height = height;
    zbrimg::WriteJpeg(path, opt);
  }
  void Png(const std::string& path, int width = 16, int height = 24) {
    zbrimg::PngOptions opt;
    opt.width = width;
    opt.height = height;
    zbrimg::WritePng(path, opt);
  }
  // A failed ASSERT in a helper returns from the helper alone; the test goes on and is marked as
  // failed. mkdir makes one level and refuses an existing folder, so parents come first and a
  // folder is made once per test.
  void Folder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; }
  // atoi gives 0 for a text that is no number, and no caller expects 0 pages, so an unreadable PDF
  // fails the comparison.
  int Pages(const std::string& pdf) { return atoi(zbrpdf::PdfInfo(pdf)["Pages"].c_str()); }
  // Returns -1 unless the PDF has exactly one page, so a comparison with a real width checks the
  // page count as well.
  double Width(const std::string& pdf) {
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(pdf);
    return sizes.size() == 1 ? sizes[0].width : -1;
  }
  // unlink does not remove folders, so a sub-folder in the output folder would survive this.
  void EmptyOut() {
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
  }
  // Drops the file type and keeps the nine permission bits. A path that cannot be read gives 0,
  // which differs from the modes the tests expect.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // Stands in the output folder as the earlier PDF. Tests compare it byte for byte to see that a
  // failed save left it alone.
  static constexpr char kOld[] = "%PDF-1.4\n% the PDF of an earlier run\n";

  // scans/ holds 1.jpg, 2.jpg, a hidden .3.jpg and notes.txt; its sub-folders
  // .h (7.jpg), a (4.jpg), b (only b.png) with b/c (5.jpg), and d.jpg, a
  // folder named like an image (6.jpg).
  void MakeTree() {
    // Folders are made before what they hold. For *.jpg the tree gives two matches at the top and
    // one each in .h, a, b/c and d.jpg, so six images in five folders; b itself holds no match but
    // has to be passed through to reach c.
    Folder(In("scans"));
    Jpeg(In("scans/1.jpg"));
    Jpeg(In("scans/2.jpg"));
    Jpeg(In("scans/.3.jpg"));
    zbrtest::WriteFile(In("scans/notes.txt"), "not an image\n");
    Folder(In("scans/.h"));
    Jpeg(In("scans/.h/7.jpg"));
    Folder(In("scans/a"));
    Jpeg(In("scans/a/4.jpg"));
    Folder(In("scans/b"));
    Png(In("scans/b/b.png"));
    Folder(In("scans/b/c"));
    Jpeg(In("scans/b/c/5.jpg"));
    Folder(In("scans/d.jpg"));
    Jpeg(In("scans/d.jpg/6.jpg"));
  }
};

// With "*" as the name, each PDF takes the name of its image. scan.2021.v2.jpg shows that just the
// last extension is replaced, giving scan.2021.v2.pdf and not scan.pdf.
TEST_F(BatchTest, OnePdfPerPlainImage) {
  struct Case {
    const char* label;
    bool outputFolder;
  };
  for (const Case& c : {Case{"into the output folder", true}, Case{"beside each image", false}}) {
    SCOPED_TRACE(c.label);
    Fresh();
    Jpeg(In("a.jpg"));
    Png(In("b.png"));
    Jpeg(In("scan.2021.v2.jpg"));
    Add(In("a.jpg"));
    Add(In("b.png"));
    Add(In("scan.2021.v2.jpg"));
    std::string folder = c.outputFolder ? OutDir() : InDir();
    // Without a folder part the PDFs go where their images are.
    zbrpdf::RunOutcome run = MakePdf(c.outputFolder ? Out("*.pdf") : "*.pdf");
    ASSERT_EQ(run.result, 0) << run.error;
    for (const char* name : {"a.pdf", "b.pdf", "scan.2021.v2.pdf"}) {
      EXPECT_EQ(Pages(folder + "/" + name), 1) << name;
    }
    EXPECT_TRUE(HasMessage(run.log, "3 PDFs produced")) << run.log;
    // The tests that expect an Estimate line call ZBR_SetProgress first; this one does not.
    EXPECT_FALSE(HasMessageStartingWith(run.log, "Estimate")) << run.log;
    // The star is a placeholder and must not end up as a literal file name.
    EXPECT_EQ(PathExists(Out("*.pdf")), false);
    for (const char* name : {"a.pdf", "b.pdf", "scan.2021.v2.pdf"}) unlink((folder + "/" + name).c_str());
  }
}

TEST_F(BatchTest, OnePdfPerImageOfAWildcard) {
  MakeTree();
  struct Case {
    const char* label;
    int flags;
    std::vector<std::string> pdfs;
    int estimate;
  };
  // Bit 1 of the flags turns on the walk through sub-folders. The walk enters the hidden folder .h
  // and so finds 7.jpg, but the hidden file .3.jpg matches in neither case. The folder d.jpg fits
  // the pattern by name, yet it is entered and not converted: its 6.jpg gives 6.pdf.
  const Case cases[] = {
      {"the pattern's folder", 0, {"1.pdf", "2.pdf"}, 2},
      {"with sub-folders, hidden ones included", 1, {"1.pdf", "2.pdf", "4.pdf", "5.pdf", "6.pdf", "7.pdf"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
    ASSERT_EQ(ZBR_WildcardFilenameUse(c.flags), 0);
    // Set so that the log carries the estimate checked below.
    ASSERT_EQ(ZBR_SetProgress("batch", 200, 100, 0), 0);
    ASSERT_EQ(ZBR_AddImageBookmark(In("scans/*.jpg").c_str(), "Scan"), 0);
    zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << run.log;
    // Comparing the whole listing also catches a PDF too many, such as one for .3.jpg or b.png.
    EXPECT_EQ(ListDir(OutDir()), c.pdfs);
    EXPECT_TRUE(
        HasMessage(run.log, "Estimate that " + std::to_string(c.estimate) + " PDFs will be produced (one per image)"))
        << run.log;
    EXPECT_TRUE(HasMessage(run.log, std::to_string(c.pdfs.size()) + " PDFs produced")) << run.log;
    EXPECT_TRUE(HasMessage(run.log, "Wildcard image file [" + In("scans/*.jpg") + "]")) << run.log;
    // Every image's PDF carries the pattern's bookmark text.
    for (const std::string& pdf : c.pdfs) {
      // The title is read one level down, from the first kid of the first outline entry.
      zbrpdf::PdfJson doc = zbrpdf::InspectPdf(Out(pdf));
      EXPECT_EQ(doc.root["outlines"][0]["kids"][0]["title"].String(), "Scan") << pdf;
    }
    if (c.flags & 1) {
      EXPECT_TRUE(HasMessage(run.log, "Recursing into directory [" + In("scans/b/c/*.jpg") + "]")) << run.log;
      EXPECT_TRUE(HasMessage(run.log, "No sub-directories to recurse into")) << run.log;
    }
  }
}

// Flag 2 asks for one PDF per folder and 3 adds the sub-folders. A PDF takes the full name of its
// folder, so d.jpg becomes d.jpg.pdf. Without an output folder the PDF lands inside the folder it
// was made from, as in in/scans/a/a.pdf.
TEST_F(BatchTest, OnePdfPerDirectory) {
  MakeTree();
  struct Case {
    const char* label;
    int flags;
    bool outputFolder;
    std::vector<std::pair<std::string, int>> pdfs;  // path and pages
  };
  const Case cases[] = {
      {"the pattern's folder into the output folder", 2, true, {{"out/scans.pdf", 2}}},
      {"with sub-folders into the output folder",
       3,
       true,
       {{"out/scans.pdf", 2}, {"out/.h.pdf", 1}, {"out/a.pdf", 1}, {"out/c.pdf", 1}, {"out/d.jpg.pdf", 1}}},
      {"with sub-folders, each PDF inside its folder",
       3,
       false,
       {{"in/scans/scans.pdf", 2},
        {"in/scans/.h/.h.pdf", 1},
        {"in/scans/a/a.pdf", 1},
        {"in/scans/b/c/c.pdf", 1},
        {"in/scans/d.jpg/d.jpg.pdf", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_WildcardFilenameUse(c.flags), 0);
    ASSERT_EQ(ZBR_SetProgress("batch", 300, 100, 0), 0);
    Add(In("scans/*.jpg"));
    zbrpdf::RunOutcome run = MakePdf(c.outputFolder ? Out("*.pdf") : "*.pdf");
    ASSERT_EQ(run.result, 0) << run.error << run.log;
    for (const auto& [path, pages] : c.pdfs) {
      // The paths in the table start at the test's base folder, so one list can name files under
      // in/ and under out/.
      std::string pdf = dir_.File(path);
      EXPECT_EQ(Pages(pdf), pages) << path;
      // Removing the expected PDFs one by one makes the empty listing at the end of the round
      // prove that there was no other. It also keeps PDFs written into the source tree from
      // staying for later checks.
      unlink(pdf.c_str());
    }
    EXPECT_TRUE(HasMessage(
        run.log, "Estimate that " + std::to_string(c.pdfs.size()) + " PDFs will be produced (one per directory)"))
        << run.log;
    EXPECT_TRUE(HasMessage(run.log, std::to_string(c.pdfs.size()) + " PDFs produced")) << run.log;
    // Folder b has no match: no PDF for it, but its sub-folder is walked.
    EXPECT_FALSE(PathExists(Out("b.pdf")));
    EXPECT_FALSE(PathExists(In("scans/b/b.pdf")));
    EXPECT_TRUE(ListDir(OutDir()).empty());
  }
}

TEST_F(BatchTest, RecursionEntersEachRealFolderOnce) {
  // loops/ holds scan.jpg beside links to itself (x, y), a real sub-folder
  // real/ with scan.jpg and a link back up, and a link to a folder outside.
  Folder(In("loops"));
  Jpeg(In("loops/scan.jpg"));
  // A link to "." leads back into loops/ itself. A walk that followed such links would find
  // scan.jpg again as loops/x/scan.jpg, loops/x/y/scan.jpg and so on, until the path became too
  // long.
  ASSERT_EQ(symlink(".", In("loops/x").c_str()), 0);
  ASSERT_EQ(symlink(".", In("loops/y").c_str()), 0);
  Folder(In("loops/real"));
  Jpeg(In("loops/real/scan.jpg"));
  // Leads from real/ back to loops/, so the loop is closed through a second folder and not by a
  // link to itself.
  ASSERT_EQ(symlink("..", In("loops/real/up").c_str()), 0);
  Folder(In("elsewhere"));
  Jpeg(In("elsewhere/scan.jpg"));
  // The target is relative to the folder that holds the link, so this reaches the elsewhere folder
  // next to loops/. Its scan.jpg would be a third image if the link were followed.
  ASSERT_EQ(symlink("../elsewhere", In("loops/outside").c_str()), 0);
  struct Case {
    const char* label;
    int flags;
    std::vector<std::string> pdfs;
    const char* per;
  };
  const Case cases[] = {
      // Both images are named scan.jpg: the second PDF takes a name of its own.
      {"one PDF per image", 1, {"scan-2.pdf", "scan.pdf"}, "image"},
      {"one PDF per folder", 3, {"loops.pdf", "real.pdf"}, "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
    ASSERT_EQ(ZBR_WildcardFilenameUse(c.flags), 0);
    ASSERT_EQ(ZBR_SetProgress("batch", 300, 100, 0), 0);
    Add(In("loops/*.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << run.log;
    // The listing is in byte order, where "-" comes before ".", so scan-2.pdf stands ahead of
    // scan.pdf although it is saved second.
    EXPECT_EQ(ListDir(OutDir()), c.pdfs);
    // A PDF saved twice under one name would not show in the listing, so the Saving PDF lines are
    // counted too. rfind with position 0 is a test for the start of the line.
    std::vector<std::string> saves;
    for (const std::string& m : zbrpdf::LogMessages(run.log))
      if (m.rfind("Saving PDF", 0) == 0) saves.push_back(m);
    EXPECT_EQ(saves.size(), 2u) << run.log;
    EXPECT_TRUE(HasMessage(run.log, std::string("Estimate that 2 PDFs will be produced (one per ") + c.per + ")"))
        << run.log;
    EXPECT_TRUE(HasMessage(run.log, "2 PDFs produced")) << run.log;
    EXPECT_TRUE(HasMessage(run.log, "Recursing into directory [" + In("loops/real/*.jpg") + "]")) << run.log;
    EXPECT_EQ(run.log.find("elsewhere"), std::string::npos) << run.log;
  }
}

TEST_F(BatchTest, SameFolderNameInTwoBranches) {
  // x/p/q holds a 24 x 16 image, x/r/q a 16 x 24 one: both PDFs would be
  // named q.pdf. The second takes q-2.pdf instead of replacing the first.
  for (const char* folder : {"x", "x/p", "x/p/q", "x/r", "x/r/q"}) Folder(In(folder));
  // The two orientations make the PDFs tell themselves apart: width 24 is the image from x/p/q,
  // width 16 the one from x/r/q.
  Jpeg(In("x/p/q/1.jpg"), 24, 16);
  Jpeg(In("x/r/q/2.jpg"), 16, 24);
  // Overwrite prevention refuses a PDF that was there before the run. A clash between two PDFs of
  // the same run is no such refusal: both passes give result 0 and the same two files.
  for (bool prevent : {false, true}) {
    SCOPED_TRACE(prevent ? "overwrite prevention" : "plain save");
    Fresh();
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
    if (prevent) ZBR_PreventPDFOverwrite();
    ASSERT_EQ(ZBR_WildcardFilenameUse(3), 0);
    Add(In("x/*.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
    EXPECT_EQ(run.result, 0) << run.log;
    EXPECT_EQ(ListDir(OutDir()), (std::vector<std::string>{"q-2.pdf", "q.pdf"}));
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("q.pdf"));
    ASSERT_EQ(sizes.size(), 1u);
    // The first folder walked keeps the plain name, so q.pdf must hold the 24-wide image and
    // q-2.pdf the other one.
    EXPECT_EQ(sizes[0].width, 24);
    sizes = zbrpdf::PageSizes(Out("q-2.pdf"));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].width, 16);
    EXPECT_TRUE(HasMessage(run.log, "Note: [" + Out("q.pdf") + "] was saved earlier in this run - this PDF is saved as [" +
                                        Out("q-2.pdf") + "]"))
        << run.log;
    EXPECT_TRUE(HasMessage(run.log, "2 PDFs produced")) << run.log;
  }
}

// One PDF per folder needs a single list entry, and that entry must have a wildcard. Both refusals
// come before a PDF is begun: they give a result code, 2 or 3, with no error text and no error
// line in the log. The code is the same with and without a buffer, unlike a failed conversion,
// which changes from 3 to 1.
TEST_F(BatchTest, PerDirectoryRefusals) {
  struct Case {
    const char* label;
    std::vector<std::string> entries;
    int result;
  };
  Folder(In("scans"));
  Jpeg(In("scans/1.jpg"));
  Jpeg(In("scans/2.jpg"));
  const Case cases[] = {
      {"two list entries", {"scans/*.jpg", "scans/1.jpg"}, 2},
      {"an entry without a wildcard", {"scans/1.jpg"}, 3},
  };
  for (bool buffer : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (buffer ? ", with a buffer" : ", without one"));
      Fresh();
      ASSERT_EQ(ZBR_WildcardFilenameUse(2), 0);
      for (const std::string& entry : c.entries) Add(In(entry));
      zbrpdf::RunOutcome run = buffer ? MakePdf(Out("*.pdf")) : MakePdfWithoutBuffer(Out("*.pdf"));
      EXPECT_EQ(run.result, c.result);
      EXPECT_EQ(run.error, "");
      EXPECT_FALSE(HasMessageStartingWith(run.log, "ERROR")) << run.log;
      EXPECT_FALSE(HasMessageStartingWith(run.log, "Error")) << run.log;
      EXPECT_FALSE(HasMessageStartingWith(run.log, "Creating PDF")) << run.log;
      EXPECT_TRUE(ListDir(OutDir()).empty());
      // A refused run still empties the image list.
      EXPECT_EQ(ZBR_CountImages(), 0);
    }
  }
}

// The broken second image ends the run, but 1.pdf was saved before that and stays, and it is
// counted as produced. The third image is valid and must not be started, which the absence of its
// numbered log line shows.
TEST_F(BatchTest, FirstFailureEndsAPerImageRun) {
  Jpeg(In("1.jpg"));
  zbrtest::WriteFile(In("2.jpg"), "this is no JPEG");
  Jpeg(In("3.jpg"));
  Add(In("1.jpg"));
  Add(In("2.jpg"));
  Add(In("3.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
  EXPECT_EQ(run.result, 3);
  EXPECT_NE(run.error, "");
  EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"1.pdf"});
  EXPECT_TRUE(HasMessage(run.log, "1 PDFs produced")) << run.log;
  EXPECT_FALSE(HasMessage(run.log, "0003: [" + In("3.jpg") + "]")) << run.log;
}

// A pattern that finds nothing is not an error: the result is 0 and the log reports 0 PDFs.
TEST_F(BatchTest, PatternWithoutMatchesMakesNothing) {
  Folder(In("empty"));
  Add(In("empty/*.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
  EXPECT_EQ(run.result, 0) << run.error;
  EXPECT_TRUE(HasMessage(run.log, "0 PDFs produced")) << run.log;
  EXPECT_TRUE(ListDir(OutDir()).empty());
}

// The two images fall short in one direction each: small.jpg is 10 x 30 and short.png 30 x 10. A
// limit of 20 on one side and 1 on the other therefore tests width and height separately. A
// skipped image is no failure, so the result stays 0 with an empty error text.
TEST_F(BatchTest, NoPagesNoPdf) {
  Jpeg(In("small.jpg"), 10, 30);
  Png(In("short.png"), 30, 10);
  struct Case {
    const char* label;
    int minWidth, minHeight;
    const char* skipLine;
  };
  const Case cases[] = {
      {"too narrow", 20, 1, "Skipping image: width 10 < min required image width 20"},
      {"too low", 1, 20, "Skipping image: height 10 < min required image height 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_MinImageSize(c.minWidth, c.minHeight), 0);
    // The width case takes the 10-wide JPEG, the height case the 10-high PNG.
    Add(In(c.minWidth > 1 ? "small.jpg" : "short.png"));
    zbrpdf::RunOutcome run = MakePdf(Out("none.pdf"));
    EXPECT_EQ(run.result, 0) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(HasMessage(run.log, c.skipLine)) << run.log;
    EXPECT_TRUE(HasMessage(run.log, "Note: PDF not saved as no pages were created")) << run.log;
    EXPECT_FALSE(HasMessageStartingWith(run.log, "Saving PDF")) << run.log;
    EXPECT_FALSE(PathExists(Out("none.pdf")));
  }
  // In a batch the page-less PDF counts as made but not as produced.
  Fresh();
  // At a least width of 20 small.jpg drops out and short.png, 30 wide, makes the one PDF.
  ASSERT_EQ(ZBR_MinImageSize(20, 1), 0);
  Add(In("small.jpg"));
  Add(In("short.png"));
  zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
  EXPECT_EQ(run.result, 0) << run.error;
  EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"short.pdf"});
  EXPECT_TRUE(HasMessage(run.log, "1 PDFs produced")) << run.log;
}

TEST_F(BatchTest, OutputNameGainsPdf) {
  Jpeg(In("a.jpg"));
  Add(In("a.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("report"));
  ASSERT_EQ(run.result, 0) << run.error;
  EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"report.pdf"});
  // The completed name is written back to the settings, where it can be read after the run.
  EXPECT_STREQ(Settings.outputPath, Out("report.pdf").c_str());
  EXPECT_TRUE(HasMessage(run.log, "Saving PDF (1 pages) to [" + Out("report.pdf") + "]")) << run.log;
}

// Pins the clock for each row and compares the resulting file name. <TM-h> counts from 0 to 11, so
// 12:15 gives 0 PM, 00:30 gives 0 AM and 23:59 gives 11pm. Of an unknown token just the "<DT-"
// goes and the rest stays, so q<DT-Q> becomes qQ>. Tokens are case-sensitive: <dt-YEAR> is left as
// it is.
TEST_F(BatchTest, DateAndTimeTokensInTheOutputName) {
  struct Case {
    const char* clock;
    const char* name;
    const char* file;
  };
  // 2021-03-05 is a Friday, 2005-03-07 a Monday.
  const Case cases[] = {
      {"2021-03-05 09:05:07", "scan_<DT-YEAR><DT-MM><DT-DD>.pdf", "scan_20210305.pdf"},
      {"2021-03-05 09:05:07", "<DT-D>.<DT-M>.<DT-YY> <TM-H>h<TM-M>m<TM-S>s.pdf", "5.3.21 9h5m7s.pdf"},
      {"2021-03-05 09:05:07", "<TM-HH>-<TM-MM>-<TM-SS> <TM-h><TM-AMPM> <TM-ampm>.pdf", "09-05-07 9AM am.pdf"},
      {"2021-03-05 09:05:07", "<DT-Day> <DT-DAY> <DT-Dy> <DT-DY>.pdf", "Friday FRIDAY Fri FRI.pdf"},
      {"2021-03-05 09:05:07", "<DT-Month> <DT-MONTH> <DT-Mon> <DT-MON>.pdf", "March MARCH Mar MAR.pdf"},
      {"2021-03-05 12:15:00", "<TM-h> <TM-AMPM> <TM-ampm>.pdf", "0 PM pm.pdf"},
      {"2005-03-07 00:30:09", "<TM-h> <TM-AMPM> <DT-YY> <DT-Dy> <DT-DAY>.pdf", "0 AM 05 Mon MONDAY.pdf"},
      {"2021-12-25 23:59:59", "<TM-h><TM-ampm> <DT-MM> <DT-Mon>.pdf", "11pm 12 Dec.pdf"},
      {"2021-03-05 09:05:07", "q<DT-Q>.pdf", "qQ>.pdf"},
      {"2021-03-05 09:05:07", "lone<DT-", "lone.pdf"},
      {"2021-03-05 09:05:07", "case <dt-YEAR> <Dt-YEAR>.pdf", "case <dt-YEAR> <Dt-YEAR>.pdf"},
      {"2021-03-05 09:05:07", "plain name.pdf", "plain name.pdf"},
  };
  Jpeg(In("a.jpg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    setenv("ZBR_TEST_FIXED_TIME", c.clock, 1);
    Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out(c.name));
    // The usual test time is restored before the ASSERT, which would return from the test and
    // leave the changed clock behind.
    setenv("ZBR_TEST_FIXED_TIME", zbrpdf::kPinnedTime, 1);
    ASSERT_EQ(run.result, 0) << run.error;
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{c.file});
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
  }
}

// The token is 8 characters long and Wednesday 9. A name of 260 characters thus grows to 261 with
// one token and to 263 with three, both past the limit, while 259 with one token ends at exactly
// 260.
TEST_F(BatchTest, TokensGrowingPast260CharactersEndTheRun) {
  // On a Wednesday each <DT-Day> grows by one character.
  const std::string token = "<DT-Day>";
  auto nameOfLength = [&](size_t length, int tokens) {
    std::string name = OutDir() + "/";
    std::string tail;
    for (int i = 0; i < tokens; ++i) tail += token;
    tail += ".pdf";
    // Fills the gap with n so that the whole path has the wanted length. The length must be at
    // least that of folder and tail together, because the unsigned subtraction would otherwise
    // wrap to a huge count.
    name += std::string(length - name.size() - tail.size(), 'n');
    return name + tail;
  };
  Jpeg(In("a.jpg"));
  setenv("ZBR_TEST_FIXED_TIME", "2021-03-03 10:00:00", 1);
  for (int tokens : {1, 3}) {
    SCOPED_TRACE(std::to_string(tokens) + " tokens");
    Fresh();
    std::string name = nameOfLength(260, tokens);
    ASSERT_EQ(name.size(), 260u);
    Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(name);
    EXPECT_EQ(run.result, 3);
    EXPECT_EQ(run.error, "PDF output filename is longer than 260 characters after its date and time tokens");
    EXPECT_TRUE(HasMessage(run.log, "Error: " + run.error)) << run.log;
    EXPECT_TRUE(ListDir(OutDir()).empty());
  }
  // Exactly 260 characters after the expansion is still fine.
  Fresh();
  std::string name = nameOfLength(259, 1);
  Add(In("a.jpg"));
  zbrpdf::RunOutcome run = MakePdf(name);
  setenv("ZBR_TEST_FIXED_TIME", zbrpdf::kPinnedTime, 1);
  EXPECT_EQ(run.result, 0) << run.error;
  // Cuts the token and the 4 characters of .pdf off the end and puts the weekday in: 259 - 8 - 4 +
  // 13 = 260.
  std::string expanded = name.substr(0, name.size() - token.size() - 4) + "Wednesday.pdf";
  EXPECT_EQ(expanded.size(), 260u);
  EXPECT_EQ(Pages(expanded), 1);
}

// Crosses the save modes with what already lies in the output folder. Overwrite prevention has the
// last word: with an old PDF in place the run ends with result 3 and the old bytes stay, whether a
// backup path is set or not. A backup save that succeeds must leave no backup, not even one from
// an earlier run.
TEST_F(BatchTest, SaveModes) {
  struct Case {
    const char* label;
    std::function<void(const std::string& out)> set;
    bool targetExists;
    bool backupExists;
    int result;
    const char* error;
    bool replaced;  // the target holds the new PDF afterwards
  };
  const Case cases[] = {
      {"plain save replaces an existing PDF", [](const std::string&) {}, true, false, 0, "", true},
      {"overwrite prevention with nothing there", [](const std::string&) { ZBR_PreventPDFOverwrite(); }, false, false,
       0, "", true},
      {"overwrite prevention keeps an existing PDF", [](const std::string&) { ZBR_PreventPDFOverwrite(); }, true, false,
       3, "PDF already exists", false},
      {"backup save into an empty folder",
       [](const std::string& out) { EXPECT_EQ(ZBR_SaveFailureBackupPDF((out + "/backup.pdf").c_str()), 0); }, false,
       false, 0, "", true},
      {"backup save over an old backup and an old PDF",
       [](const std::string& out) { EXPECT_EQ(ZBR_SaveFailureBackupPDF((out + "/backup.pdf").c_str()), 0); }, true,
       true, 0, "", true},
      {"overwrite prevention wins over the backup path",
       [](const std::string& out) {
         ZBR_PreventPDFOverwrite();
         EXPECT_EQ(ZBR_SaveFailureBackupPDF((out + "/backup.pdf").c_str()), 0);
       },
       true, false, 3, "PDF already exists", false},
  };
  Jpeg(In("a.jpg"));
  const std::string old = "%PDF-1.4 an older document\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
    if (c.targetExists) zbrtest::WriteFile(Out("doc.pdf"), old);
    if (c.backupExists) zbrtest::WriteFile(Out("backup.pdf"), "old backup");
    // Applied after Fresh(), which resets the job.
    c.set(OutDir());
    Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("doc.pdf"));
    EXPECT_EQ(run.result, c.result) << run.log;
    EXPECT_EQ(run.error, c.error);
    if (c.replaced) {
      EXPECT_EQ(Pages(Out("doc.pdf")), 1);
      EXPECT_TRUE(zbrpdf::QpdfCheck(Out("doc.pdf")).clean);
    } else {
      // Comparing the bytes shows that the old PDF was neither replaced nor cut short.
      EXPECT_EQ(zbrtest::ReadFile(Out("doc.pdf")), old);
    }
    // Only the target is left: no backup, no half-written file.
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"doc.pdf"});
  }
}

// The backup file must be gone and the PDF must carry the expanded name, not the one with the
// token in it. The pinned test time lies in 2021.
TEST_F(BatchTest, BackupSaveCarriesTheExpandedName) {
  Jpeg(In("a.jpg"));
  EXPECT_EQ(ZBR_SaveFailureBackupPDF(Out("backup.pdf").c_str()), 0);
  Add(In("a.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("scan <DT-YEAR>.pdf"));
  ASSERT_EQ(run.result, 0) << run.error;
  EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"scan 2021.pdf"});
}

TEST_F(BatchTest, FailedSaveLeavesNothingBehind) {
  struct Case {
    const char* label;
    std::function<void(const std::string& out)> set;
  };
  const Case cases[] = {
      {"target folder missing", [](const std::string&) {}},
      {"backup folder missing",
       [](const std::string& out) { EXPECT_EQ(ZBR_SaveFailureBackupPDF((out + "/gone/backup.pdf").c_str()), 0); }},
  };
  Jpeg(In("a.jpg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set(OutDir());
    Add(In("a.jpg"));
    // The target is chosen by the text of the label, so a change to that label has to be made here
    // as well. In the second case the target folder exists and just the backup's folder is absent.
    std::string target = std::string(c.label) == "target folder missing" ? Out("missing/doc.pdf") : Out("doc.pdf");
    zbrpdf::RunOutcome run = MakePdf(target);
    EXPECT_EQ(run.result, 3) << run.log;
    EXPECT_NE(run.error, "");
    EXPECT_TRUE(ListDir(OutDir()).empty());
    // A temporary file beside the source would show up here.
    EXPECT_TRUE(ListDir(InDir()) == std::vector<std::string>{"a.jpg"});
    // The next run of the same process works.
    Fresh();
    Add(In("a.jpg"));
    EXPECT_EQ(MakePdf(Out("next.pdf")).result, 0);
    unlink(Out("next.pdf").c_str());
  }
}

TEST_F(BatchTest, FinalNameTakenByAFolder) {
  // The name exists only once its tokens are expanded, so nothing removes
  // it before the run; the save itself must fail and leave no file behind.
  struct Case {
    const char* label;
    std::function<void(const std::string& out)> set;
    const char* error;  // null: the implementation's own text
  };
  const Case cases[] = {
      {"plain save", [](const std::string&) {}, nullptr},
      {"overwrite prevention", [](const std::string&) { ZBR_PreventPDFOverwrite(); }, "PDF already exists"},
      {"backup save",
       [](const std::string& out) { EXPECT_EQ(ZBR_SaveFailureBackupPDF((out + "/backup.pdf").c_str()), 0); },
       "Target PDF could not be deleted"},
  };
  Jpeg(In("a.jpg"));
  Folder(Out("taken 2021.pdf"));
  // A file inside means that neither unlink nor rmdir can remove the folder, and it shows
  // afterwards that the contents were not touched.
  zbrtest::WriteFile(Out("taken 2021.pdf/inside.txt"), "keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set(OutDir());
    Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("taken <DT-YEAR>.pdf"));
    EXPECT_EQ(run.result, 3) << run.log;
    EXPECT_NE(run.error, "");
    // The plain save fails with a text the test leaves open; the two other modes have fixed texts.
    if (c.error) {
      EXPECT_EQ(run.error, c.error);
    }
    EXPECT_EQ(zbrtest::ReadFile(Out("taken 2021.pdf/inside.txt")), "keep");
    EXPECT_EQ(ListDir(Out("taken 2021.pdf")), std::vector<std::string>{"inside.txt"});
    // Whether a written backup stays is open; nothing else may.
    unlink(Out("backup.pdf").c_str());
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"taken 2021.pdf"});
  }
}

// tiny.jpg is 8 x 8 and falls below the 20 x 20 limit, so it makes no page and its file has to
// stay, although the run as a whole succeeds.
TEST_F(BatchTest, DeleteImagesOnConvertOnlyThoseThatMadeAPage) {
  Jpeg(In("big.jpg"), 40, 40);
  Jpeg(In("tiny.jpg"), 8, 8);
  Png(In("big.png"), 40, 40);
  ZBR_DeleteImagesOnConvert();
  ASSERT_EQ(ZBR_MinImageSize(20, 20), 0);
  Add(In("big.jpg"));
  Add(In("tiny.jpg"));
  Add(In("big.png"));
  zbrpdf::RunOutcome run = MakePdf(Out("doc.pdf"));
  ASSERT_EQ(run.result, 0) << run.error;
  EXPECT_EQ(Pages(Out("doc.pdf")), 2);
  EXPECT_EQ(ListDir(InDir()), std::vector<std::string>{"tiny.jpg"});
  EXPECT_TRUE(HasMessage(run.log, "Deleting files")) << run.log;
  EXPECT_TRUE(HasMessage(run.log, In("big.jpg") + " deleted")) << run.log;
  EXPECT_TRUE(HasMessage(run.log, In("big.png") + " deleted")) << run.log;
  // A failed run deletes nothing.
  Fresh();
  ZBR_DeleteImagesOnConvert();
  Jpeg(In("kept.jpg"));
  zbrtest::WriteFile(In("broken.png"), "no PNG");
  Add(In("kept.jpg"));
  Add(In("broken.png"));
  // kept.jpg comes first and is valid, yet it must survive: sources are not deleted until the run
  // has succeeded, or a failure at the second image would cost the first one without a PDF to show
  // for it.
  EXPECT_EQ(MakePdf(Out("failed.pdf")).result, 3);
  EXPECT_TRUE(PathExists(In("kept.jpg")));
  EXPECT_TRUE(PathExists(In("broken.png")));
}

TEST_F(BatchTest, SplitNumberingRunsThroughTheWholeRun) {
  // A split text left by an earlier metafile run numbers every PDF of the run.
  struct Case {
    const char* label;
    std::string output;
    std::vector<std::string> files;
  };
  Jpeg(In("a.jpg"));
  Png(In("b.png"));
  const Case cases[] = {
      {"one PDF", Out("doc.pdf"), {"doc-0001.pdf"}},
      {"a name without an extension", Out("report"), {"report-0001.pdf"}},
      {"tokens expanded first", Out("<DT-YEAR>.pdf"), {"2021-0001.pdf"}},
      {"one PDF per image", Out("*.pdf"), {"a-0001.pdf", "b-0002.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // Written straight into the global state, after Fresh() because that clears it and before the
    // run that reads it. The length has to agree with the text: Part A has 6 characters, not
    // counting the closing null.
    snprintf(JobResetState.splitValue, sizeof JobResetState.splitValue, "%s", "Part A");
    JobResetState.splitValueLength = 6;
    Add(In("a.jpg"));
    // The second image is needed just for the row with two files, where the numbers run on from
    // a-0001 to b-0002 and do not start again at each PDF.
    if (c.files.size() > 1) Add(In("b.png"));
    zbrpdf::RunOutcome run = MakePdf(c.output);
    ASSERT_EQ(run.result, 0) << run.error;
    EXPECT_EQ(ListDir(OutDir()), c.files);
    for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
  }
  // The full reset forgets the split text.
  Fresh();
  Add(In("a.jpg"));
  ASSERT_EQ(MakePdf(Out("doc.pdf")).result, 0);
  EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"doc.pdf"});
}

// ---- what a run leaves around it ----

TEST_F(BatchTest, TwoImagesOfOneNameGetTwoPdfs) {
  // a.jpg (24 x 16) and a.png (16 x 24) would both become a.pdf.
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "sources deleted" : "sources kept");
    Fresh();
    EmptyOut();
    // Written again in each pass, so both begin with the two sources whatever the pass before
    // deleted.
    Jpeg(In("a.jpg"));
    Png(In("a.png"));
    if (deleting) ZBR_DeleteImagesOnConvert();
    Add(In("a.jpg"));
    Add(In("a.png"));
    zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << run.log;
    EXPECT_EQ(ListDir(OutDir()), (std::vector<std::string>{"a-2.pdf", "a.pdf"}));
    // The image added first keeps the plain name, and the widths show that neither picture took
    // the place of the other.
    EXPECT_EQ(Width(Out("a.pdf")), 24);
    EXPECT_EQ(Width(Out("a-2.pdf")), 16);
    EXPECT_TRUE(HasMessage(run.log, "Note: [" + Out("a.pdf") + "] was saved earlier in this run - this PDF is saved as [" +
                                        Out("a-2.pdf") + "]"))
        << run.log;
    EXPECT_TRUE(HasMessage(run.log, "Saving PDF (1 pages) to [" + Out("a-2.pdf") + "]")) << run.log;
    EXPECT_TRUE(HasMessage(run.log, "2 PDFs produced")) << run.log;
    // Each picture lives on in its own PDF, so deleting both is safe.
    EXPECT_EQ(PathExists(In("a.jpg")), !deleting);
    EXPECT_EQ(PathExists(In("a.png")), !deleting);
  }
  // A PDF of an earlier run under the name is replaced as before.
  Fresh();
  EmptyOut();
  // Just names saved in the current run count as taken. A file from before the run is no reason
  // for a-2.pdf.
  WriteFile(Out("a.pdf"), kOld);
  Jpeg(In("a.jpg"));
  Add(In("a.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
  ASSERT_EQ(run.result, 0) << run.error;
  EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(Width(Out("a.pdf")), 24);
}

TEST_F(BatchTest, ASourceThatIsTheOutputIsNotDeleted) {
  // A JPEG named scan.pdf, read as a JPEG, converted into itself: named as
  // it was added, or by another name of the same file.
  for (const std::string& output : {In("scan.pdf"), InDir() + "/./scan.pdf"}) {
    SCOPED_TRACE(output);
    Fresh();
    // The pass before turned this file into a PDF, so the JPEG has to be written anew.
    Jpeg(In("scan.pdf"));
    EXPECT_EQ(ZBR_TreatImageExtensionAs(".pdf", ".jpg"), 0);
    ZBR_DeleteImagesOnConvert();
    Add(In("scan.pdf"));
    // The second output has "/./" in its path. It differs from the added name as a string but
    // names the same file, so comparing the strings would miss the match and the deletion would
    // take the new PDF.
    zbrpdf::RunOutcome run = MakePdf(output);
    ASSERT_EQ(run.result, 0) << run.error << run.log;
    EXPECT_TRUE(HasMessage(run.log, In("scan.pdf") + " not deleted, it is a PDF of this run")) << run.log;
    EXPECT_TRUE(zbrpdf::QpdfCheck(In("scan.pdf")).clean);
    EXPECT_EQ(Width(In("scan.pdf")), 24);
  }
}

TEST_F(BatchTest, ABackupPathThatIsTheOutputNeverCostsTheOldPdf) {
  Jpeg(In("a.jpg"), 400, 300);
  const std::string pdf = Out("doc.pdf");
  struct Case {
    const char* label;
    std::string backup;
  };
  const Case cases[] = {
      {"the same name", pdf},
      {"another name of the same file", OutDir() + "/./doc.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmptyOut();
    WriteFile(pdf, kOld);
    // The conversion runs as a command of its own, so the file size limit binds that process and
    // not the tests. Both runs below use this same list, which leaves the limit as their one
    // difference. The temporary folder is given so that the last check of the round looks where
    // the command worked.
    const std::vector<std::string> calls = {zbrtest::CliPath(), "-c", "ZBR_Log(\"\", 0)", "-c",
                                            "ZBR_TempPath(\"" + TempDir() + "\")", "-c",
                                            "ZBR_SaveFailureBackupPDF(\"" + c.backup + "\")", "-o", pdf, In("a.jpg")};
    // A save that fails: the file size limit is below the new PDF's.
    zbrtest::ChildLimits limits;
    // Far below the size of a PDF with a 400 x 300 JPEG in it, so writing must break off part of
    // the way.
    limits.fileSizeBytes = 200;
    limits.alarmSeconds = 120;
    zbrtest::CommandResult failed = zbrtest::RunLimited(calls, limits);
    EXPECT_EQ(failed.exitCode, 3) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("Note: Save failure backup path [" + c.backup + "] is a PDF of this run - saving without it"),
              std::string::npos)
        << failed.out;
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"doc.pdf"});
    // Had the target served as its own backup, the broken write would have gone into it and the
    // old PDF would be lost.
    EXPECT_EQ(ReadFile(pdf), kOld);
    // A save that succeeds replaces it and leaves nothing else.
    zbrtest::CommandResult saved = zbrtest::Run(calls);
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"doc.pdf"});
    EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
    EXPECT_TRUE(ListDir(TempDir()).empty());
  }
}

TEST_F(BatchTest, AReplacedPdfKeepsItsPermissions) {
  Jpeg(In("a.jpg"));
  // umask can be read just by setting it, so it is set to 0 for a moment and put back at once.
  // With a mask of 022 the expected mode of a new PDF is 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* label;
    // An int, since mode_t is unsigned on Linux and could not hold -1 as a value below zero.
    int oldMode;  // -1: no file there before
    bool viaBackup;
    mode_t expected;
  };
  const Case cases[] = {
      {"a private PDF stays private", 0600, false, 0600},
      {"a group-readable PDF stays so", 0640, false, 0640},
      {"through the backup path too", 0600, true, 0600},
      {"a new PDF follows the umask", -1, false, static_cast<mode_t>(0666 & ~mask)},
      {"a new PDF through the backup path", -1, true, static_cast<mode_t>(0666 & ~mask)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    EmptyOut();
    if (c.oldMode >= 0) {
      WriteFile(Out("doc.pdf"), kOld);
      // Set by chmod, because the mode of a newly written file depends on the umask.
      ASSERT_EQ(chmod(Out("doc.pdf").c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    if (c.viaBackup) {
      EXPECT_EQ(ZBR_SaveFailureBackupPDF(Out("backup.pdf").c_str()), 0);
    }
    Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("doc.pdf"));
    ASSERT_EQ(run.result, 0) << run.error;
    // Shows that the new PDF is in place, so the mode checked next is not simply that of the
    // untouched old file.
    EXPECT_EQ(Width(Out("doc.pdf")), 24);
    EXPECT_EQ(Mode(Out("doc.pdf")), c.expected);
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"doc.pdf"});
  }
}

// The text file follows the fate of the PDF. It stays as it was when the run fails or makes no
// page, takes the new text when a PDF is saved, and goes away when the saved PDF has no text.
TEST_F(BatchTest, TheOcrTextFileIsReplacedOnlyWithASavedPdf) {
  // A JPEG embedded as it is brings the text file beside it as its page text.
  Jpeg(In("page.jpg"));
  WriteFile(In("page.txt"), "new text");
  Jpeg(In("plain.jpg"));
  struct Case {
    const char* label;
    std::vector<std::string> images;
    bool skip;  // failed images are skipped
    int result;
    std::vector<std::string> left;  // the output folder afterwards
    const char* text;               // doc.txt afterwards
  };
  const Case cases[] = {
      {"a run that fails keeps the old text", {"page.jpg", "missing.jpg"}, false, 3, {"doc.txt"}, "old text"},
      {"a run without pages keeps it", {"missing.jpg"}, true, 0, {"doc.txt"}, "old text"},
      {"a saved PDF replaces it", {"page.jpg"}, false, 0, {"doc.pdf", "doc.txt"}, "new text"},
      {"a saved PDF without text takes it away", {"plain.jpg"}, false, 0, {"doc.pdf"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    EmptyOut();
    WriteFile(Out("doc.txt"), "old text");
    // Mode 0600 must still be there at the end, also in the row where the text was replaced.
    ASSERT_EQ(chmod(Out("doc.txt").c_str(), 0600), 0);
    ZBR_SaveTIFFOCRText("--");
    if (c.skip) ZBR_LoadImageFailSkip();
    // Exists while it is added and is removed before the run, so the failure happens during the
    // conversion.
    WriteFile(In("missing.jpg"), "");
    for (const std::string& image : c.images) Add(In(image));
    unlink(In("missing.jpg").c_str());
    zbrpdf::RunOutcome run = MakePdf(Out("doc.pdf"));
    EXPECT_EQ(run.result, c.result) << run.error << run.log;
    EXPECT_EQ(ListDir(OutDir()), c.left);
    // A null text means that doc.txt is gone, which the listing above has already checked.
    if (c.text) {
      EXPECT_EQ(ReadFile(Out("doc.txt")), c.text);
      EXPECT_EQ(Mode(Out("doc.txt")), 0600u);
    }
  }
}

TEST_F(BatchTest, PerPageTextFilesGainTextOnlyWithASavedPdf) {
  Jpeg(In("page.jpg"));
  WriteFile(In("page.txt"), "new text");
  // Unlike the single text file in the test above, a file per page is added to and not replaced,
  // so the old text must stay at its front.
  WriteFile(Out("doc-1.txt"), "old text");
  ZBR_SaveTIFFOCRText("FilePerPage");
  // A run that fails after its page adds nothing.
  WriteFile(In("missing.jpg"), "");
  Add(In("page.jpg"));
  Add(In("missing.jpg"));
  unlink(In("missing.jpg").c_str());
  zbrpdf::RunOutcome failed = MakePdf(Out("doc.pdf"));
  EXPECT_EQ(failed.result, 3) << failed.log;
  // page.jpg made its page before the run failed, so its text must be held back until the PDF is
  // saved.
  EXPECT_EQ(ReadFile(Out("doc-1.txt")), "old text");
  // A saved PDF appends its page's text.
  Add(In("page.jpg"));
  zbrpdf::RunOutcome saved = MakePdf(Out("doc.pdf"));
  EXPECT_EQ(saved.result, 0) << saved.error;
  // Old and new text are parted by two line ends, CR LF each.
  EXPECT_EQ(ReadFile(Out("doc-1.txt")), "old text\r\n\r\nnew text");
  EXPECT_EQ(ListDir(OutDir()), (std::vector<std::string>{"doc-1.txt", "doc.pdf"}));
  EXPECT_TRUE(ListDir(TempDir()).empty());
}

}  // namespace
