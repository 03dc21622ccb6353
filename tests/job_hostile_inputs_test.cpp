// Inputs and folders set up to hurt a run: FIFOs and devices named as
// images, stamps or counter files must not block the run or read without
// end, and temporary names planted in advance must not stop it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrpdf::RunOutcome;
using zbrtest::ListDir;

class HostileInputTest : public zbrpdf::JobTest {
 protected:
  // A run that blocks or reads without end is ended by the alarm, which
  // fails the test instead of hanging it.
  void SetUp() override {
    JobTest::SetUp();
    alarm(120);
  }
  void TearDown() override {
    alarm(0);
    JobTest::TearDown();
  }

  void Jpeg(const std::string& path) {
    zbrimg::JpegOptions opt;
    opt.width = 24;
    opt.height = 16;
    zbrimg::WriteJpeg(path, opt);
  }

  enum class Special { kFifo, kZeroDevice };

  // A FIFO, or a link to the endless zero device, under the given name.
  static void MakeSpecial(Special kind, const std::string& path) {
    unlink(path.c_str());
    if (kind == Special::kFifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    } else {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
    }
  }
  static const char* Label(Special kind) { return kind == Special::kFifo ? "FIFO" : "link to /dev/zero"; }
};

TEST_F(HostileInputTest, FifosAndDevicesAsImagesGoToTheFailurePolicy) {
  Jpeg(In("good.jpg"));
  enum class Policy { kNone, kSkip, kCopyAndSkip };
  for (Special kind : {Special::kFifo, Special::kZeroDevice}) {
    for (const char* extension : {".bmp", ".jpg", ".png", ".tif", ".gif"}) {
      for (Policy policy : {Policy::kNone, Policy::kSkip, Policy::kCopyAndSkip}) {
        const std::string name = std::string("special") + extension;
        SCOPED_TRACE(std::string(Label(kind)) + " named " + name +
                     (policy == Policy::kNone ? ", no policy" : policy == Policy::kSkip ? ", skipped" : ", copied"));
        Fresh();
        MakeSpecial(kind, In(name));
        if (policy != Policy::kNone) ZBR_LoadImageFailSkip();
        if (policy == Policy::kCopyAndSkip) {
          ASSERT_EQ(ZBR_LoadImageFailCopyTo(Out("failed").c_str()), 0);
        }
        Add(In(name));
        Add(In("good.jpg"));
        unlink(Out("doc.pdf").c_str());
        RunOutcome run = MakePdf(Out("doc.pdf"));
        if (policy == Policy::kNone) {
          EXPECT_EQ(run.result, 3) << run.log;
          EXPECT_NE(run.error, "");
          EXPECT_FALSE(zbrtest::PathExists(Out("doc.pdf")));
        } else {
          ASSERT_EQ(run.result, 0) << run.error << run.log;
          EXPECT_TRUE(HasMessage(run.log, "Skipping over failed image")) << run.log;
          EXPECT_EQ(zbrpdf::PdfInfo(Out("doc.pdf"))["Pages"], "1");
        }
        EXPECT_NE(run.log.find("not a regular file"), std::string::npos) << run.log;
        if (policy == Policy::kCopyAndSkip) {
          EXPECT_TRUE(HasMessage(run.log, "ERROR: Failed image did not copy to [" + Out("failed/" + name) + "], error=" +
                                              std::to_string(ENODEV)))
              << run.log;
          EXPECT_EQ(ListDir(Out("failed")), std::vector<std::string>{});
        }
      }
    }
  }
}

TEST_F(HostileInputTest, FifosAndDevicesAsStampBackgroundOrCounterEndTheRun) {
  Jpeg(In("good.jpg"));
  struct Case {
    const char* label;
    const char* name;
    int (*set)(const char* path);
    const char* error;  // start of the run's error text
  };
  const Case cases[] = {
      {"image stamp", "stamp.jpg", [](const char* p) { return ZBR_ImageStamp(p, 1, 1, 0); }, "0x1017"},
      {"converted image stamp", "stamp.bmp", [](const char* p) { return ZBR_ImageStamp(p, 1, 1, 0); },
       "BMP stamp image load failed"},
      {"background image", "back.png", [](const char* p) { return ZBR_BackgroundImage(p); }, "0x1017"},
      {"Bates counter file", "counter.txt",
       [](const char* p) { return ZBR_BatesFormat("BN-") + ZBR_BatesFile(p); }, "Bates counter file ["},
  };
  for (Special kind : {Special::kFifo, Special::kZeroDevice}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", " + Label(kind));
      Fresh();
      MakeSpecial(kind, In(c.name));
      ASSERT_EQ(c.set(In(c.name).c_str()), 0);
      Add(In("good.jpg"));
      RunOutcome run = MakePdf(Out("doc.pdf"));
      EXPECT_EQ(run.result, 3) << run.log;
      EXPECT_EQ(run.error.rfind(c.error, 0), 0u) << run.error;
      EXPECT_FALSE(zbrtest::PathExists(Out("doc.pdf")));
    }
  }
}

// ---- Temporary names planted in advance -----------------------------------------

TEST_F(HostileInputTest, PlantedTemporaryNamesDoNotStopTheRun) {
  // Each name a scheme built from the process id and the clock would give
  // around now, and the shortest ZBR names, taken by someone else.
  const std::string folder = dir_.File("planted");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::vector<std::string> planted;
  const unsigned pid = static_cast<unsigned>(getpid());
  const time_t now = time(nullptr);
  char name[32];
  for (time_t t = now - 1; t <= now + 2; ++t) {
    const unsigned seed = pid * 2654435761u ^ static_cast<unsigned>(t);
    for (unsigned counter = 0; counter < 2048; ++counter) {
      snprintf(name, sizeof name, "ZBR%X.TMP", (seed + counter * 40503u) & 0xFFFFFFu);
      planted.emplace_back(name);
    }
  }
  for (unsigned number = 0; number <= 0xFFF; ++number) {
    snprintf(name, sizeof name, "ZBR%X.TMP", number);
    planted.emplace_back(name);
  }
  for (const std::string& file : planted) zbrtest::WriteFile(folder + "/" + file, "planted");
  const std::vector<std::string> before = ListDir(folder);

  Jpeg(In("a.jpg"));
  Jpeg(In("b.jpg"));
  ASSERT_EQ(ZBR_TempPath(folder.c_str()), 0);
  // Rotated JPEGs are saved again through temporary files.
  ASSERT_EQ(ZBR_Rotate(90), 0);
  Add(In("a.jpg"));
  Add(In("b.jpg"));
  RunOutcome run = MakePdf(Out("doc.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << run.log;
  EXPECT_EQ(zbrpdf::PdfInfo(Out("doc.pdf"))["Pages"], "2");
  // The planted files are neither touched nor joined by leftovers.
  EXPECT_EQ(ListDir(folder), before);
  for (const std::string& file : {planted.front(), planted.back()})
    EXPECT_EQ(zbrtest::ReadFile(folder + "/" + file), "planted") << file;
}

}  // namespace
