// ZBR_MakePDF's argument checks, result codes, error buffer and the
// replacement of an existing output, plus the run-control exports around it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrlog::Stamped;
using zbrtest::PathExists;
using zbrtest::ReadFile;
using zbrtest::WriteFile;

// Builds the address text the expected trace lines contain. A null pointer comes out as 0x0, and a
// 64-bit address takes at most 18 characters plus the terminator, so 32 bytes are enough.
std::string Hex(const void* address) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

// Shared fixture for the export tests. The settings, image list and last error message are
// process-wide, so the library state is reset both before and after each test; otherwise one
// test's DPI or leftover images would change the next one's results.
class MakePdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbrlog::ResetLibraryState();
    // Set after the reset so that the reset cannot undo it. Tests that check console echo switch
    // it back to 0 themselves.
    Settings.silentRunning = 1;
    // A JPEG by name only: the run fails on it, also once conversion is real.
    WriteFile(bad_, "not a jpeg\n");
  }
  void TearDown() override { zbrlog::ResetLibraryState(); }

  // Adding succeeds although the content is no JPEG, so the failure comes later, in ZBR_MakePDF. A
  // failed ASSERT here leaves only this helper, not the calling test.
  void AddBadImage() { ASSERT_EQ(ZBR_AddImage(bad_.c_str()), 0); }

  // Must stay declared before bad_ and log_: members are initialised in declaration order, and
  // both paths are built from dir_.
  zbrtest::ScratchDir dir_{"mkpdf"};
  std::string bad_ = dir_.File("bad.jpg");
  std::string log_ = dir_.File("run.log");
};

// Name and list are both empty here, so result 1 instead of 5 shows which check comes first. In
// the trace the error text and the result follow the call on the same line.
TEST_F(MakePdfTest, EmptyNameIsTestedBeforeTheEmptyList) {
  zbrlog::StartLogInto(log_, 32);
  EXPECT_EQ(ZBR_MakePDF("", 0, nullptr, 0), 1);
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_MakePDF(\"\", 0, 0x0, 0)ERROR: No PDF output filename specified -> 1 (failure)"));
  EXPECT_STREQ(LastErrorMessage(), "No PDF output filename specified");
}

