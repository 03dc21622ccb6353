// Font selection: a metafile's logical fonts as PDF fonts (standard, CJK,
// installed TrueType), their size, scale, code page and escapement, the
// default font and substitution rules with their character maps, and the
// TrueType face embedded in the PDF.
#include <gtest/gtest.h>

#include <hpdf.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gdi/emf_types.h"
#include "metafile/converter.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "support/meta_render.h"
#include "support/pdf_probe.h"
#include "support/settings_fixture.h"
#include "support/test_util.h"

namespace {

using zbrtest::EmfWriter;
using zbrtest::LogFont;

// Appends v low byte first, the order EMF files use: 104 goes in as 68 00 00 00 in hex. The cast
// keeps just the low eight bits of each shift.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An EXTCREATEFONTINDIRECTW record; a face of 32 units or more has no NUL.
std::vector<uint8_t> FontRecord(uint32_t index, const LogFont& f) {
  // The fields must stay in LOGFONTW order, because the handler gets nothing but these bytes.
  std::vector<uint8_t> b;
  Put32(b, gdi::kEmrExtCreateFontIndirectW);
  // The record's size in bytes: 8 for type and size, 4 for the index, 20 for the five 32-bit
  // values, 8 for the byte fields and 64 for the face, 104 in all. Adding a field means changing
  // this number too.
  Put32(b, 104);
  Put32(b, index);
  for (int32_t v : {f.height, f.width, f.escapement, f.orientation, f.weight}) Put32(b, static_cast<uint32_t>(v));
  for (uint8_t v : {f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision, f.clipPrecision, f.quality,
                    f.pitchAndFamily})
    b.push_back(v);
  // Writes exactly 32 UTF-16 units. A shorter face is padded with zeros, which also end it; a
  // longer one is cut, so a face of 40 units leaves no terminator in the field.
  for (size_t i = 0; i < 32; ++i) {
    const char16_t u = i < f.faceName.size() ? f.faceName[i] : 0;
    b.push_back(static_cast<uint8_t>(u));
    b.push_back(static_cast<uint8_t>(u >> 8));
  }
  return b;
}

// The handler on its own, into a fresh document.
class FontSelect : public ::testing::Test {
 protected:
  // The document and the scale are stored after ResetMetaConverter, so nothing it resets can
  // overwrite them. With a scale of 1, a record height of -24 is expected back as 24.
  void SetUp() override {
    zbrtest::ResetEverything();
    doc_ = HPDF_New(nullptr, nullptr);
    ResetMetaConverter();
    MetaState.pdfDoc = doc_;
    MetaState.windowScaleY = 1;
  }
  // The pointer in MetaState is cleared before the document is freed, so the shared state does not
  // keep a dangling handle for the next test.
  void TearDown() override {
    MetaState.pdfDoc = nullptr;
    ResetMetaConverter();
    HPDF_Free(doc_);
    zbrtest::ResetEverything();
  }
  // Runs one font record through the handler and returns what it left in the object table. The
  // index is always 3, so the result refers to the same slot each time: the next call overwrites
  // it, and a caller must finish its checks on one font before creating another.
  const MetaFontRecord& Create(const LogFont& f) {
    const std::vector<uint8_t> bytes = FontRecord(3, f);
    gdi::EmfRecord r;
    r.type = gdi::kEmrExtCreateFontIndirectW;
    r.size = static_cast<uint32_t>(bytes.size());
    // The record only borrows the bytes of the local vector, which live until this function
    // returns, long enough for the handler call.
    r.bytes = bytes.data();
    HandleExtCreateFont(r);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(GdiObjectTable[3].kind, static_cast<uint32_t>(kSlotFont));
    return GdiObjectTable[3].font;
  }
  HPDF_Doc doc_ = nullptr;
};

// The defaults give a regular, upright face with charset 0, which the cases below expect as code
// page 1252.
LogFont Font(const std::u16string& face, int32_t weight = 400, uint8_t italic = 0, uint8_t charSet = 0) {
  LogFont f;
  f.faceName = face;
  f.weight = weight;
  f.italic = italic;
  f.charSet = charSet;
  return f;
}

TEST_F(FontSelect, FacesBecomePdfFonts) {
  LogFont fixedUnknown = Font(u"Zorblax Typewriter", 700, 1);
  fixedUnknown.pitchAndFamily = 0x31;  // fixed pitch, modern
  LogFont fixedPlain = fixedUnknown;
  fixedPlain.weight = 400;
  fixedPlain.italic = 0;
  struct Case {
    const char* label;
    LogFont font;
    const char* faceName;
    uint32_t codePage;
  };
  // The expected name shows which route was taken. A TrueType match has a key of family, weight
  // and perhaps "italic"; a standard font has its PDF name, such as Courier-Bold; a CJK font has a
  // libHaru name with a style after a comma. The charset decides the code page: 134 gives 936, 136
  // gives 950, 128 gives 932, 129 gives 949, 161 gives 1253, 204 gives 1251 and 222 gives 874.
  const std::vector<Case> cases = {
      {"Arial bold italic: TrueType key", Font(u"Arial", 700, 1), "Arial 700 italic", 1252},
      {"Courier bold: standard font", Font(u"Courier", 700), "Courier-Bold", 1252},
      {"Times-Roman italic: no such standard name", Font(u"Times-Roman", 400, 1), "Helvetica-Oblique", 1252},
      {"Helvetica bold italic: its TrueType stand-in", Font(u"Helvetica", 700, 1), "Helvetica 700 italic", 1252},
      {"unknown fixed pitch bold italic", fixedUnknown, "Courier-BoldOblique", 1252},
      {"unknown fixed pitch", fixedPlain, "Courier", 1252},
      {"unknown variable pitch", Font(u"Zorblax Sans", 400, 1), "Helvetica-Oblique", 1252},
      {"SimSun GB2312: CJK font", Font(u"SimSun", 400, 0, 134), "SimSun", 936},
      {"SimSun bold GB2312", Font(u"SimSun", 700, 0, 134), "SimSun,Bold", 936},
      {"MS-Mincho Shift-JIS", Font(u"MS-Mincho", 700, 1, 128), "MS-Mincho,BoldItalic", 932},
      {"SimSun ANSI: not the CJK route", Font(u"SimSun", 400, 0, 0), "Helvetica", 1252},
      {"Batang default charset", Font(u"Batang", 700, 0, 1), "Helvetica-Bold", 1252},
      {"MingLiU Greek", Font(u"MingLiU", 400, 0, 161), "Helvetica", 1253},
      // Names that only start like libHaru's: its font of the charset.
      {"SimSun-ExtB GB2312", Font(u"SimSun-ExtB", 400, 0, 134), "SimSun", 936},
      {"MingLiU_HKSCS Big5", Font(u"MingLiU_HKSCS", 700, 0, 136), "MingLiU,Bold", 950},
      {"MingLiU-ExtB Big5", Font(u"MingLiU-ExtB", 400, 1, 136), "MingLiU,Italic", 950},
      {"MS Gothic (blank) Shift-JIS", Font(u"MS Gothic", 400, 0, 128), "MS-Gothic", 932},
      {"lower-case libHaru name", Font(u"ms-gothic", 400, 0, 128), "MS-Gothic", 932},
      {"unknown face Hangul", Font(u"Gulim", 400, 0, 129), "Dotum", 949},
      {"installed face Shift-JIS keeps its TrueType", Font(u"Arial", 400, 0, 128), "Arial 400", 932},
      {"Symbol keeps its own encoding", Font(u"Symbol", 400, 0, 2), "Symbol", 1252},
      {"Russian charset", Font(u"Courier", 400, 0, 204), "Courier", 1251},
      {"Thai charset", Font(u"Courier", 400, 0, 222), "Courier", 874},
      {"face of 32 units without NUL", Font(std::u16string(40, u'W')), "Helvetica", 1252},
  };
  for (const Case& c : cases) {
    const MetaFontRecord& f = Create(c.font);
    EXPECT_STREQ(f.faceName, c.faceName) << c.label;
    EXPECT_EQ(f.codePage, c.codePage) << c.label;
    EXPECT_NE(f.pdfFont, nullptr) << c.label;
    // The flag is expected for weights above 500. The cases use just 400 and 700, so the exact
    // limit between them is not pinned down here.
    EXPECT_EQ(f.bold, c.font.weight > 500 ? 1u : 0u) << c.label;
  }
  // libHaru keeps an error on the document until it is cleared, so one check after the loop covers
  // the fonts of the whole table.
  EXPECT_EQ(HPDF_GetError(doc_), static_cast<HPDF_STATUS>(HPDF_OK));
}

TEST_F(FontSelect, SizeScaleEscapementAndLeading) {
  LogFont f = Font(u"Courier");
  // The sign of lfHeight does not change the size: -24 and 24 both give 24. A height of 0 asks for
  // the default, which is 10.
  f.height = -24;
  EXPECT_FLOAT_EQ(Create(f).height, 24.0f);
  f.height = 24;
  EXPECT_FLOAT_EQ(Create(f).height, 24.0f);
  f.height = 0;
  EXPECT_FLOAT_EQ(Create(f).height, 10.0f);
  f.height = -24;
  // The window scale multiplies the height, 24 * 0.5 = 12. It goes back to 1 afterwards because
  // the width check below relies on an unscaled height.
  MetaState.windowScaleY = 0.5f;
  EXPECT_FLOAT_EQ(Create(f).height, 12.0f);
  MetaState.windowScaleY = 1;

  // lfWidth against the face's average width at that height.
  gdi::FontRequest request;
  gdi::SetFaceName(request, "Courier");
  gdi::FontMatch match;
  ASSERT_EQ(gdi::MatchFont(request, match), gdi::kFontOk);
  gdi::FontFace face;
  ASSERT_EQ(face.Open(match), gdi::kFontOk);
  gdi::FontMetrics metrics;
  ASSERT_EQ(gdi::ReadFontMetrics(face, metrics), gdi::kFontOk);
  // The same height as in f, so that the average width belongs to the size the handler works with.
  const double average = gdi::ScaleFontMetrics(metrics, -24, 0).averageWidth;
  // Twice the average width, rounded to the whole number lfWidth can hold. An average of 14.4
  // would give 29 and a scale of about 2.01, hence the tolerance of 0.1 below. A width of 0 means
  // no stretching.
  f.width = static_cast<int32_t>(average * 2 + 0.5);
  EXPECT_NEAR(Create(f).horizontalScale, 2.0f, 0.1f);
  f.width = 0;
  EXPECT_FLOAT_EQ(Create(f).horizontalScale, 1.0f);
  const MetaFontRecord& plain = Create(f);
  EXPECT_GT(plain.leading, 0.0f);
  EXPECT_LT(plain.leading, 0.5f);

  // Escapements are tenths of a degree, brought into 0 to 3599. -900 becomes 2700, 4500 becomes
  // 900, and -4500 needs two full turns to reach 2700. INT32_MIN leaves a remainder of -848, and
  // adding 3600 gives 2752; it is included because negating it would overflow.
  for (auto [given, kept] : std::vector<std::pair<int32_t, uint32_t>>{
           {900, 900}, {-900, 2700}, {3600, 0}, {4500, 900}, {-4500, 2700}, {INT32_MIN, 2752}}) {
    f.escapement = given;
    EXPECT_EQ(Create(f).escapement, kept) << given;
  }

  // An X factor of 2 with Y at 1 doubles the height, 24 to 48.
  Settings.forceFontScalingX = 2;
  Settings.forceFontScalingY = 1;
  EXPECT_FLOAT_EQ(Create(f).height, 48.0f);
  Settings.forceFontScalingX = 1;
  // A forced code page wins over the charset: 161 alone would give 1253.
  Settings.forceCodepage = 1251;
  EXPECT_EQ(Create(Font(u"Courier", 400, 0, 161)).codePage, 1251u);
}

TEST_F(FontSelect, DefaultFontAndSubstitutionRules) {
  Settings.metaDefaultFont = "Times-Roman";
  Settings.metaDefaultFontXScaling = 0.8f;
  // The configured default replaces the Helvetica fallback and is taken as written: bold italic
  // was asked for, yet the name stays Times-Roman without a style.
  const MetaFontRecord& byDefault = Create(Font(u"Zorblax Sans", 700, 1));
  EXPECT_STREQ(byDefault.faceName, "Times-Roman");
  EXPECT_FLOAT_EQ(byDefault.horizontalScale, 0.8f);
  // Both settings are cleared because the last check on the rules below expects the ordinary
  // Helvetica fallback, which the default font would replace.
  Settings.metaDefaultFont = nullptr;
  Settings.metaDefaultFontXScaling = 0;

  // A rule reads "old face=new face", optionally followed by a colon and pairs of character codes.
  // The second one turns 224 into 114, and "?32" gives 32 for codes not listed. The first has no
  // equals sign and must be skipped without stopping the search for the rules after it.
  std::snprintf(metaFontSubstitutions[0], sizeof metaFontSubstitutions[0], "%s", "no equals sign");
  std::snprintf(metaFontSubstitutions[1], sizeof metaFontSubstitutions[1], "%s", "Wingdings=ZapfDingbats:224 114 ?32");
  std::snprintf(metaFontSubstitutions[2], sizeof metaFontSubstitutions[2], "%s", "Zorblax Sans=Courier");
  Settings.metaFontSubstitutionCount = 3;
  const MetaFontRecord& wingdings = Create(Font(u"Wingdings", 400, 0, 2));
  EXPECT_STREQ(wingdings.faceName, "ZapfDingbats");
  // A flag, not the number of the rule: the rule in slot 1 and the one in slot 2 both give 1.
  EXPECT_EQ(wingdings.substituted, 1u);
  EXPECT_NE(wingdings.pdfFont, nullptr);
  // The style comes from the face before the rule: " Bold", no standard
  // name, so the new face is searched as a TrueType family.
  EXPECT_STREQ(Create(Font(u"zorblax sans", 700)).faceName, "Courier 700");
  EXPECT_EQ(GdiObjectTable[3].font.substituted, 1u);
  EXPECT_STREQ(Create(Font(u"no equals sign")).faceName, "Helvetica");

  // The remapping functions find their rule by the face in MetaState.fontFace, which is the new
  // face, not the one the metafile named. It is set by hand here because no font is selected.
  std::snprintf(MetaState.fontFace, sizeof MetaState.fontFace, "%s", "ZapfDingbats");
  // The arguments are the low and the high byte of a UTF-16 unit. U+F0E0 is looked up by its low
  // byte, 224, and gives 114; 0x41 is not in the list and gives 32.
  EXPECT_EQ(RemapWideChar(0xE0, 0xF0), 114);
  EXPECT_EQ(RemapWideChar(0x41, 0x00), 32);
  EXPECT_EQ(RemapAnsiChar(224), 114);
  EXPECT_EQ(RemapAnsiChar(7), 32);
  // A face no rule names: codes below 256 pass, others become '*'.
  std::snprintf(MetaState.fontFace, sizeof MetaState.fontFace, "%s", "Arial 400");
  EXPECT_EQ(RemapAnsiChar(65), 65);
  // The bytes form U+0410, which is above 255 and has no rule to map it.
  EXPECT_EQ(RemapWideChar(0x10, 0x04), '*');
  Settings.metaFontSubstitutionCount = 0;
  EXPECT_EQ(RemapAnsiChar(200), 200);

  // A new face as long as the rule allows still leaves a terminated name
  // with the whole key suffix for the search.
  const std::string longFace(300, 'L');
  std::snprintf(metaFontSubstitutions[0], sizeof metaFontSubstitutions[0], "Zorblax Sans=%s:65 66", longFace.c_str());
  Settings.metaFontSubstitutionCount = 1;
  const MetaFontRecord& longName = Create(Font(u"Zorblax Sans", 700, 1));
  // A length below the array's size proves that the terminator lies inside the array.
  EXPECT_LT(std::strlen(longName.faceName), sizeof longName.faceName);
  // No installed family has the long name, so the search ends at the fallback, which still carries
  // the bold and italic of the request.
  EXPECT_STREQ(longName.faceName, "Helvetica-BoldOblique");
  Settings.metaFontSubstitutionCount = 0;
}

TEST_F(FontSelect, TextBeforeAnySelectionUsesTheSystemFont) {
  HPDF_Page page = HPDF_AddPage(doc_);
  MetaState.drawPage = page;
  MetaState.selectedPdfFont = nullptr;
  EXPECT_TRUE(EnsureSelectedFont());
  EXPECT_NE(MetaState.selectedPdfFont, nullptr);
  EXPECT_STREQ(MetaState.fontFace, "Times-Roman");
  // The page belongs to doc_, which TearDown frees, so the pointer must not outlive this test.
  MetaState.drawPage = nullptr;
}

// Arial 700 italic with embedding: the Liberation Sans bold italic face is
// embedded, once, and the log tells which file matched.
TEST(FontSelectRender, ArialBoldItalicEmbedsItsTrueTypeFace) {
  zbrtest::ResetEverything();
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf;
  LogFont f = Font(u"Arial", 700, 1);
  f.height = -20;
  emf.ExtCreateFontIndirectW(1, f);
  emf.SelectObject(1);
  emf.ExtTextOutW(10, 40, u"Embedded");
  // The same font again under another index. Embedding it a second time would add a second row to
  // the pdffonts output counted below.
  emf.ExtCreateFontIndirectW(2, f);
  emf.SelectObject(2);
  emf.ExtTextOutW(10, 70, u"Again");
  Settings.embedFonts = 1;
  zbrmeta::RenderOptions options;
  zbrmeta::RenderResult r = renderer.Render(emf, options);
  // Switched off before the first ASSERT, which leaves the function on failure and would otherwise
  // leave embedding on for later tests.
  Settings.embedFonts = 0;
  ASSERT_TRUE(r.saved);
  EXPECT_TRUE(r.checkClean) << r.checkOutput;
  const zbrtest::CommandResult fonts = zbrtest::Run({"pdffonts", r.pdf});
  ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
  size_t lines = 0;
  for (size_t at = fonts.out.find("LiberationSans-BoldItalic"); at != std::string::npos;
       at = fonts.out.find("LiberationSans-BoldItalic", at + 1)) {
    ++lines;
    // The rest of the row from the font name on, so the checks for type and embedding cannot match
    // another font's row.
    const std::string line = fonts.out.substr(at, fonts.out.find('\n', at) - at);
    EXPECT_NE(line.find("TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;  // embedded
  }
  EXPECT_EQ(lines, 1u) << fonts.out;
  const std::string text = zbrpdf::PdfText(r.pdf);
  EXPECT_NE(text.find("Embedded"), std::string::npos) << text;
  EXPECT_NE(text.find("Again"), std::string::npos) << text;
  EXPECT_EQ(FontCacheCount(), 0);  // emptied with the converter
  zbrtest::ResetEverything();
}

// The font log: one "Matched font" line per record in the drawing pass only
// (the centred drawing measures first), then the glyph dump in code order.
TEST(FontSelectRender, FontLogLinesInTheDrawingPassOnly) {
  zbrtest::ResetEverything();
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf;
  LogFont f = Font(u"Arial");
  f.height = -20;
  emf.ExtCreateFontIndirectW(1, f);
  emf.SelectObject(1);
  zbrmeta::RenderOptions options;
  options.centre = true;
  options.before = [](HPDF_Doc, HPDF_Page) {
    Settings.logFontDetails = 1;
    Settings.logGlyphs = 1;
  };
  zbrmeta::RenderResult r = renderer.Render(emf, options);
  Settings.logFontDetails = 0;
  Settings.logGlyphs = 0;
  ASSERT_TRUE(r.saved);
  int matched = 0, headings = 0;
  std::vector<unsigned> codes;
  // Only the start and the end of the line are compared, because the text between them depends on
  // the fonts installed. The height appears as the record gave it, -20.
  const std::string start = "  Matched font Arial (italic=N, weight=400, -20 pt) to Liberation Sans (TrueType) (";
  for (const std::string& line : r.log) {
    if (line.rfind("  Matched font", 0) == 0) {
      ++matched;
      EXPECT_EQ(line.rfind(start, 0), 0u) << line;
      EXPECT_NE(line.find(" pt, codepage 1252)"), std::string::npos) << line;
    }
    // Each comparison yields 0 or 1, so the two heading lines of one glyph dump add up to 2.
    headings += line == "  Unicode  Glyph Index" || line == "  -------  -----------";
    unsigned code = 0, glyph = 0;
    // A row is 2 blanks, "U+", 4 hex digits, 6 blanks and a 5-character index, 19 characters in
    // all. The length is tested as well because a blank in a sscanf format matches any amount of
    // white space.
    if (line.size() == 19 && std::sscanf(line.c_str(), "  U+%4x      %5u", &code, &glyph) == 2) codes.push_back(code);
  }
  // Logging in the measuring pass as well would make this 2.
  EXPECT_EQ(matched, 1);
  EXPECT_EQ(headings, 2);
  EXPECT_GT(codes.size(), 200u);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x41u), codes.end());
  zbrtest::ResetEverything();
}

// Hostile font records: too short for a LOGFONTW, an index past the table, a
// face of 32 units without NUL. Each takes the warning (or the index error)
// and the page still gets its text in a font.
TEST(FontSelectRender, HostileFontRecordsTakeTheWarning) {
  zbrtest::ResetEverything();
  zbrmeta::MetaRenderer renderer;
  struct Case {
    const char* label;
    std::function<void(EmfWriter&)> records;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"record shorter than a LOGFONTW",
       [](EmfWriter& e) {
         // A header of 8 bytes and 32 zero bytes, far less than the 104 a full font record takes.
         e.RawRecord(gdi::kEmrExtCreateFontIndirectW, 40, std::string(32, '\0'));
         e.SelectObject(1);
       },
       {zbrmeta::kUnsupportedWarning}},
      {"index past the table",
       [](EmfWriter& e) {
         // One past the highest index the table accepts, 200.
         e.ExtCreateFontIndirectW(201, Font(u"Arial"));
         e.SelectObject(201);
       },
       {"ERROR: Object index 201 outside limit (200)", zbrmeta::kUnsupportedWarning,
        "ERROR: Object index 201 outside limit (200)"}},  // the creation, then the selection
      {"face without NUL", [](EmfWriter& e) {
         // The 32 letters fill the whole face field, leaving no room for a terminator. This is
         // still a usable record, so no message is expected.
         e.ExtCreateFontIndirectW(1, Font(std::u16string(32, u'Q') + u"tail"));
         e.SelectObject(1);
       }, {}},
  };
  for (const Case& c : cases) {
    EmfWriter emf;
    c.records(emf);
    emf.ExtTextOutW(10, 40, u"Shown");
    zbrmeta::RenderResult r = renderer.Render(emf);
    ASSERT_TRUE(r.saved) << c.label;
    EXPECT_TRUE(r.checkClean) << c.label << r.checkOutput;
    std::vector<std::string> log;
    // Keeps just the errors and warnings, in order. The comparison with the expected list is
    // exact, so an additional message fails the case as much as an absent one.
    for (const std::string& line : r.log)
      if (line.rfind("ERROR", 0) == 0 || line.rfind("Warning", 0) == 0) log.push_back(line);
    EXPECT_EQ(log, c.log) << c.label;
    EXPECT_NE(zbrpdf::PdfText(r.pdf).find("Shown"), std::string::npos) << c.label;
  }
  zbrtest::ResetEverything();
}

}  // namespace
