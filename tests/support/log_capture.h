// Helpers for the log, trace and run-control suites: a clean library state
// per test, a pinned clock, standard output capture and long test paths.
#pragma once

#include <string>
#include <vector>

namespace zbrlog {

// Every clock reading of the library returns this local time, so log lines
// can be compared whole.
inline constexpr char kFixedTime[] = "2026-03-04 05:06:07";
inline constexpr char kStamp[] = "05:06:07 ";

// One log line as the library writes it with the pinned clock.
inline std::string Stamped(const std::string& message) { return kStamp + message + "\n"; }

// Puts the library back to its load-time state as far as the suites can
// see it: closes a held log file, switches the trace and the echo back,
// runs the full reset and clears what the reset leaves alone. Also pins
// the clock (ZBR_TEST_FIXED_TIME, inherited by child processes).
void ResetLibraryState();

// Names a log file with the given flags, then empties it, so a test reads
// only the lines of its own calls. The console echo is switched off.
void StartLogInto(const std::string& logPath, int flags);

// Captures what the process writes to standard output (the library's echo
// goes through printf) between construction and Finish().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string Finish();

 private:
  int savedFd_ = -1;
  std::string file_;
};

// A path of exactly `length` characters: `dir`, filler folders (created)
// and a last component that ends in `tail` (not created).
std::string PathOfLength(const std::string& dir, size_t length, const std::string& tail);

// One "ZBR_API <result> <name>(<params>);" line of include/zembra.h.
struct Declaration {
  std::string result;  // "int" or "void"
  std::string name;
  std::vector<std::string> params;  // empty for "(void)"
};

// Every declaration of the exported header, in header order; a line that
// starts with ZBR_API but does not have the form above gives an empty name.
std::vector<Declaration> HeaderDeclarations();

}  // namespace zbrlog
