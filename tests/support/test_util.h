// Helpers shared by the test suites: scratch folders, running programs,
// reading files back.
#pragma once

#include <string>
#include <vector>

namespace zbrtest {

struct CommandResult {
  int exitCode = -1;       // exit status, or 128 + signal number
  std::string out;         // standard output
  std::string err;         // standard error
  long peakKiB = 0;        // the child's peak resident memory
};

// Runs argv[0] with the given arguments (no shell), capturing both streams.
CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText = "");

// Limits set in the child before it starts the program.
struct ChildLimits {
  long long fileSizeBytes = -1;  // RLIMIT_FSIZE, with SIGXFSZ ignored: a write past it fails with EFBIG
  unsigned alarmSeconds = 0;     // SIGALRM ends a child that hangs (exit code 128 + 14)
  long long addressSpaceBytes = -1;  // RLIMIT_AS: allocations past it fail
};

// Run with the given limits; argv[0] must be a path.
CommandResult RunLimited(const std::vector<std::string>& argv, const ChildLimits& limits);

// Runs a shell command line; only for fixed command lines written by tests.
CommandResult RunShell(const std::string& commandLine);

// A fresh, empty folder below the build's test-tmp folder, removed again
// when the object goes out of scope.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label = "t");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);  // sorted names, no . and ..
std::vector<std::string> SplitLines(const std::string& text);

// The zembra host program and the shared library of this build.
std::string CliPath();
std::string SharedLibPath();
std::string SourceDir();

}  // namespace zbrtest
