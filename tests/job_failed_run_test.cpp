// What a run that fails leaves behind: a save that runs out of room fails
// with the system's text and leaves no file, an existing output stays as it
// was until a new PDF is saved over it, and nothing the run made is leaked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrtest::ListDir;
using zbrtest::PathExists;
using zbrtest::ReadFile;
using zbrtest::WriteFile;

// A JPEG made large by comment segments, which the PDF carries with it.
std::string LargeJpeg(size_t atLeast) {
  zbrimg::JpegOptions opt;
  opt.width = 64;
  opt.height = 48;
  std::string jpeg = zbrimg::JpegBytes(opt);
  std::string comments;
  while (comments.size() < atLeast) {
    const size_t length = 60000;  // of one segment, its two length bytes included
    comments += "\xFF\xFE";
    comments += static_cast<char>(length >> 8);
    comments += static_cast<char>(length & 0xFF);
    comments += std::string(length - 2, 'c');
  }
  return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

// ---- A full disk during the save ----------------------------------------------

TEST(FullDiskSave, EverySaveModeFailsWithTheSystemTextAndLeavesNoFile) {
  zbrtest::ScratchDir dir("fulldisk");
  const std::string input = dir.File("big.jpg");
  WriteFile(input, LargeJpeg(400000));
  mkdir(dir.File("out").c_str(), 0700);
  mkdir(dir.File("backup").c_str(), 0700);
  mkdir(dir.File("tmp").c_str(), 0700);
  const std::string pdf = dir.File("out/big.pdf");
  const std::string backup = dir.File("backup/save.pdf");
  struct Case {
    const char* label;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"written beside the target", {}},
      {"never overwriting", {"ZBR_PreventPDFOverwrite()"}},
      {"through the backup file", {"ZBR_SaveFailureBackupPDF(\"" + backup + "\")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* folder : {"out", "backup", "tmp"})
      for (const std::string& name : ListDir(dir.File(folder))) unlink(dir.File(folder + ("/" + name)).c_str());
    std::vector<std::string> argv = {zbrtest::CliPath(), "-c", "ZBR_Log(\"\", 0)", "-c",
                                     "ZBR_TempPath(\"" + dir.File("tmp") + "\")"};
    for (const std::string& call : c.calls) {
      argv.push_back("-c");
      argv.push_back(call);
    }
    argv.insert(argv.end(), {"-o", pdf, input});
    zbrtest::ChildLimits limits;
    limits.fileSizeBytes = 100000;  // a quarter of the PDF
    limits.alarmSeconds = 120;
    zbrtest::CommandResult run = zbrtest::RunLimited(argv, limits);
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    // The text names the file the save wrote into.
    const std::string written = c.calls.empty() || c.calls[0].find("Backup") == std::string::npos ? pdf : backup;
    EXPECT_NE(run.err.find("PDF [" + written + "] could not be written: " + std::string(strerror(EFBIG))),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Saving PDF (1 pages) to [" + pdf + "]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Save complete"), std::string::npos) << run.out;
    EXPECT_EQ(ListDir(dir.File("out")), std::vector<std::string>{});
    EXPECT_EQ(ListDir(dir.File("backup")), std::vector<std::string>{});
    EXPECT_EQ(ListDir(dir.File("tmp")), std::vector<std::string>{});
  }
  // The same run without the limit saves the PDF, so the limit was the cause.
  zbrtest::CommandResult run = zbrtest::Run({zbrtest::CliPath(), "-o", pdf, input});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(ReadFile(pdf).size(), 400000u);
}

// ---- An existing output -------------------------------------------------------

class ExistingOutputTest : public zbrpdf::JobTest {
 protected:
  void Jpeg(const std::string& path) {
    zbrimg::JpegOptions opt;
    opt.width = 24;
    opt.height = 16;
    zbrimg::WriteJpeg(path, opt);
  }
  static constexpr char kOld[] = "%PDF-1.4\n% the PDF of an earlier run\n";
};

TEST_F(ExistingOutputTest, AFailedRunKeepsTheOldPdfAndAGoodRunReplacesIt) {
  Jpeg(In("a.jpg"));
  struct Case {
    const char* label;
    bool skip;             // failed images are skipped
    bool good;             // a readable image follows the missing one
    int result;
    bool replaced;
  };
  const Case cases[] = {
      {"the run fails", false, false, 3, false},
      {"no page is made", true, false, 0, false},
      {"the run saves a PDF", true, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string pdf = Out("doc.pdf");
    WriteFile(pdf, kOld);
    if (c.skip) ZBR_LoadImageFailSkip();
    WriteFile(In("missing.jpg"), "");
    Add(In("missing.jpg"));
    unlink(In("missing.jpg").c_str());
    if (c.good) Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(pdf);
    EXPECT_EQ(run.result, c.result) << run.error << run.log;
    if (c.replaced) {
      EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean) << ReadFile(pdf);
      EXPECT_EQ(zbrpdf::PdfInfo(pdf)["Pages"], "1");
    } else {
      EXPECT_EQ(ReadFile(pdf), kOld);
    }
    EXPECT_EQ(ListDir(OutDir()), std::vector<std::string>{"doc.pdf"});
  }
}

// Sets or clears a file's immutable flag; false where the file system or
// the user's rights do not allow it.
bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// Keeps a folder from taking new names while it lives: read-only for a
// user, the immutable flag for root, who may write anywhere.
class LockedFolder {
 public:
  explicit LockedFolder(const std::string& path) : path_(path), byFlag_(geteuid() == 0) {
    locked_ = byFlag_ ? SetImmutable(path_, true) : chmod(path_.c_str(), 0500) == 0;
  }
  ~LockedFolder() { Unlock(); }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  bool locked() const { return locked_; }
  // The error a rename into the folder meets.
  int error() const { return byFlag_ ? EPERM : EACCES; }
  void Unlock() {
    if (!locked_) return;
    if (byFlag_) {
      SetImmutable(path_, false);
    } else {
      chmod(path_.c_str(), 0700);
    }
    locked_ = false;
  }

 private:
  std::string path_;
  bool byFlag_;
  bool locked_ = false;
};

TEST_F(ExistingOutputTest, AnOutputThatCannotBeReplacedGivesFourWithTheSystemText) {
  Jpeg(In("a.jpg"));
  // A folder in the output's place.
  ASSERT_EQ(mkdir(Out("folder.pdf").c_str(), 0700), 0);
  // A PDF in a folder that takes no new names.
  const std::string locked = Out("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  WriteFile(locked + "/doc.pdf", kOld);
  LockedFolder lock(locked);
  if (!lock.locked()) GTEST_SKIP() << "the folder cannot be locked here";
  struct Case {
    const char* label;
    std::string output;
    int error;
  };
  const Case cases[] = {
      {"a folder", Out("folder.pdf"), EISDIR},
      {"its folder is locked", locked + "/doc.pdf", lock.error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    Add(In("a.jpg"));
    zbrpdf::RunOutcome run = MakePdf(c.output);
    EXPECT_EQ(run.result, 4);
    EXPECT_EQ(run.error, std::string(strerror(c.error)) + "\n");
    EXPECT_EQ(run.log, "");
  }
  EXPECT_EQ(ReadFile(locked + "/doc.pdf"), kOld);
  // Free again: the next run replaces it.
  lock.Unlock();
  Fresh();
  Add(In("a.jpg"));
  zbrpdf::RunOutcome run = MakePdf(locked + "/doc.pdf");
  EXPECT_EQ(run.result, 0) << run.error;
  EXPECT_TRUE(zbrpdf::QpdfCheck(locked + "/doc.pdf").clean);
}

// ---- Nothing of a failed run is leaked -----------------------------------------

class FailedRunTest : public zbrpdf::JobTest {};

TEST_F(FailedRunTest, ARunThatFailsAfterARawBilevelPageFreesEverything) {
  // A 1-bit PNG that is rotated goes in through the raw 1-bit file; under
  // the leak checker a parameter dictionary left unfreed fails this test.
  zbrimg::PngOptions opt;
  opt.width = 37;
  opt.height = 21;
  opt.colorType = 0;
  opt.bitDepth = 1;
  zbrimg::WritePng(In("bw.png"), opt);
  WriteFile(In("missing.jpg"), "");
  ASSERT_EQ(ZBR_Rotate(90), 0);
  Add(In("bw.png"));
  Add(In("missing.jpg"));
  unlink(In("missing.jpg").c_str());
  zbrpdf::RunOutcome run = MakePdf(Out("doc.pdf"));
  EXPECT_EQ(run.result, 3);
  EXPECT_EQ(run.error, "Image does not exist in [" + In("missing.jpg") + "]");
  EXPECT_FALSE(PathExists(Out("doc.pdf")));
  // The same page in a run that succeeds is a CCITT image.
  Fresh();
  ASSERT_EQ(ZBR_Rotate(90), 0);
  Add(In("bw.png"));
  run = MakePdf(Out("doc.pdf"));
  ASSERT_EQ(run.result, 0) << run.error;
  EXPECT_TRUE(zbrpdf::QpdfCheck(Out("doc.pdf")).clean);
  EXPECT_NE(zbrtest::Run({"pdfimages", "-list", Out("doc.pdf")}).out.find("ccitt"), std::string::npos);
}

}  // namespace
