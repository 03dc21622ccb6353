// The time-stamped log, its file and console echo, the call trace of the
// exports and the last-error text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "platform/sysinfo.h"
#include "support/log_capture.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrlog::Stamped;
using zbrtest::ReadFile;
using zbrtest::SplitLines;

// Settings is shared by the whole library, so its state is reset on both sides of each test.
// Without that, flags, path or silence set by one test would change what the next one logs.
// TearDown runs before dir_ is destroyed, so the library is reset while the scratch directory
// still exists.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { zbrlog::ResetLibraryState(); }
  void TearDown() override { zbrlog::ResetLibraryState(); }

  zbrtest::ScratchDir dir_{"log"};
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string log_ = dir_.File("run.log");
};

// Empty text counts as no number, so a label with its value missing fails the check.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "<start><decimal number>"
bool EndsInNumber(const std::string& line, const std::string& start) {
  // Searching backwards from position 0 can match only at index 0, which makes this a "starts
  // with" test; the same idiom is used further down.
  if (line.rfind(start, 0) != 0) return false;
  std::string number = line.substr(start.size());
  // One minus sign is dropped, since the value may be printed as a signed number. "-12" passes,
  // while "-" alone becomes empty and "--5" keeps a sign, so both fail.
  if (!number.empty() && number[0] == '-') number.erase(0, 1);
  return IsDigits(number);
}

// The nine system lines after the banner: labels fixed, values from the
// host's locale.
void ExpectBannerAndSystemLines(const std::vector<std::string>& lines) {
  // At least ten rather than exactly ten, because callers with tracing on have trace lines after
  // these. A failed ASSERT leaves only this helper, not the calling test, but it does keep
  // lines[0] to lines[9] from being read out of range.
  ASSERT_GE(lines.size(), 10u);
  // The expected stamps and date are literal text, so these tests hold only while the library's
  // clock reads 05:06:07 on this date.
  EXPECT_EQ(lines[0], "05:06:07 Zembra Dynamic Link Library v2.75");
  EXPECT_EQ(lines[1], "05:06:07 Windows 7");
  EXPECT_EQ(lines[2], "05:06:07 Date: 2026-3-4");  // no leading zeros
  EXPECT_TRUE(EndsInNumber(lines[3], "05:06:07 System Default Locale ID: ")) << lines[3];
  EXPECT_TRUE(EndsInNumber(lines[4], "05:06:07 User Default Locale ID: ")) << lines[4];
  const char* const labels[] = {"Country Name: ", "Country Code: ", "Language Name: ", "Language Code: ",
                                "Codepage: "};
  // The five labels belong to lines[5] to lines[9], the last of the ten guaranteed above. Just the
  // stamp and label are compared, as the rest differs between hosts.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(lines[5 + i].rfind(std::string("05:06:07 ") + labels[i], 0), 0u) << lines[5 + i];
  }
}

TEST_F(LogTest, LogWritesBannerAndSystemLinesToFileAndConsole) {
  zbrlog::StdoutCapture capture;
  // Flags 0 leave tracing off, so the call adds no line about itself: one banner line plus nine
  // system lines make the ten expected below. The console must get the same text as the file, byte
  // for byte.
  int result = ZBR_Log(log_.c_str(), 0);
  std::string echoed = capture.Finish();

  EXPECT_EQ(result, 0);
  std::string written = ReadFile(log_);
  EXPECT_EQ(written.find('\r'), std::string::npos) << "line ends are a bare line feed";
  std::vector<std::string> lines = SplitLines(written);
  EXPECT_EQ(lines.size(), 10u) << written;
  ExpectBannerAndSystemLines(lines);
  EXPECT_EQ(echoed, written);
}

TEST_F(LogTest, TraceFlagEndsLogCallWithItsOwnTraceLine) {
  // Called before tracing is switched on, so it leaves no line of its own in the file; it just
  // keeps the echo off the test's console.
  ZBR_SilentRunning();
  // 36 is 32 + 4: 32 turns tracing on, and 4 is a value that changes none of the six settings
  // checked in the flag table below. The new flag already applies to this same call, so its trace
  // line follows the ten system lines at index 10.
  ASSERT_EQ(ZBR_Log(log_.c_str(), 36), 0);
  std::vector<std::string> lines = SplitLines(ReadFile(log_));
  ASSERT_EQ(lines.size(), 11u);
  ExpectBannerAndSystemLines(lines);
  EXPECT_EQ(lines[10], "05:06:07 ZBR_Log(\"" + log_ + "\", 36) -> 0 (success)");
}

