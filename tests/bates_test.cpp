// Bates numbers as a user sees them: the text each page shows (numbers,
// page numbers, date, time and file tokens), the counter file between pages
// and runs, the two text styles and line breaks, colours, the nine positions
// in four rotations, the box behind the text and the log line per page.
#include <gtest/gtest.h>
#include <hpdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::WordBox;
using zbrpdf::WordBoxes;

using zbrpdf::PdfJson;

// ---- what a page's content stream shows ----

struct TextRun {
  std::string font;  // base font name, "Times-Roman"
  double size = 0;
  // The operand of Tr: 0 fills the glyphs, 2 fills and then strokes them. The stroke colour
  // therefore matters to the eye only with mode 2.
  int mode = 0;  // text rendering mode
  double fill[3] = {0, 0, 0};
  double stroke[3] = {0, 0, 0};
  // The six operands of Tm in their order. The first four hold the rotation (cos, sin, -sin, cos),
  // and m[4] and m[5] are the origin of the baseline in points from the page's lower left corner.
  double m[6] = {1, 0, 0, 1, 0, 0};  // text matrix
  std::string bytes;                 // the string as shown (WinAnsi bytes)
};

// One rectangle with the colours in force when it was painted, not when its path was built. For
// "S" the fill is recorded too, though nothing was filled with it.
struct PaintedBox {
  std::string op;  // "B" filled and outlined, "S" outlined
  double fill[3] = {0, 0, 0};
  double stroke[3] = {0, 0, 0};
  double x = 0, y = 0, w = 0, h = 0;
};

// What ReadMarks gathers from one page, in drawing order, so texts[k] is the k-th string shown. ok
// stays false when the PDF or the page's drawing could not be read, and the lists are then empty.
struct PageMarks {
  bool ok = false;
  double width = 0, height = 0;
  std::vector<TextRun> texts;
  std::vector<PaintedBox> boxes;
};

// A literal string from its '(' on, escapes decoded; i ends behind ')'.
std::string ReadLiteral(const std::string& s, size_t& i) {
  std::string out;
  // Counts the unescaped parentheses open inside the string, so that only the ')' matching the
  // first '(' ends it: "(a(b)c)" gives a(b)c. When no such ')' comes, the loop runs out and i is
  // left at the end of the content, which also ends the caller's loop.
  int depth = 0;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    // A backslash that is the last byte has nothing to escape and is taken as it stands, which
    // keeps the read of s[++i] inside the string.
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      if (e >= '0' && e <= '7') {
        // One to three octal digits make one byte: \351 is 3 * 64 + 5 * 8 + 1 = 233, or 0xE9, the
        // WinAnsi code of an e with an acute accent.
        int value = 0;
        for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i) value = value * 8 + (s[i] - '0');
        // The digit loop ends one position behind the last digit, and the outer loop adds one
        // again. Without the step back the character after the escape would be lost.
        --i;
        out += static_cast<char>(value);
      } else {
        const char* from = "nrtbf";
        const char* to = "\n\r\t\b\f";
        const char* hit = strchr(from, e);
        out += hit ? to[hit - from] : e;
      }
    } else if (c == '(') {
      ++depth;
      out += c;
    } else if (c == ')') {
      if (depth-- == 0) {
        ++i;
        return out;
      }
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// Follows the page's resources to the font behind a resource name. The name keeps its leading '/',
// as the keys of the JSON do, while the result is returned without one so that it compares with
// names such as "Times-Roman".
std::string BaseFontOf(const PdfJson& doc, const zbrpdf::Json& page, const std::string& resource) {
  const zbrpdf::Json& fonts = doc.Resolve(doc.Resolve(page["/Resources"])["/Font"]);
  std::string name = doc.Resolve(fonts[resource])["/BaseFont"].String();
  // A font that is not found gives an empty name, and substr(1) on an empty string would throw.
  return name.empty() ? name : name.substr(1);
}

// Replays the page's content stream with a small interpreter: operands are collected until an
// operator arrives, the operator changes the state or records a mark, and the operands are
// dropped. It follows only the operators named below. Others, cm and Td among them, leave the
// state alone, so the positions are those written by Tm and re.
PageMarks ReadMarks(const std::string& pdf, size_t pageIndex) {
  PageMarks marks;
  PdfJson doc = zbrpdf::InspectPdf(pdf);
  // An EXPECT and a plain return, because the ASSERT macros can only be used in functions that
  // return void. Callers see the failure again through ok or through the empty lists.
  EXPECT_TRUE(doc.ok) << doc.error;
  if (!doc.ok) return marks;
  const zbrpdf::Json& page = doc.Page(pageIndex);
  const zbrpdf::Json& box = page["/MediaBox"];
  // A MediaBox holds two corners, not a size. Subtracting gives the right width and height also
  // when the lower left corner is not at 0, 0.
  marks.width = box[2].Number() - box[0].Number();
  marks.height = box[3].Number() - box[1].Number();
  zbrpdf::PageDrawing drawing = zbrpdf::ReadPageDrawing(pdf, doc, pageIndex);
  if (!drawing.ok) return marks;
  const std::string& s = drawing.content;

  // The current state has the same type as the result, so showing a string is a copy of the state
  // with the bytes added. Its bytes stay empty until then.
  TextRun state;
  std::vector<TextRun> saved;
  std::vector<double> numbers;
  // The last name and the last string seen. They are not cleared by an operator, since Tf and Tj
  // read them right after they were written.
  std::string name, literal;
  PaintedBox pendingBox;
  bool haveBox = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '(') {
      literal = ReadLiteral(s, i);
      continue;
    }
    size_t start = i;
    // Steps over the token's own '/', at which the scan below would otherwise stop at once. That
    // would give an empty token and an i that never moves on.
    if (c == '/') ++i;
    while (i < s.size() && !isspace(static_cast<unsigned char>(s[i])) && s[i] != '(' && s[i] != '/') ++i;
    std::string token = s.substr(start, i - start);
    char* end = nullptr;
    double number = strtod(token.c_str(), &end);
    if (token[0] == '/') {
      name = token;
      continue;
    }
    // Only a token that strtod uses up to its last character is an operand. Anything else falls
    // through and is handled as an operator.
    if (end != token.c_str() && *end == '\0') {
      numbers.push_back(number);
      continue;
    }
    size_t n = numbers.size();
    // Counts from the end of the operands: with 1 0 0 before rg, arg(0, 3) is the 1. Left-over
    // numbers in front of the operator's own do no harm, and the checks of n keep the index from
    // going below 0.
    auto arg = [&](size_t k, size_t count) { return numbers[n - count + k]; };
    if (token == "q") {
      // The whole state is saved, so the colours set for a box inside q and Q are gone when the
      // text after it is recorded.
      saved.push_back(state);
    } else if (token == "Q" && !saved.empty()) {
      state = saved.back();
      saved.pop_back();
    } else if (token == "rg" && n >= 3) {
      for (size_t k = 0; k < 3; ++k) state.fill[k] = arg(k, 3);
    } else if (token == "RG" && n >= 3) {
      for (size_t k = 0; k < 3; ++k) state.stroke[k] = arg(k, 3);
    } else if (token == "Tf" && n >= 1) {
      // Tf takes a name and a number. The name was kept aside by the '/' branch, so only the size
      // is among the numbers.
      state.font = BaseFontOf(doc, page, name);
      state.size = arg(0, 1);
    } else if (token == "Tr" && n >= 1) {
      state.mode = static_cast<int>(arg(0, 1));
    } else if (token == "Tm" && n >= 6) {
      for (size_t k = 0; k < 6; ++k) state.m[k] = arg(k, 6);
    } else if (token == "Tj") {
      TextRun run = state;
      run.bytes = literal;
      marks.texts.push_back(run);
    } else if (token == "re" && n >= 4) {
      // A rectangle is only a path until an operator paints it. Of several in a row the last one
      // counts, and after painting haveBox makes the next paint operator wait for a new rectangle.
      pendingBox = PaintedBox{};
      pendingBox.x = arg(0, 4);
      pendingBox.y = arg(1, 4);
      pendingBox.w = arg(2, 4);
      pendingBox.h = arg(3, 4);
      haveBox = true;
    } else if ((token == "B" || token == "S" || token == "f") && haveBox) {
      pendingBox.op = token;
      for (size_t k = 0; k < 3; ++k) {
        pendingBox.fill[k] = state.fill[k];
        pendingBox.stroke[k] = state.stroke[k];
      }
      // The border fill of the page step is no Bates box.
      if (token != "f") marks.boxes.push_back(pendingBox);
      haveBox = false;
    }
    numbers.clear();
  }
  marks.ok = true;
  return marks;
}

