/*
 * Gives tests a known library state, a log file holding just their own lines, and the text the
 * process prints. A test resets first, then names its log, then makes its calls; both steps change
 * the shared Settings, so their effect lasts until something sets them again. Standard output is
 * captured by pointing its descriptor at a temporary file and back. Two more helpers build paths
 * of an exact length and split the exported header into declarations.
 */
#include "support/log_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "core/log.h"
#include "core/settings.h"
#include "support/test_util.h"
#include "zembra.h"

namespace zbrlog {

void ResetLibraryState() {
  setenv("ZBR_TEST_FIXED_TIME", kFixedTime, 1);
  // Silent first, so neither the banner of ZBR_Log nor a trace line of the
  // reset reaches the console.
  Settings.silentRunning = 1;
  ZBR_Log("", 0);  // closes a held file; trace and keep-open off
  ZBR_Reset();
  // What the full reset leaves alone.
  Settings.outputPath[0] = '\0';
  Settings.openInViewer = 0;
  Settings.tempPath[0] = '\0';
  Settings.extractedImagesPath[0] = '\0';
  Settings.metaTextFitBoundingRect = 0;
  Settings.ignoreViewportOrg = 0;
  Settings.silentRunning = 0;
  ClearLastErrorMessage();
}

void StartLogInto(const std::string& logPath, int flags) {
  Settings.silentRunning = 1;
  if (ZBR_Log(logPath.c_str(), flags) != 0) throw std::runtime_error("ZBR_Log refused " + logPath);
  // Emptied after ZBR_Log, so that whatever naming the log wrote into the file is gone before the
  // test's own calls.
  zbrtest::WriteFile(logPath, "");
}

StdoutCapture::StdoutCapture() {
  static int counter = 0;
  file_ = "/tmp/zbr-stdout-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // Text still buffered from before the capture would otherwise be flushed into the capture file.
  fflush(stdout);
  savedFd_ = dup(STDOUT_FILENO);
  int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (savedFd_ < 0 || fd < 0) throw std::runtime_error("cannot capture standard output");
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  // savedFd_ is -1 once the descriptor is restored, so the destructor does nothing after an
  // explicit Finish(), and a second call returns an empty string.
  if (savedFd_ < 0) return "";
  // Must come before dup2, or buffered text of the captured calls would go to the real output.
  fflush(stdout);
  dup2(savedFd_, STDOUT_FILENO);
  close(savedFd_);
  savedFd_ = -1;
  std::string text = zbrtest::ReadFile(file_);
  unlink(file_.c_str());
  return text;
}

std::string PathOfLength(const std::string& dir, size_t length, const std::string& tail) {
  // Also keeps the unsigned subtractions below from wrapping round.
  if (dir.size() + 1 + tail.size() > length) throw std::runtime_error("folder too long for " + std::to_string(length));
  std::string path = dir;
  // Folder names stay well below the 255-byte name limit.
  while (length - path.size() - 1 - tail.size() > 200) {
    path += "/" + std::string(150, 'd');
    mkdir(path.c_str(), 0700);
  }
  // With a 20-character dir, length 500 and tail ".log", the loop adds two folders of 151
  // characters (path 322), fill is 173, and 322 + 1 + 173 + 4 = 500.
  size_t fill = length - path.size() - 1 - tail.size();
  path += "/" + std::string(fill, 'f') + tail;
  return path;
}

std::vector<Declaration> HeaderDeclarations() {
  std::vector<Declaration> found;
  std::istringstream in(zbrtest::ReadFile(zbrtest::SourceDir() + "/include/zembra.h"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ZBR_API ", 0) != 0) continue;
    Declaration d;
    // 8 is the length of "ZBR_API ", so the search starts at the result type.
    size_t resultEnd = line.find(' ', 8);
    size_t open = line.find('(');
    size_t close = line.rfind(");");
    if (resultEnd == std::string::npos || open == std::string::npos || close == std::string::npos ||
        open < resultEnd || close < open) {
      found.push_back(d);
      continue;
    }
    d.result = line.substr(8, resultEnd - 8);
    d.name = line.substr(resultEnd + 1, open - resultEnd - 1);
    std::string params = line.substr(open + 1, close - open - 1);
    if (params != "void") {
      size_t start = 0;
      for (;;) {
        size_t comma = params.find(',', start);
        std::string p = params.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!p.empty() && p.front() == ' ') p.erase(0, 1);
        d.params.push_back(p);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    found.push_back(d);
  }
  return found;
}

}  // namespace zbrlog