TEST_F(LogTest, LogWithEmptyPathTracesOnConsoleOnly) {
  zbrlog::StdoutCapture capture;
  // An empty path is accepted and means no file, unlike NULL or an overlong path, which return 1.
  // Ten system lines and two trace lines give the twelve expected.
  int result = ZBR_Log("", 32);
  ZBR_SetDPI(300);
  std::vector<std::string> lines = SplitLines(capture.Finish());

  EXPECT_EQ(result, 0);
  ASSERT_EQ(lines.size(), 12u);
  ExpectBannerAndSystemLines(lines);
  EXPECT_EQ(lines[10], "05:06:07 ZBR_Log(\"\", 32) -> 0 (success)");
  EXPECT_EQ(lines[11], "05:06:07 ZBR_SetDPI(300) -> 0 (success)");
}

TEST_F(LogTest, OverlongOrMissingLogPathIsRefusedAndChangesNothing) {
  // The expected texts in this and later tests contain no banner, so they rely on StartLogInto
  // leaving an empty file with the given flags in force. 32 is the trace flag and 64 keeps the
  // file open.
  zbrlog::StartLogInto(log_, 32 | 64);
  // The echo has to be on here, otherwise the empty capture below would prove nothing. With
  // tracing on too, it shows that a refused call does not even trace itself.
  Settings.silentRunning = 0;
  // One character over the limit; the next test shows that 260 is still accepted. The string must
  // outlive the loop, because refused[] holds a pointer into it.
  std::string overlong = zbrlog::PathOfLength(dir_.path(), 261, ".log");
  const char* const refused[] = {overlong.c_str(), nullptr};
  for (const char* path : refused) {
    SCOPED_TRACE(path ? "261 characters" : "NULL");
    std::string before = ReadFile(log_);
    zbrlog::StdoutCapture capture;
    int result = ZBR_Log(path, 0);
    std::string echoed = capture.Finish();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(ReadFile(log_), before);
    EXPECT_FALSE(zbrtest::PathExists(overlong));
    // Path, flags and held file stay: the trace still reaches the same file.
    EXPECT_EQ(Settings.traceCalls, 1);
    EXPECT_EQ(Settings.keepLogOpen, 1);
    EXPECT_STREQ(Settings.logPath, log_.c_str());
  }
  // Silence keeps this last trace line off the test's console. The file then holds exactly this
  // one line, so neither refused call wrote to it, and logging continues with the old path and
  // flags.
  Settings.silentRunning = 1;
  ZBR_SetDPI(300);
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_SetDPI(300) -> 0 (success)"));
}

TEST_F(LogTest, LogPathOfExactly260CharactersIsUsed) {
  std::string path = zbrlog::PathOfLength(dir_.path(), 260, ".log");
  // Checks the helper first: with a shorter path the test would still pass but would no longer
  // cover the boundary.
  ASSERT_EQ(path.size(), 260u);
  Settings.silentRunning = 1;
  EXPECT_EQ(ZBR_Log(path.c_str(), 0), 0);
  EXPECT_EQ(SplitLines(ReadFile(path)).size(), 10u);
}

