// Errors a user reads: every text that ends a run names the image it is
// about and says what happened (the system's words for a full disk or a
// file gone before the save), through the host program and through
// ZBR_MakePDF's buffer; and nothing a run runs out of (memory, threads)
// escapes the library as a crash.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrtest::PathExists;

class ErrorMessageTest : public zbrpdf::JobTest {
 protected:
  void Jpeg(const std::string& path, int width = 40, int height = 30) {
    zbrimg::JpegOptions opt;
    opt.width = width;
    opt.height = height;
    zbrimg::WriteJpeg(path, opt);
  }
  void Png(const std::string& path) {
    zbrimg::PngOptions opt;
    opt.width = 30;
    opt.height = 20;
    zbrimg::WritePng(path, opt);
  }
};

// A grey 24-bit BMP, which becomes a temporary JPEG page.
std::string Bmp24(uint32_t width, uint32_t height) {
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  std::string bmp = "BM";
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(54 + row * height, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(width, 4);
  put(height, 4);
  put(1, 2);
  put(24, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  bmp += std::string(static_cast<size_t>(row) * height, '\x80');
  return bmp;
}

// ---- a failing image among good ones ----------------------------------------------

struct FailingImage {
  const char* label;
  const char* name;
  std::function<void(const std::string&)> write;  // null: the file is gone when the run starts
  const char* start;                              // how the text starts
};

std::string CutJpeg() {
  zbrimg::JpegOptions opt;
  const std::string jpeg = zbrimg::JpegBytes(opt);
  return zbrimg::Truncated(jpeg, zbrimg::JpegFrameOffset(jpeg) + 6);
}

TEST_F(ErrorMessageTest, AFailingImageAmongOthersIsNamedByHostAndBuffer) {
  const FailingImage cases[] = {
      {"a JPEG cut in its frame header", "bad.jpg",
       [](const std::string& p) { zbrtest::WriteFile(p, CutJpeg()); }, "0x1031 (0) INVALID_JPEG_DATA"},
      {"a PNG cut in its header", "bad.png",
       [](const std::string& p) {
         zbrimg::PngOptions opt;
         zbrtest::WriteFile(p, zbrimg::Truncated(zbrimg::PngBytes(opt), 20));
       },
       "0x"},
      {"a BMP of its signature only", "bad.bmp", [](const std::string& p) { zbrtest::WriteFile(p, "BM"); },
       "BMP image load failed"},
      {"a WMF that is none", "bad.wmf", [](const std::string& p) { zbrtest::WriteFile(p, "not a metafile"); },
       "WMF could not be opened"},
      {"an image gone when the run starts", "gone.jpg", nullptr, "Image does not exist"},
  };
  Jpeg(In("first.jpg"));
  Png(In("third.png"));
  for (const FailingImage& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bad = In(c.name);
    if (c.write) {
      c.write(bad);
    } else {
      zbrtest::WriteFile(bad, "listed, then gone");
    }
    const std::string named = " in [" + bad + "]";

    // ZBR_MakePDF's buffer, the last-error text and the log.
    Fresh();
    Add(In("first.jpg"));
    Add(bad);
    Add(In("third.png"));
    if (!c.write) unlink(bad.c_str());
    zbrpdf::RunOutcome run = MakePdf(Out("doc.pdf"));
    EXPECT_EQ(run.result, 3) << run.log;
    EXPECT_EQ(run.error.rfind(c.start, 0), 0u) << run.error;
    EXPECT_TRUE(run.error.ends_with(named)) << run.error;
    EXPECT_EQ(run.error, LastErrorMessage());
    EXPECT_TRUE(HasMessage(run.log, "Error: " + run.error) || HasMessage(run.log, "PDF Error " + run.error))
        << run.log;
    EXPECT_FALSE(PathExists(Out("doc.pdf")));

    // The host program, as a user runs it.
    if (!c.write) continue;  // the host's list refuses a missing file before the run
    zbrtest::CommandResult host = zbrtest::Run(
        {zbrtest::CliPath(), "-c", "ZBR_Log(\"\", 0)", "-o", Out("doc.pdf"), In("first.jpg"), bad, In("third.png")});
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_NE(host.err.find("zembra: " + run.error + "\n"), std::string::npos) << host.err;
  }
}

// ---- an input that changes between its page and the save -----------------------------

// Reads the run's log through a FIFO and acts when a line starts with
// `trigger`. The pipe holds one page, so the run cannot write more than
// that past the trigger before the action is done; the test puts more log
// lines than that between the trigger and the save.
class LogWatcher {
 public:
  LogWatcher(const std::string& fifo, std::string trigger, std::function<void()> action)
      : fifo_(fifo), trigger_(std::move(trigger)), action_(std::move(action)) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    // Opened and sized before the run can write to it: a pipe that already
    // holds more than the new size cannot shrink.
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << strerror(errno);
    if (fd_ >= 0) {
      capacity_ = fcntl(fd_, F_SETPIPE_SZ, 4096);
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    reader_ = std::thread([this] { Read(); });
  }
  ~LogWatcher() {
    if (reader_.joinable()) reader_.join();
    unlink(fifo_.c_str());
  }
  // Waits until the writer closed the log.
  void Finish() { reader_.join(); }
  bool Acted() const { return acted_; }
  long PipeCapacity() const { return capacity_; }

 private:
  void Read() {
    const int fd = fd_;
    if (fd < 0) return;
    std::string pending;
    char buffer[512];
    ssize_t n;
    for (;;) {
      // Until the run opens the log a read would see no writer and end:
      // poll waits for its first line (or its close).
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if ((n = read(fd, buffer, sizeof buffer)) <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        // Lines are "hh:mm:ss text".
        if (!acted_ && pending.compare(9, trigger_.size(), trigger_) == 0) {
          action_();
          acted_ = true;
        }
        pending.erase(0, end + 1);
      }
    }
    close(fd);
  }

  std::string fifo_;
  std::string trigger_;
  std::function<void()> action_;
  bool acted_ = false;
  int fd_ = -1;
  long capacity_ = -1;
  std::thread reader_;
};

TEST_F(ErrorMessageTest, AnInputChangedBeforeTheSaveIsNamedWithWhatHappened) {
  struct Case {
    const char* label;
    const char* name;  // the first image
    std::function<void(const std::string& file, const std::string& tempDir)> change;
    const char* start;  // the run's text up to the file's own name
    const char* end;    // what follows it
    bool namesInput;    // the text ends by naming the input (its file was a temporary one)
  };
  const Case cases[] = {
      {"a PNG deleted", "a.png", [](const std::string& p, const std::string&) { unlink(p.c_str()); },
       "0x1017 (2) FILE_OPEN_ERROR: PNG file cannot be opened: ", " (No such file or directory)", false},
      {"a JPEG deleted", "a.jpg", [](const std::string& p, const std::string&) { unlink(p.c_str()); },
       "0x1017 (2) FILE_OPEN_ERROR: JPEG file cannot be opened: ", " (No such file or directory)", false},
      {"a PNG grown", "a.png",
       [](const std::string& p, const std::string&) { zbrtest::WriteFile(p, zbrtest::ReadFile(p) + "more"); },
       "0x1016 (0) FILE_IO_ERROR: PNG file changed since it was loaded: ", "", false},
      {"a BMP's converted page deleted", "a.bmp",
       [](const std::string&, const std::string& temp) {
         for (const std::string& name : zbrtest::ListDir(temp)) unlink((temp + "/" + name).c_str());
       },
       "0x1017 (2) FILE_OPEN_ERROR: JPEG file cannot be opened: ", " (No such file or directory)", true},
  };
  // Many small pages after the first: far more log than the pipe holds.
  Jpeg(In("filler-with-a-name-long-enough-to-fill-the-log-quickly-page.jpg"), 8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string first = In(c.name);
    if (std::string(c.name).ends_with(".png")) {
      Png(first);
    } else if (std::string(c.name).ends_with(".jpg")) {
      Jpeg(first);
    } else {
      zbrtest::WriteFile(first, Bmp24(4, 4));
    }
    const std::string fifo = Out("log.fifo");
    LogWatcher watcher(fifo, "0002: [", [&] { c.change(first, TempDir()); });
    ASSERT_EQ(ZBR_Log(fifo.c_str(), 64), 0);
    Add(first);
    for (int i = 0; i < 100; ++i) Add(In("filler-with-a-name-long-enough-to-fill-the-log-quickly-page.jpg"));
    char buffer[1024] = {};
    const int result = ZBR_MakePDF(Out("doc.pdf").c_str(), 0, buffer, sizeof buffer);
    ZBR_Log("", 0);  // closes the FIFO
    watcher.Finish();
    ASSERT_TRUE(watcher.Acted());
    EXPECT_GT(watcher.PipeCapacity(), 0);
    EXPECT_LE(watcher.PipeCapacity(), 8192);
    EXPECT_EQ(result, 3);
    const std::string text = buffer;
    EXPECT_EQ(text, LastErrorMessage());
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    EXPECT_NE(text.find(c.end), std::string::npos) << text;
    if (c.namesInput) {
      EXPECT_TRUE(text.ends_with(" in [" + first + "]")) << text;
    } else {
      EXPECT_EQ(text, c.start + first + c.end);
    }
    EXPECT_FALSE(PathExists(Out("doc.pdf")));
    unlink(first.c_str());
  }
}

// ---- a full disk while a PNG page is saved --------------------------------------------

TEST(FullDiskMessage, APngPageSavedOnAFullDiskSaysSo) {
  // Noise does not compress: the page is larger than the save's buffer,
  // so the write fails while the PNG's data is being compressed.
  zbrtest::ScratchDir dir("fullpng");
  zbrimg::PngOptions opt;
  opt.width = 700;
  opt.height = 700;
  opt.colorType = 6;
  zbrimg::WritePng(dir.File("noise.png"), opt);
  const std::string pdf = dir.File("noise.pdf");
  zbrtest::ChildLimits limits;
  limits.fileSizeBytes = 100000;
  limits.alarmSeconds = 120;
  zbrtest::CommandResult run =
      zbrtest::RunLimited({zbrtest::CliPath(), "-c", "ZBR_Log(\"\", 0)", "-o", pdf, dir.File("noise.png")}, limits);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(run.err, "zembra: PDF [" + pdf + "] could not be written: " + strerror(EFBIG) + "\n");
  EXPECT_EQ(run.out.find("ZLIB_ERROR"), std::string::npos) << run.out;
  EXPECT_EQ(zbrtest::ListDir(dir.path()), std::vector<std::string>{"noise.png"});
}

// ---- out of address space -------------------------------------------------------------

TEST(OutOfMemory, RunsUnderSmallAddressSpaceLimitsFailWithATextAndNeverCrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here allows";
#endif
  zbrtest::ScratchDir dir("oom");
  // A photo of noise that is decoded, turned and encoded again: its new
  // JPEG grows in steps of megabytes, each of which may be refused.
  zbrimg::JpegOptions jpeg;
  jpeg.width = 2000;
  jpeg.height = 2000;
  jpeg.quality = 95;
  zbrimg::WriteJpeg(dir.File("photo.jpg"), jpeg);
  zbrimg::PngOptions png;
  png.width = 1;
  png.height = 36;
  zbrimg::WritePng(dir.File("thin.png"), png);
  const std::vector<std::string> argv = {zbrtest::CliPath(), "-c", "ZBR_Log(\"\", 0)", "-c", "ZBR_Rotate(90)", "-o",
                                         dir.File("doc.pdf"), dir.File("photo.jpg"), dir.File("thin.png")};
  auto runWith = [&](long long bytes) {
    zbrtest::ChildLimits limits;
    limits.addressSpaceBytes = bytes;
    limits.alarmSeconds = 120;
    return zbrtest::RunLimited(argv, limits);
  };
  // The least address space in which the program starts at all: below it
  // the loader fails before any of our code runs.
  zbrtest::ChildLimits probe;
  long long low = 1 << 20, high = 1LL << 32;
  while (high - low > (1 << 20)) {
    const long long mid = (low + high) / 2;
    probe.addressSpaceBytes = mid;
    if (zbrtest::RunLimited({zbrtest::CliPath(), "--version"}, probe).exitCode == 0) {
      high = mid;
    } else {
      low = mid;
    }
  }
  int failed = 0, saved = 0;
  for (long long extra = 0; extra <= (40LL << 20); extra += (1LL << 19)) {
    SCOPED_TRACE("limit " + std::to_string((high + extra) >> 20) + " MB");
    unlink(dir.File("doc.pdf").c_str());
    zbrtest::CommandResult run = runWith(high + extra);
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.exitCode << "\n" << run.err << run.out;
    if (run.exitCode == 3) {
      ++failed;
      EXPECT_EQ(run.err.rfind("zembra: ", 0), 0u) << run.err;
      EXPECT_GT(run.err.size(), std::string("zembra: \n").size()) << run.err;
      EXPECT_FALSE(PathExists(dir.File("doc.pdf")));
    } else {
      ++saved;
      EXPECT_TRUE(zbrpdf::QpdfCheck(dir.File("doc.pdf")).clean);
    }
  }
  // The sweep reaches from runs that fail to runs that succeed.
  EXPECT_GT(failed, 0);
  EXPECT_GT(saved, 0);
}

}  // namespace
