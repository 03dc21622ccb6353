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
};

// Runs argv[0] with the given arguments (no shell), capturing both streams.
CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText = "");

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