TEST_F(LogTest, EachFlagValueSwitchesItsOwnSetting) {
  struct Case {
    int flags;
    int imageDetails, fontDetails, batesNumber, glyphs, trace, keepOpen;
  };
  // Columns follow the order of the struct members. 4 and 128 switch none of the six settings,
  // while 127 (1+2+4+8+16+32+64) switches them all on.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0},  {1, 1, 0, 0, 0, 0, 0},   {2, 0, 1, 0, 0, 0, 0},  {4, 0, 0, 0, 0, 0, 0},
      {8, 0, 0, 1, 0, 0, 0},  {16, 0, 0, 0, 1, 0, 0},  {32, 0, 0, 0, 0, 1, 0}, {64, 0, 0, 0, 0, 0, 1},
      {127, 1, 1, 1, 1, 1, 1}, {128, 0, 0, 0, 0, 0, 0},
  };
  Settings.silentRunning = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    ASSERT_EQ(ZBR_Log(log_.c_str(), 127), 0);  // everything on first: each call replaces all flags
    // Starting from all on, a flag that was merely added to the old ones would show up: for 32,
    // trace must stay 1 and the other five must fall back to 0.
    ASSERT_EQ(ZBR_Log(log_.c_str(), c.flags), 0);
    EXPECT_EQ(Settings.logImageDetails, c.imageDetails);
    EXPECT_EQ(Settings.logFontDetails, c.fontDetails);
    EXPECT_EQ(Settings.logBatesNumber, c.batesNumber);
    EXPECT_EQ(Settings.logGlyphs, c.glyphs);
    EXPECT_EQ(Settings.traceCalls, c.trace);
    EXPECT_EQ(Settings.keepLogOpen, c.keepOpen);
  }
}

TEST_F(LogTest, ResetKeepsTraceAndHeldFileButEmptiesPathAndOtherFlags) {
  // All the flags that have a setting in the table above are on, so what survives the reset can be
  // told apart from what it clears.
  zbrlog::StartLogInto(log_, 1 | 2 | 8 | 16 | 32 | 64);
  ZBR_Reset();
  EXPECT_EQ(Settings.traceCalls, 1);
  EXPECT_EQ(Settings.keepLogOpen, 1);
  EXPECT_EQ(Settings.logImageDetails, 0);
  EXPECT_EQ(Settings.logFontDetails, 0);
  EXPECT_EQ(Settings.logBatesNumber, 0);
  EXPECT_EQ(Settings.logGlyphs, 0);
  // The reset also ends silent running, which is why the later line can be seen on the console
  // below.
  EXPECT_EQ(Settings.silentRunning, 0);
  EXPECT_STREQ(Settings.logPath, "");

  // The reset's own line still went to the file; later lines reach only the
  // console, the held file stays unused.
  zbrlog::StdoutCapture capture;
  ZBR_SetDPI(300);
  std::string echoed = capture.Finish();
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_Reset() -> (success)"));
  EXPECT_EQ(echoed, Stamped("ZBR_SetDPI(300) -> 0 (success)"));
}

TEST_F(LogTest, FileIsOpenedForEveryPiece) {
  // Without 64 the file is not held, so each write finds it again by its path. That is what lets
  // the rename and the unlink below take effect between writes.
  zbrlog::StartLogInto(log_, 32);
  std::string moved = dir_.File("moved.log");

  // A trace line is two pieces: renaming the file between them splits it.
  LogCallStart("ZBR_Probe(%d)", 1);
  ASSERT_EQ(rename(log_.c_str(), moved.c_str()), 0);
  // Adds the result and the line feed but no stamp. Since log_ no longer exists under that name,
  // this piece creates it anew; a held file would have put both pieces into moved.log.
  LogResult(0);
  EXPECT_EQ(ReadFile(moved), "05:06:07 ZBR_Probe(1)");
  EXPECT_EQ(ReadFile(log_), " -> 0 (success)\n");

  // A deleted file is created again by the next line.
  ASSERT_EQ(unlink(log_.c_str()), 0);
  ZBR_SetDPI(300);
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_SetDPI(300) -> 0 (success)"));
  EXPECT_EQ(ReadFile(moved), "05:06:07 ZBR_Probe(1)");
}

TEST_F(LogTest, KeptOpenFileReceivesLinesUntilLogIsCalledAgain) {
  zbrlog::StartLogInto(log_, 32 | 64);
  ZBR_SetDPI(100);  // the file is held from its first line on
  std::string moved = dir_.File("moved.log");
  // On POSIX an open file stays writable after a rename, so lines that follow it into moved.log,
  // with no new run.log appearing, prove the file was not reopened by path.
  ASSERT_EQ(rename(log_.c_str(), moved.c_str()), 0);

  ZBR_SetDPI(300);
  EXPECT_FALSE(zbrtest::PathExists(log_));
  EXPECT_EQ(ReadFile(moved), Stamped("ZBR_SetDPI(100) -> 0 (success)") + Stamped("ZBR_SetDPI(300) -> 0 (success)"));

  // A second ZBR_Log with keep-open: the new file gets every later line.
  std::string second = dir_.File("second.log");
  // This call must let go of the old file, or its output would still land in moved.log. The new
  // file gets ten system lines, this call's own trace line at index 10 and the SetDPI line at
  // index 11.
  ASSERT_EQ(ZBR_Log(second.c_str(), 32 | 64), 0);
  ZBR_SetDPI(600);
  std::vector<std::string> lines = SplitLines(ReadFile(second));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "05:06:07 Zembra Dynamic Link Library v2.75");
  EXPECT_EQ(lines[11], "05:06:07 ZBR_SetDPI(600) -> 0 (success)");
  EXPECT_EQ(ReadFile(moved), Stamped("ZBR_SetDPI(100) -> 0 (success)") + Stamped("ZBR_SetDPI(300) -> 0 (success)"));
}

