// The zembra host program: calls by name, inputs, output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"

namespace {

using zbrtest::CommandResult;
using zbrtest::SplitLines;
using zbrtest::WriteFile;

// True when text holds the decimal number as a whole (not inside a longer
// number).
bool HoldsNumber(const std::string& text, const std::string& number) {
  // A hit counts only when neither neighbouring character is a digit: looking for 4, the text
  // "code 14" fails and "code 4:" passes.
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The search resumes one character past each rejected hit, so a later standalone number is still
  // found after one buried in a longer number.
  for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
    bool before = at > 0 && isDigit(text[at - 1]);
    bool after = at + number.size() < text.size() && isDigit(text[at + number.size()]);
    if (!before && !after) return true;
  }
  return false;
}

size_t CountCommas(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), ',')); }

// The list is taken by value, so the program path can be put in front of it as the first argument
// while the caller's own list stays unchanged.
CommandResult Zembra(std::vector<std::string> args) {
  args.insert(args.begin(), zbrtest::CliPath());
  return zbrtest::Run(args);
}

// GoogleTest builds a fresh fixture for each test, so each test works with its own dir_ object and
// file names such as out.pdf can be reused between tests.
class CliTest : public ::testing::Test {
 protected:
  // The child inherits the pinned clock.
  void SetUp() override { setenv("ZBR_TEST_FIXED_TIME", zbrlog::kFixedTime, 1); }

  // The trace lines of a run, without the banner and system lines that
  // ZBR_Log("", 32) writes first.
  static std::vector<std::string> TraceLines(const std::string& out) {
    // Everything up to and including the marker line is dropped. When the marker never appears the
    // result is empty, so callers check the size before they index into it. The marker carries the
    // pinned time, so it matches only while SetUp's variable reaches the child.
    std::vector<std::string> lines = SplitLines(out);
    std::vector<std::string> trace;
    bool afterLog = false;
    for (const std::string& line : lines) {
      // The push comes before the marker test, so the marker line itself is left out of the trace.
      if (afterLog) trace.push_back(line);
      if (line == "05:06:07 ZBR_Log(\"\", 32) -> 0 (success)") afterLog = true;
    }
    return trace;
  }

  zbrtest::ScratchDir dir_{"cli"};
};

TEST_F(CliTest, LogAndSetterCallsPrintBannerSystemLinesAndTrace) {
  // The first call is typed without a blank after its comma, yet its trace line is expected with
  // one: the trace is written from the parsed arguments, not from the typed text.
  CommandResult r = Zembra({"-c", "ZBR_Log(\"\",32)", "-c", "ZBR_SetDPI(300)"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = SplitLines(r.out);
  // Three banner lines, seven system lines and two trace lines make 12. A fatal assertion is
  // needed because the fixed indexes below would run past a shorter list.
  ASSERT_EQ(lines.size(), 12u) << r.out;
  EXPECT_EQ(lines[0], "05:06:07 Zembra Dynamic Link Library v2.75");
  EXPECT_EQ(lines[1], "05:06:07 Windows 7");
  EXPECT_EQ(lines[2], "05:06:07 Date: 2026-3-4");
  // Only the time and label of these lines are compared, and the values after them are left open.
  const char* const labels[] = {"System Default Locale ID: ", "User Default Locale ID: ", "Country Name: ",
                                "Country Code: ",             "Language Name: ",          "Language Code: ",
                                "Codepage: "};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(labels[i]);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with the label.
    EXPECT_EQ(lines[3 + i].rfind(std::string("05:06:07 ") + labels[i], 0), 0u) << lines[3 + i];
  }
  EXPECT_EQ(lines[10], "05:06:07 ZBR_Log(\"\", 32) -> 0 (success)");
  EXPECT_EQ(lines[11], "05:06:07 ZBR_SetDPI(300) -> 0 (success)");
}

TEST_F(CliTest, CallsRunInOrderBeforeTheInputsAreAdded) {
  std::string image = std::string(ZBR_SOURCE_DIR) + "/examples/gradient.jpg";
  // The image stands first on the command line, but its ZBR_AddImage line is expected after the
  // traced calls. The image count of 0 also shows that the input had not been added when that call
  // ran.
  CommandResult r = Zembra({image, "-c", "ZBR_Log(\"\", 32)", "-c", "ZBR_CountImages()", "-c", "ZBR_Grayscale()",
                            "-o", dir_.File("out.pdf")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> trace = TraceLines(r.out);
  ASSERT_GE(trace.size(), 3u) << r.out;
  // The conversion may trace more lines after these three, so the rest is cut off. The size check
  // above keeps resize from padding a short trace with empty strings.
  trace.resize(3);
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "05:06:07 ZBR_CountImages -> 0 (success)",
                       "05:06:07 ZBR_Grayscale() -> (success)",
                       "05:06:07 ZBR_AddImage(\"" + image + "\") -> 0 (success)",
                   }));
}