TEST_F(MakePdfTest, NullNameCountsAsEmpty) {
  zbrlog::StartLogInto(log_, 32);
  AddBadImage();
  // Adding the image under tracing may already have written to the log. Emptying the file leaves
  // only the ZBR_MakePDF line for the exact comparison below.
  zbrtest::WriteFile(log_, "");
  EXPECT_EQ(ZBR_MakePDF(nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(ReadFile(log_),
            Stamped("ZBR_MakePDF(NULL, 0, 0x0, 0)ERROR: No PDF output filename specified -> 1 (failure)"));
  EXPECT_EQ(ZBR_CountImages(), 0);
}

TEST_F(MakePdfTest, EmptyListGivesFiveAndTracesTheError) {
  zbrlog::StartLogInto(log_, 32);
  std::string out = dir_.File("out.pdf");
  char buffer[64];
  // The fill makes any write visible. With result 5 the message goes to the log and the last error
  // only, so all 64 bytes must still be Z, even though the buffer is large enough for the text.
  memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(ZBR_MakePDF(out.c_str(), 0, buffer, 64), 5);
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_MakePDF(\"" + out + "\", 0, " + Hex(buffer) +
                                    ", 64)ERROR: No image files specified -> 5 (failure)"));
  EXPECT_STREQ(LastErrorMessage(), "No image files specified");
  EXPECT_EQ(std::string(buffer, 64), std::string(64, 'Z'));
}

TEST_F(MakePdfTest, UntracedErrorIsALogLineAndTheLastErrorOnlyEchoed) {
  // With 0 in place of 32 no call line is logged, so the error stands as a log line of its own.
  // Standard output then gets two lines, the log line and the bare last error message, while the
  // log file gets only the first.
  zbrlog::StartLogInto(log_, 0);
  Settings.silentRunning = 0;
  zbrlog::StdoutCapture capture;
  int result = ZBR_MakePDF(dir_.File("out.pdf").c_str(), 0, nullptr, 0);
  // The capture ends before the first EXPECT, so that a failure message from the test framework is
  // not swallowed by it.
  std::string echoed = capture.Finish();
  EXPECT_EQ(result, 5);
  EXPECT_EQ(ReadFile(log_), Stamped("ERROR: No image files specified"));
  EXPECT_EQ(echoed, Stamped("ERROR: No image files specified") + Stamped("No image files specified"));
}

TEST_F(MakePdfTest, ViewerOptionIsStoredAlsoWhenTheCallIsRefused) {
  struct Case {
    const char* label;
    bool withName;
    int options;
    int result;
    int openInViewer;
  };
  const Case cases[] = {
      {"empty name, bit 0", false, 1, 1, 1},   {"empty list, bit 0", true, 1, 5, 1},
      {"empty list, bits 0 and 1", true, 3, 5, 1}, {"empty list, no bits", true, 0, 5, 0},
      {"other bits ignored", true, 4 | 8 | 256, 5, 0},
  };
  std::string out = dir_.File("out.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts from the opposite value, so a call that leaves the setting alone fails the case. For
    // options 3, bit 1 restores the defaults, yet the viewer flag from bit 0 must still be 1
    // afterwards.
    Settings.openInViewer = 1 - c.openInViewer;
    EXPECT_EQ(ZBR_MakePDF(c.withName ? out.c_str() : "", c.options, nullptr, 0), c.result);
    EXPECT_EQ(Settings.openInViewer, c.openInViewer);
  }
}

TEST_F(MakePdfTest, OptionBitOneRestoresDefaultsWhateverTheResult) {
  struct Case {
    const char* label;
    int options;
    bool addImage;
    int expectedDpi;
  };
  const Case cases[] = {
      {"refused, bit 1", 2, false, 72},  {"refused, no bit 1", 0, false, 300}, {"refused, other bits", 4 | 1, false, 300},
      {"failed run, bit 1", 2, true, 72}, {"failed run, no bit 1", 0, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a fresh start, because a case with bit 1 leaves 72 dpi and no grayscale
    // behind while the others leave 300 dpi and grayscale on. For example, 4 | 1 is 5, in which
    // bit 1 is clear, so 300 stays.
    zbrlog::ResetLibraryState();
    Settings.silentRunning = 1;
    ASSERT_EQ(ZBR_SetDPI(300), 0);
    ZBR_Grayscale();
    if (c.addImage) AddBadImage();
    ZBR_MakePDF(dir_.File("out.pdf").c_str(), c.options, nullptr, 0);
    EXPECT_EQ(Settings.defaultDpi, c.expectedDpi);
    EXPECT_EQ(Settings.grayscale, c.expectedDpi == 72 ? 0 : 1);
    EXPECT_EQ(ZBR_CountImages(), 0);
    EXPECT_EQ(ImageList.imagePaths[0][0], '\0');
  }
}

TEST_F(MakePdfTest, OutputNameIsKeptAfterTheCallAndAFullReset) {
  // Bit 1 in the call and ZBR_Reset both restore defaults, but the output path survives both. It
  // is also stored just as passed, with no extension added to "report".
  std::string out = dir_.File("report");
  EXPECT_EQ(ZBR_MakePDF(out.c_str(), 2, nullptr, 0), 5);
  EXPECT_STREQ(Settings.outputPath, out.c_str());
  ZBR_Reset();
  EXPECT_STREQ(Settings.outputPath, out.c_str());
}

TEST_F(MakePdfTest, OutputNameOver260CharactersIsRefusedAndDeletesNothing) {
  std::string overlong = zbrlog::PathOfLength(dir_.path(), 261, ".pdf");
  // The name that cutting to 260 characters would lead to: the cut turns the ending ".pdf" into
  // ".pd", and the missing extension is then appended. Both files must survive, which shows that
  // the long name is refused and not shortened.
  std::string cutAsWritten = overlong.substr(0, 260) + ".pdf";
  WriteFile(overlong, "keep");
  WriteFile(cutAsWritten, "keep");
  AddBadImage();
  char buffer[64];
  memset(buffer, 'Z', sizeof buffer);

  EXPECT_EQ(ZBR_MakePDF(overlong.c_str(), 0, buffer, sizeof buffer), 1);
  EXPECT_STREQ(LastErrorMessage(), "PDF output filename is longer than 260 characters");
  EXPECT_EQ(ReadFile(overlong), "keep");
  EXPECT_EQ(ReadFile(cutAsWritten), "keep");
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z'));
  EXPECT_EQ(ZBR_CountImages(), 0);
}

TEST_F(MakePdfTest, OutputNameOfExactly260CharactersIsUsed) {
  std::string name = zbrlog::PathOfLength(dir_.path(), 260, ".pdf");
  ASSERT_EQ(name.size(), 260u);
  // Result 5 instead of 1 proves that 260 characters pass the name check, since the empty list is
  // tested after it.
  EXPECT_EQ(ZBR_MakePDF(name.c_str(), 0, nullptr, 0), 5);  // the name passed; the list is empty
  EXPECT_STREQ(Settings.outputPath, name.c_str());

  WriteFile(name, "old");
  const std::string good = dir_.File("good.jpg");
  zbrimg::WriteJpeg(good, zbrimg::JpegOptions{});
  ASSERT_EQ(ZBR_AddImage(good.c_str()), 0);
  EXPECT_EQ(ZBR_MakePDF(name.c_str(), 0, nullptr, 0), 0);
  EXPECT_EQ(ReadFile(name).substr(0, 5), "%PDF-") << "the existing output is replaced by the run's PDF";
}

// Every buffer rule of a failed run; the input fails in any conversion.
TEST_F(MakePdfTest, FailedRunCopiesItsMessageOnlyIntoABufferOfTwoOrMoreBytes) {
  struct Case {
    const char* label;
    bool withBuffer;
    unsigned size;
    int result;
  };
  // A failed run returns 3 if its message was copied into the buffer and 1 if not. Size 2 is the
  // smallest that holds a character and the terminator; size 1 is left untouched.
  const Case cases[] = {
      {"no buffer", false, 0, 1},       {"no buffer, size given", false, 20, 1}, {"size 0", true, 0, 1},
      {"size 1", true, 1, 1},           {"size 2", true, 2, 3},                  {"size 20", true, 20, 3},
      {"size 1024", true, 1024, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A known old message, put back for each case, proves that every failed run sets a new one.
    SetLastErrorMessage("stale");
    AddBadImage();
    std::vector<char> buffer(1100, 'Z');
    int result = ZBR_MakePDF(dir_.File("out.pdf").c_str(), 0, c.withBuffer ? buffer.data() : nullptr, c.size);
    EXPECT_EQ(result, c.result);
    std::string message = LastErrorMessage();
    EXPECT_NE(message, "stale");
    EXPECT_NE(message, "");
    if (c.result == 3) {
      EXPECT_EQ(std::string(buffer.data()), message.substr(0, c.size - 1));
      // The last byte inside the given size must be zero even when the message is much shorter, so
      // for size 1024 byte 1023 no longer holds its Z. The vector has 1100 bytes, which leaves
      // room to check that nothing is written past the size.
      EXPECT_EQ(buffer[c.size - 1], '\0');
      EXPECT_EQ(std::string(buffer.data() + c.size, buffer.size() - c.size), std::string(buffer.size() - c.size, 'Z'));
    } else {
      EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), 'Z'));
    }
    EXPECT_EQ(ZBR_CountImages(), 0);
  }
}