TEST_F(LogTest, KeepOpenOffClosesTheHeldFile) {
  zbrlog::StartLogInto(log_, 32 | 64);
  ZBR_SetDPI(100);
  std::string moved = dir_.File("moved.log");
  ASSERT_EQ(rename(log_.c_str(), moved.c_str()), 0);
  // Once the held file is released, the next line is written by path again. As the old file was
  // renamed, SetDPI(300) creates a fresh run.log and moved.log keeps just the first line.
  SetLogKeepOpen(0);  // what the library's unload does
  ZBR_SetDPI(300);
  EXPECT_EQ(Settings.keepLogOpen, 0);
  EXPECT_EQ(ReadFile(moved), Stamped("ZBR_SetDPI(100) -> 0 (success)"));
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_SetDPI(300) -> 0 (success)"));
}

TEST_F(LogTest, SilentRunningStopsTheEchoAfterItsOwnLine) {
  zbrlog::StartLogInto(log_, 32);
  Settings.silentRunning = 0;
  zbrlog::StdoutCapture capture;
  // Its own trace line is still echoed in full and silence starts after it. The file is not
  // affected: it gets all three lines.
  ZBR_SilentRunning();
  ZBR_SetDPI(300);
  LogLine("Note: %s", "quiet");
  std::string echoed = capture.Finish();

  EXPECT_EQ(echoed, Stamped("ZBR_SilentRunning() -> (success)"));
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_SilentRunning() -> (success)") + Stamped("ZBR_SetDPI(300) -> 0 (success)") +
                                Stamped("Note: quiet"));
}

TEST_F(LogTest, WithoutLogFileLinesAreEchoedUntilSilenced) {
  // No log path is set here, so the console is the sole output.
  zbrlog::StdoutCapture capture;
  LogLine("Warning: %d pages", 3);
  // Tracing is off, as the missing line for ZBR_SilentRunning shows, yet this still prints:
  // LogCallStart does not depend on the trace flag. It writes the stamp and leaves the line open,
  // LogAppend adds bare text, and LogAppendLine adds text and the line feed.
  LogCallStart("ZBR_Part(%s)", "\"a\"");
  LogAppend("  note");
  LogAppendLine(" -> %d (success)", 0);
  ZBR_SilentRunning();
  LogLine("never shown");
  std::string echoed = capture.Finish();
  EXPECT_EQ(echoed, Stamped("Warning: 3 pages") + Stamped("ZBR_Part(\"a\")  note -> 0 (success)"));
}

TEST_F(LogTest, WholeLineWrittenDuringTraceContinuesTheOpenLine) {
  zbrlog::StartLogInto(log_, 32);
  LogCallStart("ZBR_Probe(%d)", 7);
  // LogLine writes its stamp and line feed even when a trace line is open. The warning therefore
  // runs on behind the call, and the result ends up on a line of its own without a stamp.
  LogLine("Warning: inside");
  LogResult(2);
  EXPECT_EQ(ReadFile(log_), "05:06:07 ZBR_Probe(7)05:06:07 Warning: inside\n -> 2 (failure)\n");
}

TEST_F(LogTest, LongMessagesAreCutTo1023Characters) {
  zbrlog::StartLogInto(log_, 0);
  std::string longText(2000, 'a');
  // The limit applies to the formatted message alone. The nine characters of stamp come on top of
  // it, and the line feed survives the cut, so this line is 9 + 1023 + 1 characters long.
  // LogAppendLine has the same limit but writes no stamp.
  LogLine("%s", longText.c_str());
  LogAppendLine("%s", longText.c_str());
  EXPECT_EQ(ReadFile(log_), "05:06:07 " + std::string(1023, 'a') + "\n" + std::string(1023, 'a') + "\n");
}

