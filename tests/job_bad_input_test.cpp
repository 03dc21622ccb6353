// Inputs that cannot be converted end the run cleanly: a logged error, the
// message in the caller's buffer, no PDF, nothing left in the temporary
// folder, and the next run of the same process works. Awkward but valid
// PNGs (16 bits, interlaced, tRNS at every depth) convert.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrtest::ListDir;
using zbrtest::PathExists;

// Keeps a valid 24 x 16 JPEG and a valid 20 x 12 PNG as byte strings, so a test can cut or damage
// a copy in memory and write it under the name its case needs. The same JPEG lies on disk as
// good.jpg, for the runs that have to work beside or after a failure.
class BadInputTest : public zbrpdf::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    zbrimg::JpegOptions opt;
    opt.width = 24;
    opt.height = 16;
    jpeg_ = zbrimg::JpegBytes(opt);
    zbrimg::PngOptions png;
    png.width = 20;
    png.height = 12;
    png_ = zbrimg::PngBytes(png);
    zbrtest::WriteFile(good_, jpeg_);
  }

  // A run that must work right after a failed one.
  void ExpectNextRunWorks() {
    Add(good_);
    zbrpdf::RunOutcome run = MakePdf(Out("next.pdf"));
    EXPECT_EQ(run.result, 0) << run.error << run.log;
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("next.pdf")).clean);
    // The loop in EachBadInputEndsTheRunCleanly expects an empty output folder after its next bad
    // image, which a leftover next.pdf would spoil.
    unlink(Out("next.pdf").c_str());
  }

  std::string jpeg_;
  std::string png_;
  // Built from dir_ while the fixture is constructed, before SetUp() writes the file. The path
  // lies outside OutDir(), so the checks for an empty output folder do not see it.
  const std::string good_ = dir_.File("good.jpg");
};

struct BadCase {
  const char* label;
  const char* name;
  // The file's bytes; null makes a folder of that name.
  std::function<std::string(const std::string& jpeg, const std::string& png)> bytes;
};

// Takes 14 inputs through log flag 0 and again through 1. A round makes three runs: the bad image
// after a good one with an error buffer (result 3), the bad image alone without a buffer (result
// 1), and a good run that must not be affected by either.
TEST_F(BadInputTest, EachBadInputEndsTheRunCleanly) {
  using Bytes = std::function<std::string(const std::string&, const std::string&)>;
  // The cuts are counted in bytes of the format. The first 20 bytes of a PNG are its 8-byte
  // signature, the 4-byte length and 4-byte type of IHDR, and the 4-byte width, so the height is
  // already gone. A null function in the last two rows asks for a folder.
  const BadCase cases[] = {
      {"zero-size JPEG", "empty.jpg", Bytes([](const std::string&, const std::string&) { return std::string(); })},
      {"zero-size PNG", "empty.png", Bytes([](const std::string&, const std::string&) { return std::string(); })},
      {"JPEG of its start marker only", "soi.jpg",
       Bytes([](const std::string& j, const std::string&) { return zbrimg::Truncated(j, 2); })},
      {"JPEG cut inside its frame header", "frame.jpg", Bytes([](const std::string& j, const std::string&) {
         return zbrimg::Truncated(j, zbrimg::JpegFrameOffset(j) + 6);
       })},
      {"JPEG cut before its scan", "scan.jpg", Bytes([](const std::string& j, const std::string&) {
         // With its marker, a JPEG scan header takes 14 bytes for three components and 10 for one,
         // so going back 20 bytes from the scan data drops that header too.
         return zbrimg::Truncated(j, zbrimg::JpegScanDataOffset(j) - 20);
       })},
      {"PNG cut inside its header", "head.png",
       Bytes([](const std::string&, const std::string& p) { return zbrimg::Truncated(p, 20); })},
      {"PNG cut in half", "half.png",
       Bytes([](const std::string&, const std::string& p) { return zbrimg::Truncated(p, p.size() / 2); })},
      {"PNG bytes named .jpg", "png.jpg", Bytes([](const std::string&, const std::string& p) { return p; })},
      {"JPEG bytes named .png", "jpeg.png", Bytes([](const std::string& j, const std::string&) { return j; })},
      {"text named .jpg", "text.jpg",
       Bytes([](const std::string&, const std::string&) { return std::string("just some text\n"); })},
      {"PNG with a broken IDAT CRC", "crc-idat.png",
       Bytes([](const std::string&, const std::string& p) { return zbrimg::WithBrokenChunkCrc(p, "IDAT"); })},
      {"PNG with a broken IHDR CRC", "crc-ihdr.png",
       Bytes([](const std::string&, const std::string& p) { return zbrimg::WithBrokenChunkCrc(p, "IHDR"); })},
      {"folder named like a JPEG", "folder.jpg", nullptr},
      {"folder named like a PNG", "folder.png", nullptr},
  };
  for (int logFlags : {0, 1}) {
    for (const BadCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (logFlags ? ", log flag 1" : ""));
      Fresh(logFlags);
      // The flag in front keeps the two passes apart, as in 0-folder.jpg and 1-folder.jpg. Inputs
      // stay on disk between rounds, and the mkdir below would fail on a folder that already
      // exists.
      const std::string bad = In(std::to_string(logFlags) + "-" + c.name);
      if (c.bytes) {
        zbrtest::WriteFile(bad, c.bytes(jpeg_, png_));
      } else {
        ASSERT_EQ(mkdir(bad.c_str(), 0700), 0);
      }
      // A good image first: the failure still ends the whole PDF.
      Add(good_);
      Add(bad);
      zbrpdf::RunOutcome run = MakePdf(Out("bad.pdf"));
      EXPECT_EQ(run.result, 3) << run.log;
      ASSERT_NE(run.error, "") << run.log;
      EXPECT_EQ(run.error, LastErrorMessage());
      EXPECT_TRUE(HasMessage(run.log, "Error: " + run.error) || HasMessage(run.log, "PDF Error " + run.error))
          << run.error << "\n"
          << run.log;
      EXPECT_FALSE(PathExists(Out("bad.pdf")));
      // Also catches a partly written file under another name.
      EXPECT_TRUE(ListDir(OutDir()).empty());

      // Without a buffer the same failure is result 1.
      Fresh(logFlags);
      Add(bad);
      zbrpdf::RunOutcome unbuffered = MakePdfWithoutBuffer(Out("bad.pdf"));
      EXPECT_EQ(unbuffered.result, 1);
      EXPECT_FALSE(PathExists(Out("bad.pdf")));

      Fresh(logFlags);
      ExpectNextRunWorks();
    }
  }
}