TEST_F(MakePdfTest, TracedRunEndsTheCallLineWithTheResult) {
  zbrlog::StartLogInto(log_, 32);
  AddBadImage();
  WriteFile(log_, "");
  std::string out = dir_.File("out.pdf");
  EXPECT_EQ(ZBR_MakePDF(out.c_str(), 0, nullptr, 0), 1);
  std::string written = ReadFile(log_);
  std::string start = "05:06:07 ZBR_MakePDF(\"" + out + "\", 0, 0x0, 0)";
  // Only the start and the end are compared, because the run may log text of its own between the
  // call and its result.
  EXPECT_EQ(written.rfind(start, 0), 0u) << written;
  const std::string end = " -> 1 (failure)\n";
  // Has to stop the test on a short log: the unsigned subtraction in the next line would wrap
  // round and substr would throw.
  ASSERT_GE(written.size(), end.size());
  EXPECT_EQ(written.substr(written.size() - end.size()), end) << written;
}

// The worker's name gets ".pdf" unless it already ends so in either letter case: "out" becomes
// out.pdf and "out.pdfx" becomes out.pdfx.pdf, while "Out.PDF" stays. Files with a literal star in
// their name are never touched. The kept lists hold the near names that a wrong rule would hit.
TEST_F(MakePdfTest, ExistingOutputIsReplacedUnderTheNameTheWorkerWrites) {
  struct Case {
    const char* output;
    std::vector<std::string> replaced;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"out.pdf", {"out.pdf"}, {}},
      {"out", {"out.pdf"}, {"out"}},
      {"Out.PDF", {"Out.PDF"}, {"Out.PDF.pdf"}},
      {"out.pdfx", {"out.pdfx.pdf"}, {"out.pdfx"}},
      {"*.pdf", {}, {"*.pdf", "*.pdf.pdf"}},
      {"*.PDF", {}, {"*.PDF", "*.PDF.pdf"}},
  };
  const std::string good = dir_.File("good.jpg");
  zbrimg::WriteJpeg(good, zbrimg::JpegOptions{});
  for (const bool fails : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.output) + (fails ? ", the run fails" : ", the run saves"));
      for (const std::string& name : c.replaced) WriteFile(dir_.File(name), "old");
      for (const std::string& name : c.kept) WriteFile(dir_.File(name), "old");
      if (fails) {
        AddBadImage();
      } else {
        ASSERT_EQ(ZBR_AddImage(good.c_str()), 0);
      }
      ZBR_MakePDF(dir_.File(c.output).c_str(), 0, nullptr, 0);
      // A failed run leaves the old file; a saved PDF takes its place.
      for (const std::string& name : c.replaced)
        EXPECT_EQ(ReadFile(dir_.File(name)).substr(0, 5), fails ? "old" : "%PDF-") << name;
      for (const std::string& name : c.kept) EXPECT_EQ(ReadFile(dir_.File(name)), "old") << name;
      // A kept name of one case can be a replaced name of another, as with Out.PDF on a file
      // system that ignores case, so they are removed before the next case.
      for (const std::string& name : c.kept) unlink(dir_.File(name).c_str());
      unlink(dir_.File("good.pdf").c_str());
    }
  }
}