TEST_F(LogTest, LastErrorTextIsEchoedButNotWrittenToTheFile) {
  zbrlog::StartLogInto(log_, 32);
  // The echo of the error text follows silentRunning, just as log lines do. The trace flag is on
  // as well, which shows that it does not bring the text into the file either.
  Settings.silentRunning = 0;
  zbrlog::StdoutCapture capture;
  SetLastErrorMessage("Image does not exist: %s", "a.jpg");
  std::string echoed = capture.Finish();
  EXPECT_STREQ(LastErrorMessage(), "Image does not exist: a.jpg");
  EXPECT_EQ(echoed, Stamped("Image does not exist: a.jpg"));
  EXPECT_EQ(ReadFile(log_), "");

  // Cut to fit its 1024 bytes; silent: set, not echoed.
  Settings.silentRunning = 1;
  zbrlog::StdoutCapture quiet;
  // 1500 characters are cut to 1023, leaving one of the 1024 bytes for the terminating zero. The
  // temporary string lives until the end of this statement, long enough for the call.
  SetLastErrorMessage("%s", std::string(1500, 'e').c_str());
  EXPECT_EQ(quiet.Finish(), "");
  EXPECT_EQ(std::string(LastErrorMessage()), std::string(1023, 'e'));
}

TEST_F(LogTest, ResetDoesNotClearTheLastErrorText) {
  Settings.silentRunning = 1;
  SetLastErrorMessage("PDF already exists");
  ZBR_Reset();
  EXPECT_STREQ(LastErrorMessage(), "PDF already exists");
}

TEST_F(LogTest, WithoutTraceFlagCallsWriteNothing) {
  // Every flag with a setting except 32. The calls below cover plain setters, switches, setters
  // that trace through LogLine, and ZBR_PDFALevel with its notes, so none of these paths may write
  // without the trace flag.
  zbrlog::StartLogInto(log_, 1 | 2 | 8 | 16 | 64);
  ZBR_SetDPI(300);
  ZBR_SetTitle("t");
  ZBR_Grayscale();
  ZBR_SetPermissions(3);
  ZBR_LoadImageFailPg_Web(800, 600, "#FFFFFF", "x");
  ZBR_SaveTIFFOCRText("FilePerPage");
  ZBR_PDFALevel("1B");
  ZBR_GetDLLVersion();
  ZBR_CountImages();
  // Has to come last: it empties the log path, after which an empty file would no longer say
  // anything about the calls that follow.
  ZBR_Reset();
  EXPECT_EQ(ReadFile(log_), "");
}

// One exported call and the complete file text it must leave behind. The call is a plain function
// pointer, so the lambdas cannot capture; anything they share must have static storage.
struct TraceCase {
  const char* label;
  void (*call)();
  std::string expected;
};

void RunTraceCases(const std::string& log, const std::vector<TraceCase>& cases) {
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Reset first, then start the log: in the other order the reset would undo the path and flag.
    // A fresh start per case also means that settings left by one call cannot change the result of
    // the next, and that the whole file can be compared, so a stray extra line fails.
    zbrlog::ResetLibraryState();
    zbrlog::StartLogInto(log, 32);
    c.call();
    EXPECT_EQ(ReadFile(log), c.expected);
  }
}