TEST_F(BadInputTest, DamagedPngsAmongOthersFailAsTheyDoAlone) {
  // The PNG files of a document are checked ahead on worker threads; what
  // the log and the PDF show is what checking each one on its own shows.
  const std::string bad[] = {zbrimg::Truncated(png_, png_.size() / 2), zbrimg::WithBrokenChunkCrc(png_, "IDAT"),
                             zbrimg::Truncated(png_, 20), std::string()};
  // alone gathers the error lines of the four single runs in order; inputs becomes good0, bad0,
  // good1, bad1 and so on, eight files for the shared run.
  std::vector<std::string> alone, inputs;
  for (size_t i = 0; i < std::size(bad); ++i) {
    const std::string good = In("good" + std::to_string(i) + ".png"), damaged = In("bad" + std::to_string(i) + ".png");
    zbrtest::WriteFile(good, png_);
    zbrtest::WriteFile(damaged, bad[i]);
    inputs.insert(inputs.end(), {good, damaged});
    Fresh();
    // With skipping on, a run whose one image is damaged still ends with result 0, and the damage
    // is read from the ERROR lines of the log.
    ZBR_LoadImageFailureSkip();
    Add(damaged);
    zbrpdf::RunOutcome run = MakePdf(Out("alone.pdf"));
    EXPECT_EQ(run.result, 0) << run.log;
    for (const std::string& m : zbrpdf::LogMessages(run.log))
      if (m.rfind("ERROR: ", 0) == 0) alone.push_back(m);
  }
  // Two empty lists would compare equal further down, so at least as many error lines as damaged
  // files are required first.
  ASSERT_GE(alone.size(), std::size(bad));
  Fresh();
  ZBR_LoadImageFailureSkip();
  for (const std::string& input : inputs) Add(input);
  zbrpdf::RunOutcome run = MakePdf(Out("all.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << run.log;
  std::vector<std::string> together;
  for (const std::string& m : zbrpdf::LogMessages(run.log))
    if (m.rfind("ERROR: ", 0) == 0) together.push_back(m);
  // Compares order as well as text: the lines must follow the order of the inputs, whichever
  // worker finishes first.
  EXPECT_EQ(together, alone) << run.log;
  EXPECT_EQ(zbrpdf::PageSizes(Out("all.pdf")).size(), std::size(bad));
}

TEST_F(BadInputTest, MissingImageEndsTheRun) {
  zbrtest::WriteFile(In("gone.jpg"), jpeg_);
  Add(In("gone.jpg"));
  // The file is there when it is added and gone before the run starts, so the run itself has to
  // find out.
  unlink(In("gone.jpg").c_str());
  zbrpdf::RunOutcome run = MakePdf(Out("gone.pdf"));
  EXPECT_EQ(run.result, 3);
  // The text names the image.
  EXPECT_EQ(run.error, "Image does not exist in [" + In("gone.jpg") + "]");
  EXPECT_TRUE(HasMessage(run.log, "Error: " + run.error)) << run.log;
  EXPECT_FALSE(PathExists(Out("gone.pdf")));
  Fresh();
  ExpectNextRunWorks();
}

TEST_F(BadInputTest, MetafilesThatAreNoMetafilesEndTheRun) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {{"drawing.wmf", "WMF could not be opened"}, {"drawing.emf", "GetEMFBounds failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    zbrtest::WriteFile(In(c.name), "not really a metafile");
    Add(In(c.name));
    zbrpdf::RunOutcome run = MakePdf(Out("meta.pdf"));
    EXPECT_EQ(run.result, 3);
    // The parentheses make the right side a std::string first; adding a char pointer and a literal
    // would not compile.
    EXPECT_EQ(run.error, c.message + (" in [" + In(c.name) + "]"));
    EXPECT_TRUE(HasMessage(run.log, "Error: " + run.error)) << run.log;
    EXPECT_FALSE(PathExists(Out("meta.pdf")));
  }
}

TEST_F(BadInputTest, JpegCutAfterItsHeaderIsEmbeddedAsItIs) {
  // Without log details or resolution the JPEG is never decoded: its header
  // is read and its bytes are copied, so half a JPEG makes a page.
  zbrimg::JpegOptions opt;
  opt.width = 160;
  opt.height = 120;
  opt.quality = 95;
  std::string whole = zbrimg::JpegBytes(opt);
  // Half of the file must reach past the headers, or this would test a cut header instead. The
  // larger picture and quality 95 give enough scan data for that.
  ASSERT_LT(zbrimg::JpegScanDataOffset(whole), whole.size() / 2);
  std::string half = zbrimg::Truncated(whole, whole.size() / 2);
  zbrtest::WriteFile(In("half.jpg"), half);
  Add(In("half.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("half.pdf"));
  ASSERT_EQ(run.result, 0) << run.error;
  zbrpdf::PdfJson doc = zbrpdf::InspectPdf(Out("half.pdf"));
  int object = zbrpdf::PdfJson::ObjectNumber(doc.root["pages"][0]["images"][0]["object"]);
  ASSERT_GT(object, 0);
  // The stream must equal the cut file byte for byte. EXPECT_TRUE around the comparison keeps a
  // mismatch from printing binary data.
  EXPECT_TRUE(zbrpdf::RawStreamData(Out("half.pdf"), object) == half);
  EXPECT_EQ(zbrpdf::PageSizes(Out("half.pdf")).at(0).width, 160);
}

TEST_F(BadInputTest, AwkwardPngsConvert) {
  struct Case {
    const char* label;
    int colorType;
    int depth;
    bool interlace;
    bool trns;
  };
  const Case cases[] = {
      {"16-bit grey", 0, 16, false, false},
      {"16-bit RGB", 2, 16, false, false},
      {"16-bit grey with alpha", 4, 16, false, false},
      {"16-bit RGBA", 6, 16, false, false},
      {"interlaced 1-bit grey", 0, 1, true, false},
      {"interlaced RGB", 2, 8, true, false},
      {"interlaced 4-bit palette", 3, 4, true, false},
      {"interlaced RGBA", 6, 8, true, false},
      {"interlaced 16-bit RGB with tRNS", 2, 16, true, true},
      {"tRNS on 1-bit grey", 0, 1, false, true},
      {"tRNS on 2-bit grey", 0, 2, false, true},
      {"tRNS on 4-bit grey", 0, 4, false, true},
      {"tRNS on 8-bit grey", 0, 8, false, true},
      {"tRNS on 16-bit grey", 0, 16, false, true},
      {"tRNS on RGB", 2, 8, false, true},
      {"tRNS on 16-bit RGB", 2, 16, false, true},
      {"tRNS on a 1-bit palette", 3, 1, false, true},
      {"tRNS on a 2-bit palette", 3, 2, false, true},
      {"tRNS on a 4-bit palette", 3, 4, false, true},
      {"tRNS on an 8-bit palette", 3, 8, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    zbrimg::PngOptions opt;
    // 19 is no multiple of 8, so rows at low depths end inside a byte: at 1 bit a row takes 3
    // bytes with 5 bits unused, at 4 bits 10 bytes with 4 unused.
    opt.width = 19;
    opt.height = 13;
    opt.colorType = c.colorType;
    opt.bitDepth = c.depth;
    opt.interlace = c.interlace;
    opt.trns = c.trns;
    opt.seed = static_cast<unsigned>(++n);
    zbrimg::Pic shows;
    const std::string input = In(std::to_string(n) + ".png");
    zbrimg::WritePng(input, opt, &shows);
    Add(input);
    zbrpdf::RunOutcome run = MakePdf(Out("awkward.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << run.log;
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("awkward.pdf")).clean);
    std::vector<zbrpdf::ImageRow> images = zbrpdf::ListImages(Out("awkward.pdf"));
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images[0].width, 19);
    EXPECT_EQ(images[0].height, 13);
    // shows holds the picture the page is compared with. The limit below is 1 for colour types 0
    // and 2, where tRNS makes one colour fully transparent and nothing is blended, and 3 for types
    // 3, 4 and 6, which can carry partial transparency.
    zbrpdf::PixelComparison pixels = zbrpdf::ComparePagePixels(Out("awkward.pdf"), 1, shows);
    ASSERT_TRUE(pixels.sized);
    // Partly transparent pixels are blended by the renderer.
    EXPECT_LE(pixels.worst, (c.colorType >= 3) ? 3 : 1) << "worst pixel " << pixels.x << "," << pixels.y;
  }
}

}  // namespace