TEST_F(MakePdfTest, PreventOverwriteDeletesNothingAndTheRunFails) {
  std::string out = dir_.File("out.pdf");
  WriteFile(out, "old");
  ZBR_PreventPDFOverwrite();
  AddBadImage();
  char buffer[1024];
  EXPECT_EQ(ZBR_MakePDF(out.c_str(), 0, buffer, sizeof buffer), 3);
  EXPECT_EQ(ReadFile(out), "old");
  // The buffer is larger than the message, so the copy is complete and equals the last error.
  EXPECT_STREQ(buffer, LastErrorMessage());
}

class FailedDeleteTest : public MakePdfTest {
 protected:
  void SetUp() override {
    MakePdfTest::SetUp();
    // Tests run as root, so a read-only folder would not stop the delete:
    // a non-empty folder under the output name does.
    ASSERT_EQ(mkdir(out_.c_str(), 0700), 0);
    WriteFile(out_ + "/inside.txt", "x");
    // Comes after the base SetUp, whose reset could otherwise clear it. The tests below rely on
    // this text to show that a failed delete does not set the last error.
    SetLastErrorMessage("stale");
  }

  std::string out_ = dir_.File("out.pdf");
};

TEST_F(FailedDeleteTest, ResultFourWithTheSystemTextAndNothingElse) {
  zbrlog::StartLogInto(log_, 32);
  AddBadImage();
  WriteFile(log_, "");
  char buffer[64];
  memset(buffer, 'Z', sizeof buffer);

  EXPECT_EQ(ZBR_MakePDF(out_.c_str(), 0, buffer, 32), 4);

  // On Linux, unlink on a folder fails with EISDIR, whether the folder is empty or not.
  const std::string system = strerror(EISDIR);
  std::string text(buffer);
  EXPECT_EQ(text.rfind(system, 0), 0u) << text;
  EXPECT_LE(text.size(), 31u);
  // The rest of the 32 bytes is filled with zeros, not merely terminated; the second half of the
  // array lies outside the given size and keeps its Z.
  for (size_t i = text.size(); i < 32; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
  EXPECT_EQ(std::string(buffer + 32, 32), std::string(32, 'Z'));
  EXPECT_STREQ(LastErrorMessage(), "stale");
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_MakePDF(\"" + out_ + "\", 0, " + Hex(buffer) + ", 32) -> 4 (failure)"));
  EXPECT_EQ(ReadFile(out_ + "/inside.txt"), "x");
  EXPECT_EQ(ZBR_CountImages(), 0);
}