TEST_F(LogTest, TraceLinesShowNameArgumentsAndResult) {
  // Static so that a lambda without captures can use it. At 33 characters the password is refused
  // with 1, which checks that it is masked in the trace on failure as well.
  static const std::string kLongPassword(33, 'p');
  // Text is quoted but not escaped, so inner quotes and backslashes appear as they are, and NULL
  // stands without quotes. Calls without a result print no number. Zero normally reads as success
  // and other values as failure, but the version call reports 275 as success. ZBR_SetBorder
  // returns 1 for -2.25 in first place and 4 for 500.5 in fourth place.
  RunTraceCases(log_, {
      {"int success", [] { ZBR_SetDPI(300); }, Stamped("ZBR_SetDPI(300) -> 0 (success)")},
      {"int failure", [] { ZBR_SetDPI(-5); }, Stamped("ZBR_SetDPI(-5) -> 2 (failure)")},
      {"two ints", [] { ZBR_PageImageAlignment(3, 0); }, Stamped("ZBR_PageImageAlignment(3, 0) -> 2 (failure)")},
      {"text unchanged", [] { ZBR_SetTitle("Q1 \"draft\" C:\\x"); },
       Stamped("ZBR_SetTitle(\"Q1 \"draft\" C:\\x\") -> 0 (success)")},
      {"text and int", [] { ZBR_PageSize("a4", 1); }, Stamped("ZBR_PageSize(\"a4\", 1) -> 0 (success)")},
      {"null text", [] { ZBR_SetTitle(nullptr); }, Stamped("ZBR_SetTitle(NULL) -> 1 (failure)")},
      {"null web colour", [] { ZBR_SetBorderColor_Web(nullptr); },
       Stamped("ZBR_SetBorderColor_Web(NULL) -> 1 (failure)")},
      {"doubles", [] { ZBR_SetBorder(-2.25, 0.125, 72.5, 2.999); },
       Stamped("ZBR_SetBorder(-2.25, 0.12, 72.50, 2.99) -> 1 (failure)")},
      {"double range check", [] { ZBR_SetBorder(0.0, 500.0, 10.5, 500.5); },
       Stamped("ZBR_SetBorder(0.00, 500.00, 10.50, 500.50) -> 4 (failure)")},
      {"owner password hidden", [] { ZBR_SetOwnerPassword("s3cret"); },
       Stamped("ZBR_SetOwnerPassword(\"***\") -> 0 (success)")},
      {"user password hidden", [] { ZBR_SetUserPassword(kLongPassword.c_str()); },
       Stamped("ZBR_SetUserPassword(\"***\") -> 1 (failure)")},
      {"switch", [] { ZBR_Grayscale(); }, Stamped("ZBR_Grayscale() -> (success)")},
      {"reset", [] { ZBR_Reset(); }, Stamped("ZBR_Reset() -> (success)")},
      {"resolve wildcards", [] { ZBR_ResolveWildcardFilenames(); },
       Stamped("ZBR_ResolveWildcardFilenames() -> (success)")},
      {"version", [] { ZBR_GetDLLVersion(); }, Stamped("ZBR_GetDLLVersion() -> 275 (success)")},
      {"count has no parentheses", [] { ZBR_CountImages(); }, Stamped("ZBR_CountImages -> 0 (success)")},
      {"window handle in hex", [] { ZBR_SetProgress("Busy", 200, 100, 0xABCDEFu); },
       Stamped("ZBR_SetProgress(\"Busy\", 200, 100, abcdef) -> 0 (success)")},
      {"font setter arguments each in place",
       [] { ZBR_BatesFont_Real(12, "Helvetica", 0.5, 0.25, 1.0, 1, 0.0, 0.75, 0.0); },
       Stamped("ZBR_BatesFont_Real(12, \"Helvetica\", 0.50, 0.25, 1.00, 1, 0.00, 0.75, 0.00) -> 0 (success)")},
      {"long failure-page font name", [] { ZBR_LoadImageFailurePageFont_Real(12, "Nope", 0, 0, 0, 1, 0, 0, 0); },
       Stamped("ZBR_LoadImageFailurePageFont_Real(12, \"Nope\", 0.00, 0.00, 0.00, 1, 0.00, 0.00, 0.00) -> 2 (failure)")},
      {"short int font alias traces like its long name",
       [] { ZBR_LoadImageFailPgFnt_Int(12, "Courier", 0, 0, 0, 1, 0, 0, 0); },
       Stamped("ZBR_LoadImageFailPgFnt_Int(12, \"Courier\", 0, 0, 0, 1, 0, 0, 0) -> 0 (success)")},
      {"long copy-to name", [] { ZBR_LoadImageFailureCopyTo("fails"); },
       Stamped("ZBR_LoadImageFailureCopyTo(\"fails\") -> 0 (success)")},
      {"long font quality name", [] { ZBR_MetaBitmapForcedFontQuality(3); },
       Stamped("ZBR_MetaBitmapForcedFontQuality(3) -> 0 (success)")},
      {"long failure-page name", [] { ZBR_LoadImageFailurePage_Web(800, 600, "#FFFFFF", "Missing"); },
       Stamped("ZBR_LoadImageFailurePage_Web(800, 600, \"#FFFFFF\", \"Missing\") -> 0 (success)")},
      {"OCR text option", [] { ZBR_SaveTIFFOCRText("FilePerPage"); },
       Stamped("ZBR_SaveTIFFOCRText(\"FilePerPage\") -> (success)")},
      {"OCR text without option", [] { ZBR_SaveTIFFOCRText(nullptr); },
       Stamped("ZBR_SaveTIFFOCRText(NULL) -> (success)")},
  });
}