TEST_F(CliTest, ArgumentsAreIntegersDecimalsAndQuotedTexts) {
  // The host's parser sees the backslashes of the raw string and removes one level of escaping, so
  // the trace shows plain quotes and a single backslash. Whole numbers are accepted where a
  // decimal is expected: the 0 and 12 of ZBR_SetBorder come back as 0.00 and 12.00, while the
  // integer first argument of ZBR_SlideShow stays 3.
  CommandResult r = Zembra({"-c", "ZBR_Log(\"\", 32)", "-c", R"(ZBR_SetTitle("say \"hi\" to C:\\dir"))", "-c",
                            "ZBR_SetBorder(1.5, 0, 2.25, 12)", "-c", "ZBR_PageSize( \"Letter\" , 1 )", "-c",
                            "ZBR_SlideShow(3, 2, 7.75)", "-c", "ZBR_SetAuthor(\"\")"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TraceLines(r.out), (std::vector<std::string>{
                                   R"(05:06:07 ZBR_SetTitle("say "hi" to C:\dir") -> 0 (success))",
                                   "05:06:07 ZBR_SetBorder(1.50, 0.00, 2.25, 12.00) -> 0 (success)",
                                   "05:06:07 ZBR_PageSize(\"Letter\", 1) -> 0 (success)",
                                   "05:06:07 ZBR_SlideShow(3, 2.00, 7.75) -> 0 (success)",
                                   "05:06:07 ZBR_SetAuthor(\"\") -> 0 (success)",
                               }));
}

TEST_F(CliTest, BadCallsAreRefusedBeforeAnythingRuns) {
  const char* const bad[] = {
      "ZBR_NoSuchFunction(1)",  // unknown name
      "ZBR_SetDPI(1, 2)",       // too many arguments
      "ZBR_SetDPI()",           // too few
      "ZBR_SetDPI(\"300\")",    // text for an int
      "ZBR_SetDPI(1.5)",        // decimal for an int
      "ZBR_SetTitle(5)",        // int for a text
      "ZBR_SetBorder(1, 2, \"3\", 4)",
      "ZBR_SetDPI(300",         // no closing parenthesis
      "ZBR_SetTitle(\"open)",   // unterminated text
      "ZBR_SetDPI(3x)",
      "SetDPI(300)",
  };
  std::string image = dir_.File("a.jpg");
  // The input exists, so a refusal cannot be put down to a missing file.
  WriteFile(image, "x");
  for (const char* call : bad) {
    SCOPED_TRACE(call);
    // Two valid calls stand before the bad one. If calls were run while being parsed, ZBR_Log
    // would already have printed, so empty output shows that the whole list is checked first.
    CommandResult r = Zembra({"-c", "ZBR_Log(\"\", 32)", "-c", "ZBR_SetDPI(300)", "-c", call, "-o",
                              dir_.File("out.pdf"), image});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "") << "nothing may run";
    EXPECT_NE(r.err, "");
  }
  // All cases name the same output path, so one check after the loop covers them all.
  EXPECT_FALSE(zbrtest::PathExists(dir_.File("out.pdf")));
}