TEST_F(FailedDeleteTest, BufferSizesCutTheSystemText) {
  struct Case {
    const char* label;
    bool withBuffer;
    unsigned size;
  };
  const Case cases[] = {
      {"no buffer", false, 64}, {"size 0", true, 0}, {"size 1", true, 1}, {"size 5", true, 5},
  };
  const std::string system = strerror(EISDIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AddBadImage();
    char buffer[64];
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(ZBR_MakePDF(out_.c_str(), 0, c.withBuffer ? buffer : nullptr, c.size), 4);
    // One byte of the size goes to the terminator: size 5 gives four characters of the system text
    // and a zero, size 1 only the zero. Unlike the message of a failed run, this text is written
    // even at size 1, and the result is 4 with or without a buffer.
    size_t copied = c.size == 0 ? 0 : c.size - 1;
    if (c.withBuffer && c.size > 0) {
      EXPECT_EQ(std::string(buffer, copied), system.substr(0, copied));
      EXPECT_EQ(buffer[copied], '\0');
    }
    size_t touched = c.withBuffer ? c.size : 0;
    EXPECT_EQ(std::string(buffer + touched, sizeof buffer - touched), std::string(sizeof buffer - touched, 'Z'));
    EXPECT_STREQ(LastErrorMessage(), "stale");
  }
}

// Covers both ways out: a run that fails on its images, and a call refused for its empty name
// before any conversion.
TEST_F(MakePdfTest, CountIsZeroAfterEveryMakePdf) {
  AddBadImage();
  AddBadImage();
  EXPECT_EQ(ZBR_CountImages(), 2);
  ZBR_MakePDF(dir_.File("out.pdf").c_str(), 0, nullptr, 0);
  EXPECT_EQ(ZBR_CountImages(), 0);
  AddBadImage();
  ZBR_MakePDF("", 0, nullptr, 0);
  EXPECT_EQ(ZBR_CountImages(), 0);
}

TEST_F(MakePdfTest, ResetEmptiesTheListAndRestoresDefaults) {
  ASSERT_EQ(ZBR_AddImageBookmark(bad_.c_str(), "Chapter"), 0);
  ASSERT_EQ(ZBR_SetDPI(600), 0);
  ZBR_ResolveWildcardFilenames();
  ZBR_Reset();
  EXPECT_EQ(ZBR_CountImages(), 0);
  EXPECT_EQ(ImageList.hasBookmarks, 0);
  // The first path and bookmark text are checked besides the count, so a reset that only sets the
  // count to zero would fail.
  EXPECT_EQ(ImageList.imagePaths[0][0], '\0');
  EXPECT_EQ(ImageList.bookmarkTexts[0][0], '\0');
  EXPECT_EQ(Settings.defaultDpi, 72);
  EXPECT_EQ(Settings.resolveWildcards, 0);
}

TEST_F(MakePdfTest, VersionIs275) { EXPECT_EQ(ZBR_GetDLLVersion(), 275); }

}  // namespace