TEST_F(LogTest, SettersStartedByLogLinePutTheirResultOnALineOfItsOwn) {
  // Stamped() ends with a line feed, so the result is expected on a second line that starts with a
  // space and has no stamp. Some of these have a long-named twin in the test above that traces on
  // one line: ZBR_LoadImageFailureCopyTo does, ZBR_LoadImageFailCopyTo does not. Text matching on
  // log lines has to allow for both forms.
  RunTraceCases(log_, {
      {"permissions", [] { ZBR_SetPermissions(5); }, Stamped("ZBR_SetPermissions(5)") + " -> 0 (success)\n"},
      {"permissions refused", [] { ZBR_SetPermissions(16); },
       Stamped("ZBR_SetPermissions(16)") + " -> 1 (failure)\n"},
      {"stamp scale int", [] { ZBR_MetaStampImageScale_Int(50); },
       Stamped("ZBR_MetaStampImageScale_Int(50)") + " -> 0 (success)\n"},
      {"font quality short", [] { ZBR_MetaBitmapForcedFontQ(6); },
       Stamped("ZBR_MetaBitmapForcedFontQ(6)") + " -> 1 (failure)\n"},
      {"copy-to short", [] { ZBR_LoadImageFailCopyTo("fails"); },
       Stamped("ZBR_LoadImageFailCopyTo(\"fails\")") + " -> 0 (success)\n"},
      {"move-to short traces another name", [] { ZBR_LoadImageMoveCopyTo("moved"); },
       Stamped("ZBR_LoadImageFailMoveTo(\"moved\")") + " -> 0 (success)\n"},
      {"move-to short, empty", [] { ZBR_LoadImageMoveCopyTo(""); },
       Stamped("ZBR_LoadImageFailMoveTo(\"\")") + " -> 1 (failure)\n"},
      {"failure-page font real", [] { ZBR_LoadImageFailPgFnt_Real(12, "courier", 0.0, 0.0, 0.0, 1, 0.0, 0.0, 0.0); },
       Stamped("ZBR_LoadImageFailPgFnt_Real(12, \"courier\", 0.00, 0.00, 0.00, 1, 0.00, 0.00, 0.00)") +
           " -> 0 (success)\n"},
      {"failure-page font web", [] { ZBR_LoadImageFailPgFnt_Web(12, "Courier", "#000000", 3, "FFFFFF"); },
       Stamped("ZBR_LoadImageFailPgFnt_Web(12, \"Courier\", \"#000000\", 3, \"FFFFFF\")") + " -> 4 (failure)\n"},
      {"failure page real", [] { ZBR_LoadImageFailPg_Real(800, 600, 1.0, 0.5, 1.0, "Missing"); },
       Stamped("ZBR_LoadImageFailPg_Real(800, 600, 1.00, 0.50, 1.00, \"Missing\")") + " -> 0 (success)\n"},
      {"failure page int", [] { ZBR_LoadImageFailPg_Int(99, 600, 255, 255, 255, "Missing"); },
       Stamped("ZBR_LoadImageFailPg_Int(99, 600, 255, 255, 255, \"Missing\")") + " -> 1 (failure)\n"},
      {"failure page web", [] { ZBR_LoadImageFailPg_Web(800, 600, "#FFFFFF", "Missing"); },
       Stamped("ZBR_LoadImageFailPg_Web(800, 600, \"#FFFFFF\", \"Missing\")") + " -> 0 (success)\n"},
  });
}