// ---- font metrics, from libHaru itself ----

struct Metrics {
  double ascent = 0;   // points above the baseline
  double descent = 0;  // points below it
  double height() const { return ascent + descent; }
};

// Lets unique_ptr free the document with HPDF_Free. HPDF_Doc is itself a pointer type, which is
// why its users strip the pointer to name the type held.
struct DocFree {
  void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// libHaru gives both values in thousandths of the font size, with the descent negative. It is
// negated here, so -217 at size 10 becomes 2.17. The font belongs to the document, so the document
// has to live until both values have been read.
Metrics FontMetrics(const char* font, int size) {
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(HPDF_New(nullptr, nullptr));
  HPDF_Font f = HPDF_GetFont(doc.get(), font, "WinAnsiEncoding");
  return Metrics{size * HPDF_Font_GetAscent(f) / 1000.0, -(size * HPDF_Font_GetDescent(f) / 1000.0)};
}

// The width in points of text given as WinAnsi bytes, one byte to a character. The value from
// libHaru is in thousandths of the font size, so it is scaled like the metrics above.
double TextWidth(const char* font, int size, const std::string& text) {
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(HPDF_New(nullptr, nullptr));
  HPDF_Font f = HPDF_GetFont(doc.get(), font, "WinAnsiEncoding");
  HPDF_TextWidth tw =
      HPDF_Font_TextWidth(f, reinterpret_cast<const HPDF_BYTE*>(text.data()), static_cast<HPDF_UINT>(text.size()));
  return tw.width * size / 1000.0;
}

// ---- the fixture ----

// Pages of the text on each page of a PDF, as pdftotext reads them.
std::vector<std::string> PageTexts(const std::string& pdf) {
  std::vector<std::string> pages;
  std::string all = zbrpdf::PdfText(pdf);
  std::stringstream in(all);
  std::string page;
  while (std::getline(in, page, '\f')) {
    // pdftotext puts blanks and newlines round a page's text that depend on the layout. They are
    // trimmed at both ends, while those between words and lines stay. A page of nothing else
    // becomes an empty string, so that the pages after it keep their index.
    size_t first = page.find_first_not_of(" \n");
    size_t last = page.find_last_not_of(" \n");
    pages.push_back(first == std::string::npos ? "" : page.substr(first, last - first + 1));
  }
  // What follows the last form feed is no page. The same step drops a last page without text, so
  // an expected list must not end in an empty entry.
  if (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

// The text of every "Bates Number: " line, in order.
std::vector<std::string> BatesLogLines(const std::string& log) {
  std::vector<std::string> texts;
  const std::string head = "Bates Number: ";
  for (const std::string& m : zbrpdf::LogMessages(log))
    if (m.rfind(head, 0) == 0) texts.push_back(m.substr(head.size()));
  return texts;
}

// The search goes on behind the text just put in, so a replacement that contains the searched text
// does not loop. The searched text must not be empty, as an empty one is found again at every
// position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class BatesTest : public zbrpdf::JobTest {
 protected:
  void TearDown() override {
    // The environment belongs to the whole process, and the format table sets other clocks.
    // Putting the pinned time back keeps a later test from running at 00:30 or 12:05.
    setenv("ZBR_TEST_FIXED_TIME", zbrpdf::kPinnedTime, 1);
    JobTest::TearDown();
  }

  // A white page of w x h points (72 dots per inch).
  void WritePage(const std::string& name, int w, int h) {
    zbrimg::JpegOptions opt;
    opt.width = w;
    opt.height = h;
    // A plain white image leaves the text and the box as the only things that can colour a
    // rendered pixel.
    opt.solid = true;
    opt.solidColor = zbrimg::Rgb8{255, 255, 255};
    zbrimg::WriteJpeg(In(name), opt);
  }

  // One PDF of the named pages; the run must succeed.
  zbrpdf::RunOutcome Convert(const std::vector<std::string>& images, const std::string& output) {
    // The same name may appear several times, and each entry makes a page of its own. Only files
    // in the input folder can be listed this way.
    for (const std::string& image : images) Add(In(image));
    zbrpdf::RunOutcome run = MakePdf(Out(output));
    // The failure is recorded but the test goes on, so the caller's own checks still run and
    // report what they find.
    EXPECT_EQ(run.result, 0) << run.error << "\n" << run.log;
    return run;
  }
};

// ---- the text of each page ----

enum class Counter { kNone, kMissing, kHolds };

// Each case sets up one job and runs it once or more. It then compares the same expected texts
// with the log, with pdftotext where the text fits the page, and with the bytes drawn, and at the
// end checks the counter file.
TEST_F(BatesTest, FormatTableWithFixedClock) {
  struct Case {
    const char* label;
    std::string format;
    // The start number is used only when there is no counter file to read. With a file the first
    // page gets the file's number plus the increment: 17 and 1000 give 1017, whatever the start
    // number is.
    int number, increment;
    // kNone names no counter file, kMissing names one that does not exist yet, and kHolds names
    // one that is filled with counterBefore first.
    Counter counter;
    const char* counterBefore;  // with kHolds
    const char* clock;          // null: 2021-03-05 09:05:07 (a Friday)
    const char* image;
    int pages;
    std::vector<std::vector<std::string>> runs;  // text per page of each run; {in} is the input folder
    // The file holds the last number used, not the next one, and ends without a newline. After
    // runs of 1, 2 and 3, 4 it is exactly "4".
    const char* counterAfter;                    // the counter file's bytes at the end, or null
    bool visible;                                // short enough to read back with pdftotext
  };
  // With 480 characters in front, 20 are left for the path. The END behind it disappears only if
  // the path has at least 20 characters. "/page.jpg" has 9 of them, so the input folder's own path
  // must have 11 or more.
  const std::string x480(480, 'x');
  // 494 characters and the six of Friday make exactly 500, the longest text that is kept whole.
  const std::string x494(494, 'x');
  const Counter kNone = Counter::kNone, kMissing = Counter::kMissing, kHolds = Counter::kHolds;
  // The number is a 32-bit value printed as a signed one. 4294967290 + 5 is 4294967295 and prints
  // as -1; adding 5 again passes the end, and the page gets 1, not 4. Padding counts the sign, so
  // -5 under BBB becomes -05. With increment 0 the number moves on once per document: 41 in the
  // file gives 42 on both pages, then 43 in the next run.
  const Case cases[] = {
      {"BN-BBBBBB without a counter file: every page the start number",
       "BN-BBBBBB", 1, 1, kNone, nullptr, nullptr, "page.jpg", 2, {{"000001", "000001"}}, nullptr, true},
      {"a missing counter file is created and continued by the next run",
       "BN-BBBBBB", 1, 1, kMissing, nullptr, nullptr, "page.jpg", 2, {{"000001", "000002"}, {"000003", "000004"}},
       "4", true},
      {"increment 0: one number per document",
       "BN-", 1, 0, kHolds, "41", nullptr, "page.jpg", 2, {{"42", "42"}, {"43", "43"}}, "43", true},
      {"-1 in the file is the largest 32-bit value: back to 1",
       "BN-", 1, 1, kHolds, "-1", nullptr, "page.jpg", 1, {{"1"}}, "1", true},
      {"4294967290 + 5 prints as -1, the next page wraps to 1",
       "BN-", 1, 5, kHolds, "4294967290", nullptr, "page.jpg", 2, {{"-1", "1"}}, "1", true},
      {"past 2147483647 the number prints negative",
       "BN-", 1, 1, kHolds, "2147483647", nullptr, "page.jpg", 2, {{"-2147483648", "-2147483647"}}, "-2147483647",
       true},
      {"blanks before the number are skipped, what follows it ignored",
       "BN-", 1, 1000, kHolds, " \n\t17 pages so far", nullptr, "page.jpg", 2, {{"1017", "2017"}}, "2017", true},
      {"without a counter file neither number nor increment changes",
       "BN-BBB", -5, 7, kNone, nullptr, nullptr, "page.jpg", 2, {{"-05", "-05"}}, nullptr, true},
      {"padding is capped at 10 digits",
       "BN-BBBBBBBBBBBB", 42, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"0000000042"}}, nullptr, true},
      {"one letter B pads nothing, the run ends at the first other letter",
       "BN-B|BN-BBx", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"1|01x"}}, nullptr, true},
      {"page numbers and the year",
       "PG-PPP of DT-YEAR", 1, 1, kNone, nullptr, nullptr, "page.jpg", 2, {{"001 of 2021", "002 of 2021"}}, nullptr,
       true},
      {"page numbers pad to 4 digits only",
       "PG-PPPPPP PG-", 1, 1, kNone, nullptr, nullptr, "page.jpg", 2, {{"0001 1", "0002 2"}}, nullptr, true},
      {"date numbers",
       "DT-DD DT-D DT-MM DT-M DT-YY DT-YEAR", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"05 5 03 3 21 2021"}},
       nullptr, true},
      {"day names",
       "DT-Day DT-DAY DT-Dy DT-DY", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"Friday FRIDAY Fri FRI"}},
       nullptr, true},
      {"month names",
       "DT-Month DT-MONTH DT-Mon DT-MON", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"March MARCH Mar MAR"}},
       nullptr, true},
      {"time tokens",
       "TM-HH TM-H TM-h TM-MM TM-M TM-SS TM-S TM-AMPM TM-ampm", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1,
       {{"09 9 9 05 5 07 7 AM am"}}, nullptr, true},
      {"12:05 is 0:05 PM",
       "TM-h:TM-MM TM-AMPM", 1, 1, kNone, nullptr, "2024-06-30 12:05:00", "page.jpg", 1, {{"0:05 PM"}}, nullptr,
       true},
      {"00:30 is 0:30 am",
       "TM-HH:TM-MM TM-h:TM-M TM-ampm DT-Dy", 1, 1, kNone, nullptr, "2024-07-01 00:30:09", "page.jpg", 1,
       {{"00:30 0:30 am Mon"}}, nullptr, true},
      {"an unknown text behind a head drops only the head",
       "DT-Quit TM-xyz FN-you", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"Quit xyz you"}}, nullptr, true},
      {"heads are case-sensitive",
       "bn-BB dt-YEAR Pg-P", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"bn-BB dt-YEAR Pg-P"}}, nullptr, true},
      {"file name tokens",
       "FN-Name|FN-File|FN-Namex", 1, 1, kNone, nullptr, nullptr, "box 3.jpg", 1, {{"box 3|box 3.jpg|box 3x"}},
       nullptr, true},
      {"the name is cut at the last dot only",
       "FN-Name", 1, 1, kNone, nullptr, nullptr, "a.b.c.jpg", 1, {{"a.b.c"}}, nullptr, true},
      {"the path as listed",
       "[FN-Path]", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{"[{in}/page.jpg]"}}, nullptr, false},
      {"a text of exactly 500 characters",
       x494 + "DT-Day", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{x494 + "Friday"}}, nullptr, false},
      {"a longer expansion is cut at 500 characters",
       x480 + "FN-PathEND", 1, 1, kNone, nullptr, nullptr, "page.jpg", 1, {{x480 + "{in}/page.jpg"}}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Flag 8 turns on the log line per page that BatesLogLines reads. Without it the list of
    // logged texts would be empty.
    Fresh(8);
    setenv("ZBR_TEST_FIXED_TIME", c.clock ? c.clock : zbrpdf::kPinnedTime, 1);
    WritePage(c.image, 400, 100);
    const std::string counterPath = Out("counter.txt");
    // The cases use one counter path, so a file left by the case before is removed here. Otherwise
    // kMissing would continue that file's number. It does not matter when there is nothing to
    // remove.
    unlink(counterPath.c_str());
    if (c.counter == Counter::kHolds) zbrtest::WriteFile(counterPath, c.counterBefore);
    EXPECT_EQ(ZBR_BatesFormat(c.format.c_str()), 0);
    if (c.counter != Counter::kNone) {
      EXPECT_EQ(ZBR_BatesFile(counterPath.c_str()), 0);
    }
    EXPECT_EQ(ZBR_BatesNumber(c.number), 0);
    EXPECT_EQ(ZBR_BatesIncrement(c.increment), 0);
    // The format, the counter file, the number and the increment are set once above and hold for
    // all runs. Only the images are listed again, and each run writes a PDF of its own.
    for (size_t r = 0; r < c.runs.size(); ++r) {
      SCOPED_TRACE("run " + std::to_string(r + 1));
      std::vector<std::string> expected;
      // The input folder is known only at run time, so {in} is filled in here. The cut comes after
      // that, because the limit of 500 applies to the expanded text.
      for (const std::string& text : c.runs[r]) expected.push_back(Replace(text, "{in}", InDir()).substr(0, 500));
      const std::string pdf = "bates" + std::to_string(r) + ".pdf";
      zbrpdf::RunOutcome run = Convert(std::vector<std::string>(static_cast<size_t>(c.pages), c.image), pdf);
      EXPECT_EQ(BatesLogLines(run.log), expected);
      if (c.visible) {
        EXPECT_EQ(PageTexts(Out(pdf)), expected);
      }
      // What is drawn is the whole text, also where it runs off the page.
      for (size_t p = 0; p < expected.size(); ++p) {
        PageMarks marks = ReadMarks(Out(pdf), p);
        // None of these formats has a line break, so a page must show exactly one string. The
        // ASSERT also protects the index below. The texts are plain ASCII, for which the bytes
        // drawn and the UTF-8 in the table are the same.
        ASSERT_EQ(marks.texts.size(), 1u);
        EXPECT_EQ(marks.texts[0].bytes, expected[p]);
      }
    }
    if (c.counterAfter) {
      EXPECT_EQ(zbrtest::ReadFile(counterPath), c.counterAfter);
    } else {
      // Without a counter file the run must not create one either.
      EXPECT_FALSE(zbrtest::PathExists(counterPath));
    }
  }
}