// A call whose function returns a failure code is refused like a wrong
// name: the host names the call and what its code means, runs nothing after
// it (the trace switched on behind it never starts) and writes no PDF.
TEST_F(CliTest, ACallThatFailsStopsTheHostBeforeAnythingRuns) {
  struct Case {
    std::string call;
    std::string says;  // after "-c 'CALL': "
  };
  // Both directions of a range are covered, with different codes: ZBR_SetDPI gives 2 for -1 and 1
  // for 5. The title of 257 characters is one above the limit of 256. In the ZBR_BatesFont_Int
  // call the 2 before 999 is the mode, without which the component range would not apply.
  const Case cases[] = {
      {"ZBR_SetDPI(-1)", "ZBR_SetDPI returned 2: above 2880 or negative"},
      {"ZBR_SetDPI(5)", "ZBR_SetDPI returned 1: from 1 to 8"},
      {"ZBR_PageSize(\"A44\", 0)", "ZBR_PageSize returned 1: unknown name"},
      {"ZBR_PDFALevel(\"2b\")", "ZBR_PDFALevel returned 1: unknown level"},
      {"ZBR_SetBorder_Int(10, -1, 10, 10)", "ZBR_SetBorder_Int returned 2: top outside 0 to 500"},
      {"ZBR_BatesFont_Int(12, \"Helvetica\", 0, 0, 0, 2, 999, 0, 0)",
       "ZBR_BatesFont_Int returned 7: a stroke component outside 0 to 255 (mode 2 only)"},
      {"ZBR_SetTitle(\"" + std::string(257, 't') + "\")",
       "ZBR_SetTitle returned 1: longer than 256 characters (the first 256 are kept)"},
      {"ZBR_AddImage(\"" + dir_.File("missing.jpg") + "\")", "ZBR_AddImage returned 4: no such file"},
  };
  const std::string image = std::string(ZBR_SOURCE_DIR) + "/examples/gradient.jpg";
  const std::string pdf = dir_.File("out.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // ZBR_Log stands after the failing call here, so any output would mean that the host had
    // carried on.
    CommandResult r = Zembra({"-c", c.call, "-c", "ZBR_Log(\"\", 32)", "-o", pdf, image});
    EXPECT_EQ(r.exitCode, 2);
    // The whole of standard error is compared, so a second message or a missing line end fails the
    // test as well.
    EXPECT_EQ(r.err, "zembra: -c '" + c.call + "': " + c.says + "\n");
    EXPECT_EQ(r.out, "") << "nothing may run after the failing call";
    EXPECT_FALSE(zbrtest::PathExists(pdf));
  }
}

// Counts and versions are values, not statuses; a status that is always 0
// passes too.
TEST_F(CliTest, CallsThatReturnValuesDoNotFail) {
  const std::string image = std::string(ZBR_SOURCE_DIR) + "/examples/gradient.jpg";
  const std::string pdf = dir_.File("out.pdf");
  // ZBR_CountImages runs after one image was added, so it returns a count other than 0, which the
  // host must not take for a failure code.
  CommandResult r = Zembra({"-c", "ZBR_GetDLLVersion()", "-c", "ZBR_AddImage(\"" + image + "\")", "-c",
                            "ZBR_CountImages()", "-c", "ZBR_BatesNumber(-7)", "-o", pdf, image});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
  // The same image is added once by the call and once as an input. It gives two pages, so inputs
  // extend the list built by the calls and a repeated file is not dropped.
  EXPECT_EQ(zbrpdf::InspectPdf(pdf).PageRefs().size(), 2u);
}

// Inputs without an output would be added and never converted.
TEST_F(CliTest, InputsWithoutAnOutputAreRefused) {
  const std::string image = std::string(ZBR_SOURCE_DIR) + "/examples/gradient.jpg";
  CommandResult r = Zembra({"-c", "ZBR_Log(\"\", 32)", image});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "") << "nothing may run";
  // The message must name both the missing option and the number of inputs that would have been
  // left unconverted.
  EXPECT_NE(r.err.find("no -o OUTPUT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 input"), std::string::npos) << r.err;
}