TEST_F(LogTest, PdfaLevelNotesEachSettingItTurnsOn) {
  zbrlog::StartLogInto(log_, 32);
  // The notes come after the finished result line, each as a stamped line of its own whose text
  // starts with a space.
  ZBR_PDFALevel("1b");
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_PDFALevel(\"1b\") -> 0 (success)") +
                                Stamped(" Note: fonts (if any are used) will be embedded") +
                                Stamped(" Note: Creation date will be set") +
                                Stamped(" Note: Modification date will be set"));

  // Everything is on now: a second call writes no notes.
  zbrtest::WriteFile(log_, "");
  // The file was emptied but the library was not reset, so the settings from the first call still
  // hold and the file shows this call alone.
  ZBR_PDFALevel("1A");
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_PDFALevel(\"1A\") -> 0 (success)"));
}

TEST_F(LogTest, PdfaLevelNotesOnlyWhatWasStillOff) {
  zbrlog::StartLogInto(log_, 32);
  // Turns the creation date on beforehand, so the first ZBR_PDFALevel call leaves out that note
  // and writes the other two. "2B" is refused with 1 and writes no notes.
  ZBR_SetCreationDate();
  ZBR_PDFALevel("1A");
  ZBR_PDFALevel("2B");
  EXPECT_EQ(ReadFile(log_), Stamped("ZBR_SetCreationDate() -> (success)") +
                                Stamped("ZBR_PDFALevel(\"1A\") -> 0 (success)") +
                                Stamped(" Note: fonts (if any are used) will be embedded") +
                                Stamped(" Note: Modification date will be set") +
                                Stamped("ZBR_PDFALevel(\"2B\") -> 1 (failure)"));
}

TEST_F(LogTest, DoublesAreTracedAsWholePartAndTwoTruncatedDecimals) {
  struct Case {
    double value;
    const char* traced;
  };
  // Decimals are cut, not rounded: 2.999 gives 2.99 and 0.125 gives 0.12. -0.5 must keep its sign
  // although its whole part is 0, and 3e9 and -4294967296.75 have whole parts that do not fit in
  // 32 bits. NaN is traced as a word.
  const Case cases[] = {
      {72.5, "72.50"},        {2.999, "2.99"},           {0.125, "0.12"},
      {-2.25, "-2.25"},       {-0.5, "-0.50"},           {0.0, "0.00"},
      {100.0, "100.00"},      {0.999, "0.99"},           {3e9, "3000000000.00"},
      {-4294967296.75, "-4294967296.75"}, {std::nan(""), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traced);
    zbrlog::StartLogInto(log_, 32);
    ZBR_MetaDefaultFontXScaling(c.value);
    std::string line = ReadFile(log_);
    std::string start = std::string("05:06:07 ZBR_MetaDefaultFontXScaling(") + c.traced + ") -> ";
    // Just the text up to the arrow is compared, because the result depends on whether the setter
    // accepts the value, which is not the point here.
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
  }

  // Huge values print all their whole digits.
  zbrlog::StartLogInto(log_, 32);
  ZBR_MetaDefaultFontXScaling(1e300);
  std::string line = ReadFile(log_);
  const std::string start = "05:06:07 ZBR_MetaDefaultFontXScaling(";
  const std::string end = ".00) -> 1 (failure)\n";
  ASSERT_EQ(line.rfind(start, 0), 0u) << line;
  // Ensures that the start and end do not overlap and that digits remain between them; otherwise
  // the unsigned subtraction below could wrap around.
  ASSERT_GT(line.size(), start.size() + end.size());
  ASSERT_EQ(line.substr(line.size() - end.size()), end) << line;
  std::string whole = line.substr(start.size(), line.size() - start.size() - end.size());
  EXPECT_TRUE(IsDigits(whole)) << whole;
  // 1e300 is a 1 followed by 300 more digits, hence 301. The nearest double is not exactly that
  // power of ten, so its later digits are not all zero and the next check compares the first ten
  // only.
  EXPECT_EQ(whole.size(), 301u);
  EXPECT_EQ(whole.rfind("1000000000", 0), 0u);
}

// The code is independent of the "Windows 7" text in the log's system lines. The second call
// checks that asking again gives the same answer.
TEST(SystemInfo, VersionCodeIsConstantTen) {
  EXPECT_EQ(GetWindowsVersionCode(), 10);
  EXPECT_EQ(GetWindowsVersionCode(), 10);
}

}  // namespace
