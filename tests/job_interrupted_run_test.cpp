// A run ended by SIGINT or SIGTERM in the middle of its save leaves nothing
// behind: no part of the new PDF beside the target, no temporary file. On a
// file system without unnamed files the new PDF and its text files are
// written under temporary names and land in place all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/image_fixtures.h"
#include "support/test_util.h"

extern char** environ;

namespace {

using zbrtest::ListDir;
using zbrtest::ReadFile;

// A 24-bit BMP, which the run converts into a temporary file.
std::string SmallBmp(int width, int height) {
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(height);
  std::string bmp = "BM";
  auto put32 = [&bmp](uint32_t v) {
    for (int k = 0; k < 4; ++k) bmp += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  auto put16 = [&bmp](uint16_t v) {
    bmp += static_cast<char>(v & 0xFF);
    bmp += static_cast<char>(v >> 8);
  };
  put32(54 + dataBytes);
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<uint32_t>(width));
  put32(static_cast<uint32_t>(height));
  put16(1);
  put16(24);
  put32(0);
  put32(dataBytes);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (uint32_t i = 0; i < dataBytes; ++i) bmp += static_cast<char>(i * 7 % 251);
  return bmp;
}

// The environment of this process, with the preloaded library when asked.
std::vector<std::string> ChildEnvironment(bool withoutUnnamedFiles) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("LD_PRELOAD=", 0) == 0) continue;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = entry + ":";
      continue;
    }
    env.push_back(entry);
  }
  if (withoutUnnamedFiles) {
    env.push_back(std::string("LD_PRELOAD=") + ZBR_NO_UNNAMED_FILES_LIB);
    // The preloaded library comes before the sanitizer's runtime.
    asan += "verify_asan_link_order=0";
  }
  env.push_back(asan);
  return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& envStrings) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(InterruptedRun, NothingIsLeftWhenASignalEndsTheSave) {
  zbrtest::ScratchDir dir("signal");
  for (const char* folder : {"out", "tmp"}) ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0700), 0);
  // The BMP becomes a temporary file; the interlaced PNG is encoded again
  // while the PDF is written, which keeps the save busy for a while.
  zbrtest::WriteFile(dir.File("small.bmp"), SmallBmp(64, 48));
  zbrimg::PngOptions png;
  png.width = 2400;
  png.height = 2400;
  png.interlace = true;
  zbrimg::WritePng(dir.File("big.png"), png);
  const std::string log = dir.File("run.log");

  struct Case {
    int signal;
    bool withoutUnnamedFiles;  // the PDF is written under a temporary name
  };
  for (const Case& c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGINT, true}}) {
    const int signal = c.signal;
    SCOPED_TRACE(std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                 (c.withoutUnnamedFiles ? " without unnamed files" : ""));
    const std::string old = "%PDF-1.4 the PDF of an earlier run\n";
    zbrtest::WriteFile(dir.File("out/doc.pdf"), old);
    unlink(log.c_str());
    pid_t pid = Spawn({zbrtest::CliPath(), "-c", "ZBR_Log(\"" + log + "\", 0)", "-c",
                       "ZBR_TempPath(\"" + dir.File("tmp") + "\")", "-o", dir.File("out/doc.pdf"),
                       dir.File("small.bmp"), dir.File("big.png")},
                      ChildEnvironment(c.withoutUnnamedFiles));
    ASSERT_GT(pid, 0);
    // Signalled as soon as the save has begun.
    bool saving = false;
    for (int wait = 0; wait < 60000 && !saving; ++wait) {
      saving = ReadFile(log).find("Saving PDF") != std::string::npos;
      if (!saving) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(saving) << ReadFile(log);
    EXPECT_FALSE(ListDir(dir.File("tmp")).empty()) << "the run has temporary files to remove";
    if (c.withoutUnnamedFiles) {
      // The new PDF grows under its temporary name beside the old one.
      bool named = false;
      for (int wait = 0; wait < 60000 && !named; ++wait) {
        named = ListDir(dir.File("out")).size() == 2;
        if (!named) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      EXPECT_TRUE(named);
    }
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended before the signal came: " << ReadFile(log);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadFile(log).find("Save complete"), std::string::npos);
    // The old PDF stands as it was, alone.
    EXPECT_EQ(ListDir(dir.File("out")), std::vector<std::string>{"doc.pdf"});
    EXPECT_TRUE(ReadFile(dir.File("out/doc.pdf")) == old) << "the old PDF was replaced";
    EXPECT_EQ(ListDir(dir.File("tmp")), std::vector<std::string>{});
  }
  // Left alone, the same run saves its PDF, also under a temporary name.
  for (bool withoutUnnamedFiles : {false, true}) {
    SCOPED_TRACE(withoutUnnamedFiles ? "without unnamed files" : "with unnamed files");
    unlink(dir.File("out/doc.pdf").c_str());
    pid_t pid = Spawn({zbrtest::CliPath(), "-c", "ZBR_TempPath(\"" + dir.File("tmp") + "\")", "-o",
                       dir.File("out/doc.pdf"), dir.File("small.bmp"), dir.File("big.png")},
                      ChildEnvironment(withoutUnnamedFiles));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(ReadFile(dir.File("out/doc.pdf")).size(), 1000000u);
    EXPECT_EQ(ListDir(dir.File("out")), std::vector<std::string>{"doc.pdf"});
    EXPECT_EQ(ListDir(dir.File("tmp")), std::vector<std::string>{});
  }
}

TEST(NoUnnamedFiles, PdfAndTextFilesLandInPlace) {
  zbrtest::ScratchDir dir("named");
  for (const char* folder : {"in", "out", "tmp"}) ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0700), 0);
  zbrimg::JpegOptions jpeg;
  zbrimg::WriteJpeg(dir.File("in/page.jpg"), jpeg);
  zbrtest::WriteFile(dir.File("in/page.txt"), "page text");
  struct Case {
    const char* label;
    const char* option;  // of ZBR_SaveTIFFOCRText
    const char* textFile;
    const char* text;
  };
  const Case cases[] = {
      {"one text file per PDF", "--", "doc.txt", "page text"},
      {"one text file per page", "FilePerPage", "doc-1.txt", "old\r\n\r\npage text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& name : ListDir(dir.File("out"))) unlink(dir.File("out/" + name).c_str());
    zbrtest::WriteFile(dir.File("out/doc.pdf"), "%PDF-1.4 old\n");
    ASSERT_EQ(chmod(dir.File("out/doc.pdf").c_str(), 0600), 0);
    zbrtest::WriteFile(dir.File(std::string("out/") + c.textFile), "old");
    pid_t pid = Spawn({zbrtest::CliPath(), "-c", "ZBR_TempPath(\"" + dir.File("tmp") + "\")", "-c",
                       std::string("ZBR_SaveTIFFOCRText(\"") + c.option + "\")", "-o", dir.File("out/doc.pdf"),
                       dir.File("in/page.jpg")},
                      ChildEnvironment(true));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> expected = {c.textFile, "doc.pdf"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(dir.File("out")), expected);
    EXPECT_EQ(ReadFile(dir.File(std::string("out/") + c.textFile)), c.text);
    EXPECT_EQ(ReadFile(dir.File("out/doc.pdf")).rfind("%PDF-1.", 0), 0u);
    EXPECT_GT(ReadFile(dir.File("out/doc.pdf")).size(), 500u);
    struct stat st;
    ASSERT_EQ(stat(dir.File("out/doc.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ListDir(dir.File("tmp")), std::vector<std::string>{});
  }
}

}  // namespace