TEST_F(CliTest, RefusedInputExitsTwoNamingTheResult) {
  struct Case {
    const char* name;
    bool create;
    const char* code;
  };
  // The first file is never created and the second exists with content that is no image, so the
  // two cases reach different result codes.
  const Case cases[] = {{"missing.jpg", false, "4"}, {"notes.txt", true, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = dir_.File(c.name);
    if (c.create) WriteFile(input, "x");
    CommandResult r = Zembra({"-o", dir_.File("out.pdf"), input});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
    // The code is looked for as a whole number, so a 4 inside 14, for instance, does not satisfy
    // the check.
    EXPECT_TRUE(HoldsNumber(r.err, c.code)) << r.err;
  }
}

TEST_F(CliTest, ExitStatusIsTheResultOfMakePdf) {
  std::string bad = dir_.File("bad.jpg");
  WriteFile(bad, "not a jpeg\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
  };
  // An absent -o and an empty -o are different cases: with no arguments the host exits 0, while an
  // empty name is passed on and gives 1. The empty name also takes precedence over the empty list,
  // which alone gives 5. The 2 for an input without an output is the host's own refusal.
  const Case cases[] = {
      {"no output, no input", {}, 0},
      {"input without an output", {bad}, 2},
      {"empty list", {"-o", dir_.File("out.pdf")}, 5},
      {"empty output name", {"-o", "", bad}, 1},
      {"empty output name, empty list", {"-o", ""}, 1},
      {"failed run with the error buffer", {"-o", dir_.File("out.pdf"), bad}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CommandResult r = Zembra(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err, "");
    }
  }
}

TEST_F(CliTest, BufferArgumentIsNullOrAKilobyte) {
  std::string bad = dir_.File("bad.jpg");
  WriteFile(bad, "not a jpeg\n");
  std::string add = "ZBR_AddImage(\"" + bad + "\")";
  std::string out = dir_.File("out.pdf");

  // Both runs pass 1024 as the size and differ only in the third argument: 0 hands over a null
  // pointer, traced as 0x0, and 1 hands over a real buffer. The same bad image then ends in result
  // 1 without a buffer and 3 with one.
  CommandResult none = Zembra({"-c", "ZBR_Log(\"\", 32)", "-c", add, "-c", "ZBR_MakePDF(\"" + out + "\", 0, 0, 1024)"});
  std::vector<std::string> trace = TraceLines(none.out);
  ASSERT_GE(trace.size(), 2u) << none.out;
  // trace[0] belongs to ZBR_AddImage, so the ZBR_MakePDF line is trace[1]. Only its beginning is
  // compared here, and the result is searched for separately in the whole output.
  EXPECT_EQ(trace[1].rfind("05:06:07 ZBR_MakePDF(\"" + out + "\", 0, 0x0, 1024)", 0), 0u) << trace[1];
  EXPECT_NE(none.out.find(" -> 1 (failure)\n"), std::string::npos) << none.out;

  CommandResult given = Zembra({"-c", "ZBR_Log(\"\", 32)", "-c", add, "-c", "ZBR_MakePDF(\"" + out + "\", 0, 1, 1024)"});
  trace = TraceLines(given.out);
  ASSERT_GE(trace.size(), 2u) << given.out;
  const std::string start = "05:06:07 ZBR_MakePDF(\"" + out + "\", 0, 0x";
  ASSERT_EQ(trace[1].rfind(start, 0), 0u) << trace[1];
  // Cuts out the digits between "0x" and the size: from "0x7ffe10, 1024)" it takes "7ffe10". The
  // address differs from run to run, so only its form can be checked.
  std::string address = trace[1].substr(start.size(), trace[1].find(", 1024)") - start.size());
  EXPECT_EQ(address.find_first_not_of("0123456789abcdef"), std::string::npos) << address;
  // One digit other than 0 is enough to show that the pointer is not null. An empty address would
  // pass the check above but fails here.
  EXPECT_NE(address.find_first_not_of("0"), std::string::npos) << "a buffer was given";
  EXPECT_NE(given.out.find(" -> 3 (failure)\n"), std::string::npos) << given.out;
  EXPECT_NE(given.err, "") << "the buffer's text is printed on standard error";
}

// The buffer is as large as the size passed with it, so the library may
// fill all of it (under the sanitizers a smaller buffer would be caught);
// a size beyond what the host gives is refused before anything runs.
TEST_F(CliTest, BufferArgumentHasTheSizePassedWithIt) {
  std::string bad = dir_.File("bad.jpg");
  WriteFile(bad, "not a jpeg\n");
  std::string add = "ZBR_AddImage(\"" + bad + "\")";
  std::string out = dir_.File("out.pdf");
  // The run's whole message, as the host's own 1024-byte buffer holds it.
  CommandResult plain = Zembra({"-c", "ZBR_SilentRunning()", "-o", out, bad});
  ASSERT_EQ(plain.exitCode, 3);
  ASSERT_EQ(plain.err.rfind("zembra: ", 0), 0u) << plain.err;
  // The prefix "zembra: " has 8 characters and the line end is one more, hence 9 off the length:
  // "zembra: failed" plus its line end is 15 characters, and the 6 from position 8 are "failed".
  const std::string message = plain.err.substr(8, plain.err.size() - 9);
  // The message must be longer than the 19 characters that fit the smallest buffer below, or that
  // case could not show truncation.
  ASSERT_GT(message.size(), 19u);
  struct Case {
    unsigned size;
    size_t textLength;  // of the text printed from the buffer
  };
  // A buffer of 20 bytes holds 19 characters and the terminating null. The other two sizes take
  // the whole message, and 1048576 is the largest size the host accepts.
  for (const Case& c : {Case{20, 19}, Case{2048, message.size()}, Case{1048576, message.size()}}) {
    SCOPED_TRACE(c.size);
    std::string make = "ZBR_MakePDF(\"" + out + "\", 0, 1, " + std::to_string(c.size) + ")";
    CommandResult r = Zembra({"-c", "ZBR_SilentRunning()", "-c", add, "-c", make});
    // The same failed run exits with 3 when started through -o, but here ZBR_MakePDF is a -c call,
    // so its failure code is turned into the host's refusal status 2.
    EXPECT_EQ(r.exitCode, 2);
    std::vector<std::string> lines = SplitLines(r.err);
    // The first line is the text from the buffer, the second the host's refusal of the call.
    ASSERT_EQ(lines.size(), 2u) << r.err;
    ASSERT_EQ(lines[0].rfind("ZBR_MakePDF: ", 0), 0u) << lines[0];
    // The prefix "ZBR_MakePDF: " is 13 characters long.
    std::string text = lines[0].substr(13);
    EXPECT_EQ(text, message.substr(0, c.textLength));
    EXPECT_NE(lines[1].find("': ZBR_MakePDF returned 3: the run failed"), std::string::npos) << lines[1];
  }

  // One byte above the limit. ZBR_Log stands first, so the empty output shows that the size is
  // checked before the calls run.
  CommandResult tooLarge = Zembra({"-c", "ZBR_Log(\"\", 32)", "-c", add, "-c",
                                   "ZBR_MakePDF(\"" + out + "\", 0, 1, 1048577)"});
  EXPECT_EQ(tooLarge.exitCode, 2);
  EXPECT_EQ(tooLarge.out, "") << "nothing may run";
  EXPECT_NE(tooLarge.err.find("at most 1048576"), std::string::npos) << tooLarge.err;
  // The third argument is a flag and not an address, so 2 is refused although it is a valid
  // integer.
  CommandResult notAFlag = Zembra({"-c", "ZBR_MakePDF(\"" + out + "\", 0, 2, 100)"});
  EXPECT_EQ(notAFlag.exitCode, 2);
  EXPECT_NE(notAFlag.err.find("expected 0 (no buffer) or 1"), std::string::npos) << notAFlag.err;
}

// PDF/A leaves encryption out, and says so.
TEST_F(CliTest, PdfaWithAPasswordWarnsThatItIsNotEncrypted) {
  const std::string image = std::string(ZBR_SOURCE_DIR) + "/examples/gradient.jpg";
  const std::string pdf = dir_.File("out.pdf");
  CommandResult r = Zembra({"-c", "ZBR_PDFALevel(\"1B\")", "-c", "ZBR_SetUserPassword(\"secret\")", "-o", pdf, image});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The warning is expected on standard output even though no ZBR_Log call switched the trace on,
  // and the run still succeeds with exit status 0.
  EXPECT_NE(r.out.find(" Warning: PDF/A documents are not encrypted - password and permission settings ignored\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(zbrpdf::ShowEncryption(pdf).encrypted);
  EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
}

TEST_F(CliTest, ListPrintsEveryExportWithItsArgumentTypes) {
  CommandResult r = Zembra({"--list"});
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> lines = SplitLines(r.out);
  EXPECT_EQ(lines.size(), 155u);

  // Each header declaration, with its result type and parameter count.
  std::map<std::string, std::pair<std::string, size_t>> declared;
  // The map is keyed by name, so a name declared twice would overwrite its entry and make the
  // count below fall short.
  for (const zbrlog::Declaration& d : zbrlog::HeaderDeclarations()) declared[d.name] = {d.result, d.params.size()};
  ASSERT_EQ(declared.size(), 155u);

  std::set<std::string> listed;
  for (const std::string& l : lines) {
    SCOPED_TRACE(l);
    // In a line of the form "int ZBR_SetDPI(int)" the blank is at 3 and the parenthesis at 14, so
    // the result is the first 3 characters, the name the 10 after the blank, and the arguments the
    // 3 before the closing parenthesis. This relies on the result type being a single word.
    size_t blank = l.find(' ');
    size_t open = l.find('(');
    // The order matters: an empty line fails the first test, so back() is never called on an empty
    // string.
    ASSERT_TRUE(blank != std::string::npos && open != std::string::npos && open > blank && l.back() == ')');
    std::string result = l.substr(0, blank);
    std::string name = l.substr(blank + 1, open - blank - 1);
    std::string args = l.substr(open + 1, l.size() - open - 2);
    listed.insert(name);
    auto it = declared.find(name);
    ASSERT_NE(it, declared.end()) << name;
    EXPECT_EQ(result, it->second.first);
    // No comma can mean no argument or one, so the empty list is handled apart. Otherwise the
    // count is one more than the commas: "text, int" gives 2.
    EXPECT_EQ(args.empty() ? 0 : 1 + CountCommas(args), it->second.second);
  }
  // Each line has already matched a declaration, so 155 distinct names mean that every declaration
  // is listed.
  EXPECT_EQ(listed.size(), 155u);

  // The blank before the name and the parenthesis after it force a match of the whole name, so
  // ZBR_SetBorder does not find ZBR_SetBorder_Int. An unknown name gives an empty string, in which
  // the type searches below fail.
  auto lineOf = [&](const std::string& name) {
    for (const std::string& l : lines)
      if (l.find(" " + name + "(") != std::string::npos) return l;
    return std::string();
  };
  std::string border = lineOf("ZBR_SetBorder");
  EXPECT_NE(border.find("double"), std::string::npos) << border;
  EXPECT_NE(lineOf("ZBR_SetTitle").find("text"), std::string::npos) << lineOf("ZBR_SetTitle");
  EXPECT_NE(lineOf("ZBR_SetDPI").find("int"), std::string::npos);
}

TEST_F(CliTest, HelpAndVersionExitZero) {
  CommandResult version = Zembra({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "zembra 2.75\n");
  CommandResult help = Zembra({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("-c"), std::string::npos);
  EXPECT_NE(help.out.find("-o"), std::string::npos);
}

// An environment variable set for the children started in its scope, and
// put back as it was afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // An unset variable and one set to an empty text are told apart: the first is removed again,
    // the second gets its empty value back.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps after another scope had changed it,
  // so copying is ruled out.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object. The string literals passed in
  // this file do.
  const char* name_;
  std::optional<std::string> old_;
};

// One black-on-red drawing with a line of text, through the tests' writer.
std::string WriteDrawing(const std::string& path) {
  zbrtest::EmfWriter emf;  // 100 x 100 reference pixels
  // The numbers 1, 2 and 3 are object handles: each object is created under its number and takes
  // effect only when SelectObject names it. The null pen leaves the rectangle without an outline.
  emf.CreatePen(1, 5, 0, 0);                // PS_NULL
  // Windows colour values keep red in the lowest byte, so 0x0000FF is red and not blue.
  emf.CreateBrushIndirect(2, 0, 0x0000FF);  // solid red
  emf.SelectObject(1);
  emf.SelectObject(2);
  // Covers the upper half of the drawing and leaves the lower half free for the text, which lets
  // the rendered page be checked in two separate areas.
  emf.Rectangle(0, 0, 100, 50);
  zbrtest::LogFont font;
  // In Windows fonts a negative height asks for the character height, a positive one for the cell
  // height.
  font.height = -20;
  emf.ExtCreateFontIndirectW(3, font);
  emf.SelectObject(3);
  emf.ExtTextOutW(10, 70, u"Zeb");
  emf.WriteTo(path);
  return path;
}

// cairo, fontconfig and FreeType are loaded by the first metafile: a run of
// raster images never maps them, and a run with an EMF loads them and draws
// it, by either route. The dynamic loader's trace names every library it
// opens.
TEST_F(CliTest, GraphicsLibrariesAreLoadedOnlyForMetafiles) {
  const std::string drawing = WriteDrawing(dir_.File("drawing.emf"));

  struct Case {
    const char* label;
    std::vector<std::string> calls;
    std::string input;
    bool metafile;
  };
  const Case cases[] = {
      {"raster", {}, std::string(ZBR_SOURCE_DIR) + "/examples/diagram.png", false},
      {"bitmap", {}, drawing, true},
      {"native", {"-c", "ZBR_MetaToNativePDF()"}, drawing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string pdf = dir_.File(std::string(c.label) + ".pdf");
    std::vector<std::string> args = c.calls;
    args.insert(args.end(), {"-o", pdf, c.input});
    CommandResult r;
    {
      // The variable is set only around the child's run, so the PDF tools started further down do
      // not inherit it and fill their own output with loader lines.
      ScopedEnv trace("LD_DEBUG", "files");
      r = Zembra(args);
    }
    // Standard error is full of the loader's trace here, so a failure prints standard output
    // instead.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
    for (const char* library : {"file=libcairo.so", "file=libfontconfig.so", "file=libfreetype.so"})
      EXPECT_EQ(r.err.find(library) != std::string::npos, c.metafile) << library;
    if (!c.metafile) continue;
    // The red band over the top half, the text below it.
    zbrpdf::Raster page = zbrpdf::RenderPage(pdf, 0);
    ASSERT_TRUE(page.ok());
    // The point lies in the middle of the red band, away from its edges. The tolerance of 40
    // leaves room for small colour differences in rendering.
    EXPECT_LE(zbrpdf::ColourDistance(page, page.width / 2, page.height / 4, 255, 0, 0), 40);
    int dark = 0;
    // The rows from 55 to 95 percent of the height and the left half of the width hold the text,
    // which starts at 10, 70 of 100. White and red both have a high red component, so a value
    // below 128 counts only dark pixels, and the band cannot pass for text.
    for (int y = page.height * 55 / 100; y < page.height * 95 / 100; ++y)
      for (int x = 0; x < page.width / 2; ++x) dark += page.R(x, y) < 128 ? 1 : 0;
    EXPECT_GT(dark, 20) << "no text drawn";
  }
}

// Without a usable cairo, a metafile goes to the failure policy with the
// loader's text, by either route; the process goes on to report it.
TEST_F(CliTest, AMetafileFailsWhenTheGraphicsLibrariesCannotBeLoaded) {
  const std::string drawing = WriteDrawing(dir_.File("drawing.emf"));
  const std::string missing = std::string(ZBR_CAIRO_SONAME) + " has no function ";
  struct Case {
    const char* label;
    std::vector<std::string> calls;
    std::string error;
    std::string failure;
  };
  // The two routes word the failure differently. The loader's text is expected in the log on
  // standard output, the summary of the failed run on standard error.
  const Case cases[] = {
      {"bitmap", {}, "ERROR: EMF playback: " + missing, "Windows could not process EMF file"},
      {"native", {"-c", "ZBR_MetaToNativePDF()"}, "ERROR: " + missing, "RenderEMF failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string pdf = dir_.File(std::string(c.label) + ".pdf");
    std::vector<std::string> args = c.calls;
    args.insert(args.end(), {"-o", pdf, drawing});
    CommandResult r;
    {
      ScopedEnv standIn("LD_LIBRARY_PATH", ZBR_STAND_IN_LIB_DIR);
      r = Zembra(args);
    }
    // The drawing is an input with -o, so the failed run's own result 3 becomes the exit status. A
    // child that crashed would not give this orderly result.
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
    EXPECT_FALSE(zbrtest::PathExists(pdf));
  }
}

}  // namespace