// In the format table 41 with increment 0 gives 42, as the step is taken once for the document.
// Here the first page is the placeholder for an image that cannot be read. It shows only its own
// text and no number, no step is taken, and the pages after it show 41 and leave the file as it
// was.
TEST_F(BatesTest, IncrementZeroKeepsTheNumberWhenThePlaceholderIsPageOne) {
  WritePage("page.jpg", 300, 100);
  const std::string counterPath = Out("counter.txt");
  zbrtest::WriteFile(counterPath, "41");
  ASSERT_EQ(ZBR_BatesFormat("BN-"), 0);
  ASSERT_EQ(ZBR_BatesFile(counterPath.c_str()), 0);
  ASSERT_EQ(ZBR_BatesIncrement(0), 0);
  // Supplies the page that stands in for a broken image. The run then goes on and succeeds instead
  // of ending at broken.jpg.
  ASSERT_EQ(ZBR_LoadImageFailurePage_Real(200, 200, 1.0, 1.0, 1.0, "Missing"), 0);
  zbrtest::WriteFile(In("broken.jpg"), "not a JPEG file");
  Add(In("broken.jpg"));
  Add(In("page.jpg"));
  Add(In("page.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("placeholder.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(PageTexts(Out("placeholder.pdf")), (std::vector<std::string>{"Missing", "41", "41"}));
  EXPECT_EQ(zbrtest::ReadFile(counterPath), "41");
}

// The format is UTF-8. The log keeps it unchanged, while the page shows one Windows-1252 byte per
// character: C3 A9 becomes E9 and E2 82 AC, the euro sign, becomes 80. The last character has no
// place in that code page and is drawn as a question mark.
TEST_F(BatesTest, TextIsDrawnInWindows1252) {
  WritePage("page.jpg", 300, 100);
  LogFlags(8);
  ASSERT_EQ(ZBR_BatesFormat("Caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5"), 0);
  zbrpdf::RunOutcome run = Convert({"page.jpg"}, "ansi.pdf");
  EXPECT_EQ(BatesLogLines(run.log), (std::vector<std::string>{"Caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5"}));
  PageMarks marks = ReadMarks(Out("ansi.pdf"), 0);
  ASSERT_EQ(marks.texts.size(), 1u);
  EXPECT_EQ(marks.texts[0].bytes, "Caf\xE9 \x80 ?");
  EXPECT_EQ(PageTexts(Out("ansi.pdf")), (std::vector<std::string>{"Caf\xC3\xA9 \xE2\x82\xAC ?"}));
}

// ---- the counter file that cannot be trusted ----

TEST_F(BatesTest, CounterFileErrorPath) {
  struct Case {
    const char* label;
    std::function<std::string(const std::string& dir)> prepare;  // makes the counter, returns its path
    // With 3 the run must fail, name the file in its error, leave no PDF and not touch the
    // counter. With 0 the pages are compared instead.
    int result;
    const char* problem;             // the error after "Bates counter file [path] ", or null
    std::vector<std::string> pages;  // with result 0
  };
  // Makes a prepare function for a counter file with the given bytes. The inner lambda keeps only
  // the pointer, which stays valid because the callers pass string literals.
  auto holding = [](const char* bytes) {
    return [bytes](const std::string& dir) {
      std::string path = dir + "/counter.txt";
      zbrtest::WriteFile(path, bytes);
      return path;
    };
  };
  const Case cases[] = {
      {"an empty file is not overwritten", holding(""), 3, "does not hold a number", {}},
      {"blanks only", holding("  \n\n"), 3, "does not hold a number", {}},
      {"text before any digit", holding("page 17"), 3, "does not hold a number", {}},
      {"a sign without digits", holding("-x5"), 3, "does not hold a number", {}},
      {"a folder",
       [](const std::string& dir) {
         std::string path = dir + "/folder";
         // Linux lets a folder be opened for reading and fails only the read itself. The expected
         // error is therefore the one about the content, not the one for a file that cannot be
         // opened.
         mkdir(path.c_str(), 0700);
         return path;
       },
       3,
       "does not hold a number",
       {}},
      {"a name that cannot be opened (a link to itself)",
       [](const std::string& dir) {
         std::string path = dir + "/loop.txt";
         // Following the link never ends, so opening it fails although the name exists. This must
         // not be taken for a missing counter, which would start the numbers anew.
         EXPECT_EQ(symlink("loop.txt", path.c_str()), 0);
         return path;
       },
       3,
       "could not be read",
       {}},
      {"a counter that cannot be written keeps the start number",
       [](const std::string& dir) { return dir + "/no such folder/counter.txt"; },
       0,
       nullptr,
       {"7", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(0);
    WritePage("page.jpg", 300, 100);
    // A new folder for each case, so that no counter, folder or link from the case before is in
    // the way.
    zbrtest::ScratchDir counterDir("counter");
    const std::string path = c.prepare(counterDir.path());
    const std::string before = zbrtest::PathExists(path) ? zbrtest::ReadFile(path) : "";
    ASSERT_EQ(ZBR_BatesFormat("BN-"), 0);
    ASSERT_EQ(ZBR_BatesFile(path.c_str()), 0);
    ASSERT_EQ(ZBR_BatesNumber(7), 0);
    Add(In("page.jpg"));
    Add(In("page.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("counter.pdf"));
    EXPECT_EQ(run.result, c.result) << run.log;
    if (c.problem) {
      const std::string message = "Bates counter file [" + path + "] " + c.problem;
      EXPECT_EQ(run.error, message);
      EXPECT_TRUE(zbrpdf::HasMessage(run.log, "Error: " + message)) << run.log;
      EXPECT_FALSE(zbrtest::PathExists(Out("counter.pdf")));
      // lstat looks at the name itself. With stat the link to itself would fail here. That the
      // call succeeds also shows that the name is still there, and only a regular file has bytes
      // to compare.
      struct stat st;
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(zbrtest::ReadFile(path), before);
      }
    } else {
      // Here the counter's folder does not exist, so there is nothing to read and nothing can be
      // written. The run still succeeds, and both pages get the start number 7 instead of 7 and 8.
      EXPECT_EQ(PageTexts(Out("counter.pdf")), c.pages);
      EXPECT_FALSE(zbrtest::PathExists(path));
    }
  }
}

TEST_F(BatesTest, UnreadableCounterFileIsNotOverwritten) {
  // File modes do not stop root from reading, so the error this test waits for would not come.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WritePage("page.jpg", 300, 100);
  const std::string path = Out("counter.txt");
  zbrtest::WriteFile(path, "41");
  // Write permission without read permission: a run that ignored the failed read could still
  // overwrite the 41.
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  ASSERT_EQ(ZBR_BatesFormat("BN-"), 0);
  ASSERT_EQ(ZBR_BatesFile(path.c_str()), 0);
  Add(In("page.jpg"));
  zbrpdf::RunOutcome run = MakePdf(Out("counter.pdf"));
  // The mode is put back before the checks, since ReadFile below has to read the file again.
  chmod(path.c_str(), 0600);
  EXPECT_EQ(run.result, 3);
  EXPECT_EQ(run.error, "Bates counter file [" + path + "] could not be read");
  EXPECT_EQ(zbrtest::ReadFile(path), "41");
}

// Each case makes a run that fails after two numbered pages and then a run that succeeds. The
// numbers logged by the first must not reach the counter file, and the second must hand them out
// again.
TEST_F(BatesTest, OnlyASavedPdfAdvancesTheCounter) {
  WritePage("page.jpg", 300, 100);
  // The file exists while the images are listed and is removed before the run starts, so the run
  // meets the gap only at the third image.
  zbrtest::WriteFile(In("missing.jpg"), "");
  struct Case {
    const char* label;
    const char* before;  // the counter file's bytes, or null when there is none
  };
  const Case cases[] = {{"a counter file holding 41", "41"}, {"no counter file yet", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(8);
    const std::string counterPath = Out("counter.txt");
    unlink(counterPath.c_str());
    if (c.before) zbrtest::WriteFile(counterPath, c.before);
    ASSERT_EQ(ZBR_BatesFormat("BN-"), 0);
    ASSERT_EQ(ZBR_BatesFile(counterPath.c_str()), 0);
    // Differs on purpose from what the file gives, so the numbers show their source: 42 and 43
    // follow the 41 in the file, while 100 and 101 mean that no file was found.
    ASSERT_EQ(ZBR_BatesNumber(100), 0);
    // Two numbered pages, then an image that ends the run before the save.
    Add(In("page.jpg"));
    Add(In("page.jpg"));
    Add(In("missing.jpg"));
    unlink(In("missing.jpg").c_str());
    zbrpdf::RunOutcome failed = MakePdf(Out("failed.pdf"));
    EXPECT_EQ(failed.result, 3) << failed.log;
    // Shows that two numbers had really been given out when the run failed. Without this check an
    // unchanged counter would prove nothing.
    EXPECT_EQ(BatesLogLines(failed.log).size(), 2u) << failed.log;
    if (c.before) {
      EXPECT_EQ(zbrtest::ReadFile(counterPath), c.before);
    } else {
      // A failed run must not leave a new counter file behind, not even one with the start number.
      EXPECT_FALSE(zbrtest::PathExists(counterPath));
    }
    // The next run hands out the same numbers again, and keeps them.
    zbrtest::WriteFile(In("missing.jpg"), "");
    const std::vector<std::string> expected =
        c.before ? std::vector<std::string>{"42", "43"} : std::vector<std::string>{"100", "101"};
    zbrpdf::RunOutcome saved = Convert({"page.jpg", "page.jpg"}, "saved.pdf");
    EXPECT_EQ(PageTexts(Out("saved.pdf")), expected);
    EXPECT_EQ(zbrtest::ReadFile(counterPath), expected.back());
  }
}

TEST_F(BatesTest, RunsSharingACounterFileNeverShareANumber) {
  // Four host programs at once, eight numbered pages each: every number
  // from 1 to 32 is used exactly once and the file ends at 32.
  WritePage("page.jpg", 300, 100);
  // The file does not exist when the runs begin, so one of them starts at 1 and the others
  // continue from what they find.
  const std::string counterPath = Out("shared.txt");
  constexpr int kRuns = 4, kPages = 8;
  // Sized before the threads start. Each thread writes only its own element and the vector never
  // grows, so no lock is needed.
  std::vector<zbrtest::CommandResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    // r is copied, because the loop changes it while the thread runs. Everything else is used by
    // reference and outlives the threads, which are joined below.
    runs.emplace_back([&, r] {
      // Every thread waits for a program of its own, so the runs are separate processes that meet
      // only at the counter file. Each has its own log and PDF, while the temporary folder and the
      // image are shared.
      std::vector<std::string> argv = {zbrtest::CliPath(),
                                       "-c",
                                       "ZBR_Log(\"" + Out("run" + std::to_string(r) + ".log") + "\", 8)",
                                       "-c",
                                       "ZBR_TempPath(\"" + TempDir() + "\")",
                                       "-c",
                                       "ZBR_BatesFormat(\"BN-\")",
                                       "-c",
                                       "ZBR_BatesFile(\"" + counterPath + "\")",
                                       "-o",
                                       Out("run" + std::to_string(r) + ".pdf")};
      for (int p = 0; p < kPages; ++p) argv.push_back(In("page.jpg"));
      results[static_cast<size_t>(r)] = zbrtest::Run(argv);
    });
  }
  for (std::thread& t : runs) t.join();
  std::vector<int> numbers;
  for (int r = 0; r < kRuns; ++r) {
    EXPECT_EQ(results[static_cast<size_t>(r)].exitCode, 0) << results[static_cast<size_t>(r)].err;
    std::vector<std::string> texts = BatesLogLines(zbrtest::ReadFile(Out("run" + std::to_string(r) + ".log")));
    // A short list would not fail the loop below, which only compares neighbours, so the length is
    // checked first. Numbers in an unbroken row show that no other run takes one between two pages
    // of this run.
    EXPECT_EQ(texts.size(), static_cast<size_t>(kPages));
    // One run's pages are numbered one after the other.
    for (size_t p = 1; p < texts.size(); ++p) EXPECT_EQ(atoi(texts[p].c_str()), atoi(texts[p - 1].c_str()) + 1);
    for (const std::string& text : texts) numbers.push_back(atoi(text.c_str()));
  }
  // Which run comes first is open, so the numbers are sorted before the comparison. Equality with
  // 1 to 32 rules out both a number used twice and a gap.
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> all;
  for (int n = 1; n <= kRuns * kPages; ++n) all.push_back(n);
  EXPECT_EQ(numbers, all);
  EXPECT_EQ(zbrtest::ReadFile(counterPath), std::to_string(kRuns * kPages));
}

// ---- text styles, lines and colours ----

struct Style {
  const char* font;
  int size;
};

TEST_F(BatesTest, TwoFontsAndLineBreaks) {
  struct Line {
    std::string text;  // as shown
    // The style sets the line's height even when the line is empty. The mark selects the second
    // style only at the start of a line.
    int style;         // 1 or 2
  };
  struct Case {
    const char* label;
    const char* format;
    Style style1, style2;
    std::vector<Line> lines;  // every line of the text, empty ones too
  };
  const Case cases[] = {
      {"a second line in the second font",
       "Bates~<F2>Confidential",
       {"Helvetica", 10},
       {"Courier-Bold", 14},
       {{"Bates", 1}, {"Confidential", 2}}},
      {"the second font first, an empty line taking its height",
       "<F2>Top~~Bottom",
       {"Times-Roman", 12},
       {"Helvetica-Bold", 20},
       {{"Top", 2}, {"", 1}, {"Bottom", 1}}},
      {"three lines in the first font",
       "One~Two~Three",
       {"Times-Bold", 9},
       {"Courier", 30},
       {{"One", 1}, {"Two", 1}, {"Three", 1}}},
      {"a mark later in a line is shown", "A<F2>B", {"Courier", 10}, {"Times-Roman", 10}, {{"A<F2>B", 1}}},
      {"a line of the mark alone shows nothing",
       "<F2>~Last",
       {"Courier", 10},
       {"Times-Roman", 16},
       {{"", 2}, {"Last", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(0);
    WritePage("page.jpg", 400, 300);
    ASSERT_EQ(ZBR_BatesFormat(c.format), 0);
    ASSERT_EQ(ZBR_BatesFont_Real(c.style1.size, c.style1.font, 0, 0, 0, 1, 0, 0, 0), 0);
    // Both styles are set for every case, so a line drawn in the wrong one shows in its font name,
    // its size or its position.
    ASSERT_EQ(ZBR_BatesFont2_Real(c.style2.size, c.style2.font, 0, 0, 0, 1, 0, 0, 0), 0);
    ASSERT_EQ(ZBR_BatesLocation(1, 1, 0, 0), 0);
    Convert({"page.jpg"}, "lines.pdf");
    PageMarks marks = ReadMarks(Out("lines.pdf"), 0);
    ASSERT_TRUE(marks.ok);

    // Top left, rotation 0: the first ascent ends 1 point below the top,
    // each baseline one line height and 1 point below the one before.
    std::vector<std::string> shown;
    // Starts above the page by the first line's descent, so that one step of height + 1 lands on
    // the first baseline. For Times-Roman 10 on a page 300 high that is 300 + 2.17 - 10 = 292.17,
    // and its ascent of 6.83 ends at 299, 1 point below the top.
    double top = marks.height + (c.lines[0].style == 1 ? FontMetrics(c.style1.font, c.style1.size)
                                                       : FontMetrics(c.style2.font, c.style2.size))
                                    .descent;
    size_t drawn = 0;
    for (const Line& line : c.lines) {
      const Style& style = line.style == 1 ? c.style1 : c.style2;
      // The step uses the height of the line it leads to, not of the one above. It comes before
      // the test for an empty text, so an empty line still takes its room.
      top -= FontMetrics(style.font, style.size).height() + 1;
      if (line.text.empty()) continue;
      ASSERT_LT(drawn, marks.texts.size());
      const TextRun& run = marks.texts[drawn++];
      EXPECT_EQ(run.bytes, line.text);
      EXPECT_EQ(run.font, style.font);
      EXPECT_EQ(run.size, style.size);
      EXPECT_NEAR(run.m[4], 0, 0.01);
      EXPECT_NEAR(run.m[5], top, 0.01);
      shown.push_back(line.text);
    }
    // No string may be left over, for example one drawn for an empty line.
    EXPECT_EQ(drawn, marks.texts.size());
    // The reader's view: the lines from the top down.
    std::string layout = zbrtest::Run({"pdftotext", "-layout", Out("lines.pdf"), "-"}).out;
    // Each search starts behind the text found before, so the lines must come in their order and
    // not merely be present.
    size_t at = 0;
    for (const std::string& text : shown) {
      size_t found = layout.find(text, at);
      EXPECT_NE(found, std::string::npos) << text << " in\n" << layout;
      if (found != std::string::npos) at = found + text.size();
    }
  }
}

TEST_F(BatesTest, ColourAndRenderingModeTable) {
  struct Case {
    const char* label;
    std::function<void()> set;
    // The expected Tr value, which is not the number passed to the setter: 1 there becomes 0, 2
    // becomes 2, and 2 with equal colours becomes 0 as well. The three setters must lead to the
    // same fractions, so 255 and FF both arrive as 1.
    int mode;
    double fill[3];
    const double* stroke;  // the stroke colour set for the text, or null when none is
  };
  static const double kBlue[3] = {0, 0, 1};
  static const double kGreen[3] = {0, 1, 0};
  const Case cases[] = {
      {"fill only",
       [] { EXPECT_EQ(ZBR_BatesFont_Real(20, "Helvetica", 1, 0, 0, 1, 0, 0, 1), 0); },
       0,
       {1, 0, 0},
       nullptr},
      {"fill then stroke",
       [] { EXPECT_EQ(ZBR_BatesFont_Real(20, "Helvetica", 1, 0, 0, 2, 0, 0, 1), 0); },
       2,
       {1, 0, 0},
       kBlue},
      {"a stroke equal to the fill is only filled",
       [] { EXPECT_EQ(ZBR_BatesFont_Real(20, "Helvetica", 0, 0, 1, 2, 0, 0, 1), 0); },
       0,
       {0, 0, 1},
       nullptr},
      {"colours 0 to 255",
       [] { EXPECT_EQ(ZBR_BatesFont_Int(20, "Helvetica", 0, 255, 0, 2, 0, 0, 255), 0); },
       2,
       {0, 1, 0},
       kBlue},
      {"web colours",
       [] { EXPECT_EQ(ZBR_BatesFont_Web(20, "Helvetica", "#0000FF", 2, "#00FF00"), 0); },
       2,
       {0, 0, 1},
       kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(0);
    WritePage("page.jpg", 300, 100);
    ASSERT_EQ(ZBR_BatesFormat("WWW"), 0);
    ASSERT_EQ(ZBR_BatesLocation(2, 2, 0, 0), 0);
    c.set();
    Convert({"page.jpg"}, "colour.pdf");
    PageMarks marks = ReadMarks(Out("colour.pdf"), 0);
    ASSERT_EQ(marks.texts.size(), 1u);
    const TextRun& run = marks.texts[0];
    EXPECT_EQ(run.mode, c.mode);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(run.fill[k], c.fill[k], 0.001) << k;
    if (c.stroke) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(run.stroke[k], c.stroke[k], 0.001) << k;
    }
    // The middle of the page lies inside the middle W, in the fill colour.
    zbrpdf::Raster raster = zbrpdf::RenderPage(Out("colour.pdf"), 1, 144);
    ASSERT_TRUE(raster.ok());
    // At 144 dots per inch a point is 2 pixels, so the page is 600 x 200 pixels with its middle at
    // 300, 100. The window covers 20 x 10 points round it. The edges of a glyph are blended with
    // the white page, so the closest pixel counts, and one in the plain fill colour is enough.
    int best = 255;
    for (int y = 90; y < 110; ++y)
      for (int x = 280; x < 320; ++x)
        best = std::min(best,
                        zbrpdf::ColourDistance(raster, x, y, static_cast<int>(c.fill[0] * 255),
                                               static_cast<int>(c.fill[1] * 255), static_cast<int>(c.fill[2] * 255)));
    EXPECT_LE(best, 2);
  }
}

// ---- positions, rotations and the box ----

// Where the Bates text of a page goes: each line's text origin and the box.
struct Placement {
  // Empty lines have no entry, so the index is that of the strings in PageMarks, not that of the
  // lines.
  std::vector<double> x, y;  // per shown line
  double boxLeft = 0, boxBottom = 0, boxWidth = 0, boxHeight = 0;
};

struct PlacedLine {
  std::string text;
  Style style;
  bool font2;
};

// Finds an anchor for the position, derives the box from it, moves the anchor to where the
// rotation starts its lines, and then takes one step per line. For one line of Times-Roman 10 at
// the top left of a page 200 high, y is 200 - (9 - 2.17) = 193.17, plus 9 is 202.17, less a step
// of 10 is a baseline of 192.17. lines must not be empty.
Placement ExpectedPlacement(const std::vector<PlacedLine>& lines, const Style& style1, double W, double H, int vertical,
                            int horizontal, int rotation) {
  std::vector<Metrics> metrics;
  // total is the depth of the whole block: all line heights plus 1 point between neighbours, hence
  // the start at the number of lines less one.
  double widest = 0, total = static_cast<double>(lines.size()) - 1;
  for (const PlacedLine& line : lines) {
    metrics.push_back(FontMetrics(line.style.font, line.style.size));
    widest = std::max(widest, TextWidth(line.style.font, line.style.size, line.text));
    total += metrics.back().height();
  }
  const double a0 = metrics.front().ascent, d0 = metrics.front().descent, h0 = metrics.front().height();
  // The box of turned text takes its lower edge from the first style's descent even when the first
  // line is in the second style. This is why style1 is passed besides the lines.
  const double d1 = FontMetrics(style1.font, style1.size).descent;
  const bool level = rotation == 0 || rotation == 180;
  double x = 0, y = 0;
  // In level text the block's depth lies along the page's height and its widest line along the
  // width. Turned by 90 or 270 degrees the two change places, so widest decides y and the first
  // line's metrics decide x.
  if (level) {
    y = vertical == 1 ? H - (total - d0) : vertical == 2 ? H / 2 - total / 2 : metrics.back().descent;
    x = horizontal == 1 ? 0 : horizontal == 2 ? W / 2 - widest / 2 : W - widest;
  } else {
    y = vertical == 1 ? H - widest : vertical == 2 ? H / 2 - widest / 2 : 0;
    x = horizontal == 1 ? a0 : horizontal == 2 ? W / 2 + d0 : W - d0;
  }
  Placement p;
  // The box goes round the block with a margin taken from the first line's descent. For the line
  // above, y is 193.17, so the box starts at 188.83 and is 9 + 4.34 = 13.34 high. It is worked out
  // before the anchor is moved for the rotation.
  if (level) {
    p.boxLeft = x - d0;
    p.boxBottom = y - 2 * d0;
    p.boxWidth = widest + 2 * d0;
    p.boxHeight = total + 2 * d0;
  } else {
    p.boxLeft = rotation == 90 ? x - h0 : x - total - d0;
    p.boxBottom = y - d1;
    p.boxWidth = total + 2 * d0;
    p.boxHeight = widest + 2 * d0;
  }
  // Moves the anchor to the start of the first line. Text at 180 degrees runs to the left and text
  // at 270 runs downwards, so both start at the far end of the widest line.
  if (rotation == 0) y += total;
  if (rotation == 90) x -= h0;
  if (rotation == 180) {
    x += widest;
    y -= a0 - d0;
  }
  if (rotation == 270) y += widest;
  // The lines follow each other across the reading direction: down, right, up and left for 0, 90,
  // 180 and 270 degrees. Shorter lines start where the widest one does and are not centred in the
  // block.
  for (size_t k = 0; k < lines.size(); ++k) {
    const double step = metrics[k].height() + 1;
    if (rotation == 0) y -= step;
    if (rotation == 90) x += step;
    if (rotation == 180) y += step;
    if (rotation == 270) x -= step;
    if (lines[k].text.empty()) continue;
    p.x.push_back(x);
    p.y.push_back(y);
  }
  return p;
}

TEST_F(BatesTest, NinePositionsFourRotationsTwoPageSizes) {
  const Style style1{"Courier", 10};
  const Style style2{"Helvetica-Bold", 14};
  // The first line is in the second font on purpose. Its descent differs from that of the first
  // font, so a box computed from the wrong one of the two is noticed.
  const std::vector<PlacedLine> lines = {{"Top line", style2, true}, {"BATES 0001", style1, false}};
  WritePage("wide.jpg", 300, 200);
  WritePage("tall.jpg", 200, 400);
  struct Size {
    const char* image;
    double w, h;
  };
  // Both pages are in one PDF, so the position has to be worked out from each page's own size and
  // not once for the document.
  const Size sizes[] = {{"wide.jpg", 300, 200}, {"tall.jpg", 200, 400}};
  for (int rotation : {0, 90, 180, 270}) {
    for (int vertical = 1; vertical <= 3; ++vertical) {
      for (int horizontal = 1; horizontal <= 3; ++horizontal) {
        SCOPED_TRACE("rotation " + std::to_string(rotation) + ", position " + std::to_string(vertical) + "/" +
                     std::to_string(horizontal));
        Fresh(0);
        ASSERT_EQ(ZBR_BatesFormat("<F2>Top line~BATES 0001"), 0);
        ASSERT_EQ(ZBR_BatesFont_Real(style1.size, style1.font, 0, 0, 0, 1, 0, 0, 0), 0);
        ASSERT_EQ(ZBR_BatesFont2_Real(style2.size, style2.font, 0, 0, 0, 1, 0, 0, 0), 0);
        ASSERT_EQ(ZBR_BatesLocation(vertical, horizontal, rotation, 0), 0);
        // Without a background no box is drawn, and there would be nothing to compare with the
        // expected one.
        ASSERT_EQ(ZBR_BatesBackground_Real(1, 1, 1, 0, 0, 0, 0), 0);
        Convert({"wide.jpg", "tall.jpg"}, "place.pdf");
        const double angle = rotation * 3.141592 / 180;
        for (size_t page = 0; page < 2; ++page) {
          SCOPED_TRACE(sizes[page].image);
          PageMarks marks = ReadMarks(Out("place.pdf"), page);
          ASSERT_TRUE(marks.ok);
          ASSERT_EQ(marks.width, sizes[page].w);
          ASSERT_EQ(marks.height, sizes[page].h);
          Placement expected =
              ExpectedPlacement(lines, style1, sizes[page].w, sizes[page].h, vertical, horizontal, rotation);
          ASSERT_EQ(marks.texts.size(), 2u);
          for (size_t k = 0; k < 2; ++k) {
            const TextRun& run = marks.texts[k];
            EXPECT_EQ(run.bytes, lines[k].text);
            // The matrix of a turn against the clock. At 90 degrees it is 0, 1, -1, 0, so the text
            // reads up the page.
            EXPECT_NEAR(run.m[0], std::cos(angle), 1e-4);
            EXPECT_NEAR(run.m[1], std::sin(angle), 1e-4);
            EXPECT_NEAR(run.m[2], -std::sin(angle), 1e-4);
            EXPECT_NEAR(run.m[3], std::cos(angle), 1e-4);
            EXPECT_NEAR(run.m[4], expected.x[k], 0.01) << "line " << k;
            EXPECT_NEAR(run.m[5], expected.y[k], 0.01) << "line " << k;
          }
          ASSERT_EQ(marks.boxes.size(), 1u);
          const PaintedBox& box = marks.boxes[0];
          EXPECT_NEAR(box.x, expected.boxLeft, 0.01);
          EXPECT_NEAR(box.y, expected.boxBottom, 0.01);
          EXPECT_NEAR(box.w, expected.boxWidth, 0.01);
          EXPECT_NEAR(box.h, expected.boxHeight, 0.01);
        }
      }
    }
  }
}


// Checks the same placement through pdftotext and against fixed numbers, apart from the formulas
// above. pdftotext counts y from the top: a baseline at 192.17 on a page 200 high has its ascent
// at 199 and its descent at 190, which are read as 1 and 10.
TEST_F(BatesTest, WhereTheReaderFindsTheText) {
  struct Case {
    const char* label;
    int vertical, horizontal, rotation;
    double xMin, yMin, xMax, yMax;  // the word's box on the 300 x 200 page, top edge at 0
  };
  // Times-Roman 10: 6.83 above the baseline, 2.17 below.
  const double w = TextWidth("Times-Roman", 10, "BATES");
  // At the bottom the baseline is 1.17, so the text reaches from 8 down to -1, read as 192 and
  // 201. The same offset of one point moves the text in the middle down, and text at 90 degrees to
  // the right, from 291 and 300 to 292 and 301.
  const Case cases[] = {
      {"top left: the ascent 1 point below the top", 1, 1, 0, 0, 1, w, 10},
      {"top right", 1, 3, 0, 300 - w, 1, 300, 10},
      {"bottom right: the descent 1 point below the bottom", 3, 3, 0, 300 - w, 192, 300, 201},
      {"middle centre, 1 point low", 2, 2, 0, 150 - w / 2, 98.67, 150 + w / 2, 107.67},
      {"rotation 90 top left reads up the left edge to the top", 1, 1, 90, 1, 0, 10, w},
      {"rotation 90 bottom right", 3, 3, 90, 292, 200 - w, 301, 200},
  };
  WritePage("page.jpg", 300, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(0);
    // No font is set in this test, so it also fixes the default, Times-Roman at size 10.
    ASSERT_EQ(ZBR_BatesFormat("BATES"), 0);
    ASSERT_EQ(ZBR_BatesLocation(c.vertical, c.horizontal, c.rotation, 0), 0);
    Convert({"page.jpg"}, "reader.pdf");
    std::vector<WordBox> words = WordBoxes(Out("reader.pdf"));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, "BATES");
    EXPECT_NEAR(words[0].xMin, c.xMin, 0.05);
    EXPECT_NEAR(words[0].yMin, c.yMin, 0.05);
    EXPECT_NEAR(words[0].xMax, c.xMax, 0.05);
    EXPECT_NEAR(words[0].yMax, c.yMax, 0.05);
  }
}

TEST_F(BatesTest, BoxModes) {
  struct Case {
    const char* label;
    std::function<void()> set;
    const char* op;  // null: no box
    // In mode 2 a yellow fill is passed as well, but it must not be painted, so the inside stays
    // as white as the page.
    int inside[3];   // the rendered colour just inside the box's left edge
  };
  const Case cases[] = {
      {"no box by default", [] {}, nullptr, {255, 255, 255}},
      {"mode 1: a yellow box with a black outline",
       [] { EXPECT_EQ(ZBR_BatesBackground_Web(1, "#FFFF00", "#000000"), 0); },
       "B",
       {255, 255, 0}},
      {"mode 2: the outline only",
       [] { EXPECT_EQ(ZBR_BatesBackground_Int(2, 255, 255, 0, 0, 0, 255), 0); },
       "S",
       {255, 255, 255}},
  };
  // The large size makes the margins wide enough to probe. The descent of Times-Roman at 40 is
  // 8.68, so several pixels lie between the box's edge and the text.
  const Metrics m = FontMetrics("Times-Roman", 40);
  const double width = TextWidth("Times-Roman", 40, "Exhibit 7");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(0);
    WritePage("page.jpg", 400, 200);
    ASSERT_EQ(ZBR_BatesFormat("Exhibit 7"), 0);
    ASSERT_EQ(ZBR_BatesFont_Real(40, "Times-Roman", 0, 0, 0, 1, 0, 0, 0), 0);
    ASSERT_EQ(ZBR_BatesLocation(2, 2, 0, 0), 0);
    c.set();
    Convert({"page.jpg"}, "box.pdf");
    PageMarks marks = ReadMarks(Out("box.pdf"), 0);
    ASSERT_EQ(marks.texts.size(), 1u);
    // The lower left corner of the centred block. The height is 36, so y is 100 - 18 = 82, and the
    // box starts two descents lower, at 64.64.
    const double x = 200 - width / 2, y = 100 - m.height() / 2;
    if (c.op == nullptr) {
      EXPECT_TRUE(marks.boxes.empty());
    } else {
      ASSERT_EQ(marks.boxes.size(), 1u);
      const PaintedBox& box = marks.boxes[0];
      EXPECT_EQ(box.op, c.op);
      EXPECT_NEAR(box.x, x - m.descent, 0.01);
      EXPECT_NEAR(box.y, y - 2 * m.descent, 0.01);
      EXPECT_NEAR(box.w, width + 2 * m.descent, 0.01);
      EXPECT_NEAR(box.h, m.height() + 2 * m.descent, 0.01);
      const double* stroke = box.stroke;
      if (std::string(c.op) == "B") {
        EXPECT_EQ(std::vector<double>(stroke, stroke + 3), (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(std::vector<double>(box.fill, box.fill + 3), (std::vector<double>{1, 1, 0}));
      } else {
        EXPECT_EQ(std::vector<double>(stroke, stroke + 3), (std::vector<double>{0, 0, 1}));
      }
    }
    // The text's own fill comes back after the box.
    EXPECT_EQ(std::vector<double>(marks.texts[0].fill, marks.texts[0].fill + 3), (std::vector<double>{0, 0, 0}));
    // At 72 dots per inch a pixel is a point, so positions on the page can be used as pixel
    // positions once y is turned round.
    zbrpdf::Raster raster = zbrpdf::RenderPage(Out("box.pdf"), 1, 72);
    ASSERT_TRUE(raster.ok());
    // Half way between the box's left edge and the text, half way up.
    const int px = static_cast<int>(x - m.descent / 2);
    // The raster counts rows from the top. The box's middle is at 64.64 + 53.36 / 2 = 91.32, and
    // 200 - 91.32 gives row 108.
    const int py = static_cast<int>(200 - (y - 2 * m.descent + (m.height() + 2 * m.descent) / 2));
    EXPECT_LE(zbrpdf::ColourDistance(raster, px, py, c.inside[0], c.inside[1], c.inside[2]), 2);
    // The outline, one point wide, on the box's left edge.
    if (c.op != nullptr) {
      const int edge = static_cast<int>(std::floor(x - m.descent));
      // Red and green together are 0 for the black outline and for the blue one, but 510 for white
      // and for yellow. One sum therefore finds either outline on either ground. The neighbouring
      // columns are tried too, as the line need not fall on whole pixels.
      int darkest = 255;
      for (int dx = -1; dx <= 1; ++dx) darkest = std::min(darkest, raster.R(edge + dx, py) + raster.G(edge + dx, py));
      EXPECT_LE(darkest, 10);
    }
  }
}

// ---- the log ----

TEST_F(BatesTest, LogLinePerPageWithFlag8) {
  struct Case {
    const char* label;
    int flags;
    std::vector<std::string> lines;
  };
  // The log shows the text before it is split into lines, so the separator and the font mark
  // appear in it. The second case sets other flags only and must log nothing.
  const Case cases[] = {
      {"flag 8: one line per page, marks and separators included",
       8,
       {"Bates BN-BBB~<F2>page 1", "Bates BN-BBB~<F2>page 2", "Bates BN-BBB~<F2>page 3"}},
      {"other flags: no line", 1 | 2 | 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(c.flags);
    WritePage("page.jpg", 300, 100);
    ASSERT_EQ(ZBR_BatesFormat("Bates BN-BBB~<F2>page PG-"), 0);
    ASSERT_EQ(ZBR_BatesFile(Out("n.txt").c_str()), 0);
    ASSERT_EQ(ZBR_BatesNumber(5), 0);
    ASSERT_EQ(ZBR_BatesIncrement(10), 0);
    // Both cases use this name, and a file left by the first would make the second start at 35.
    // Without the file the three pages get 5, 15 and 25.
    unlink(Out("n.txt").c_str());
    zbrpdf::RunOutcome run = Convert({"page.jpg", "page.jpg", "page.jpg"}, "log.pdf");
    std::vector<std::string> expected;
    for (size_t k = 0; k < c.lines.size(); ++k) {
      static const char* const kNumbers[] = {"005", "015", "025"};
      expected.push_back(Replace(c.lines[k], "BN-BBB", kNumbers[k]));
    }
    EXPECT_EQ(BatesLogLines(run.log), expected);
    if (!expected.empty()) {
      // Each line follows the line of its image.
      std::vector<std::string> messages = zbrpdf::LogMessages(run.log);
      // The line of an image is known by its leading 000. The message right after it must be the
      // Bates line of the same image, and the final count makes sure that three such pairs were
      // really seen.
      int image = 0;
      for (size_t k = 0; k + 1 < messages.size(); ++k) {
        if (messages[k].rfind("000", 0) != 0) continue;
        EXPECT_EQ(messages[k + 1], "Bates Number: " + expected[static_cast<size_t>(image)]);
        ++image;
      }
      EXPECT_EQ(image, 3);
    }
    // Checked for both cases: the counter moves on whether or not the numbers are logged.
    EXPECT_EQ(zbrtest::ReadFile(Out("n.txt")), "25");
  }
}

}  // namespace
