// The text records drawn by the converter: what pdftotext reads back in the
// code pages of the fonts, the opaque box kept in its own graphics state,
// and hostile records refused with the one-time warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/settings.h"
#include "gdi/fonts.h"
#include "support/meta_render.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"

namespace {

using zbrmeta::RenderResult;
using zbrtest::Bytes;
using zbrtest::EmfWriter;
using zbrtest::LogFont;

constexpr uint32_t kEtoOpaque = 0x0002;
constexpr uint32_t kEtoPdy = 0x2000;

// A 600 x 200 metafile in MM_TEXT.
EmfWriter PageEmf() {
  EmfWriter emf;
  emf.header.bounds[2] = 599;
  emf.header.bounds[3] = 199;
  return emf;
}

// The same with one font selected: 24 pixels of the face, charset and underline.
EmfWriter TextEmf(const std::u16string& face, uint8_t charSet, uint8_t underline = 0) {
  EmfWriter emf = PageEmf();
  LogFont font;
  font.height = -24;
  font.faceName = face;
  font.charSet = charSet;
  font.underline = underline;
  emf.ExtCreateFontIndirectW(1, font);
  emf.SelectObject(1);
  return emf;
}

// The page's text, white space runs as one blank, none at the ends.
std::string Text(const RenderResult& r) {
  std::string text = zbrpdf::FlattenWhitespace(zbrpdf::PdfText(r.pdf));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\f')) text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

struct CodePageCase {
  uint8_t charSet;
  std::u16string text;
  const char* expected;  // UTF-8
};

TEST(MetaTextRecords, CodePageTextExtracts) {
  const CodePageCase cases[] = {
      {238, u"Žluťoučký kůň", "Žluťoučký kůň"},  // 1250
      {204, u"Привет мир", "Привет мир"},        // 1251
      {161, u"Καλή νύχτα", "Καλή νύχτα"},            // 1253
      {0, u"Café €5", "Café €5"},                // 1252
  };
  for (const CodePageCase& c : cases) {
    zbrmeta::MetaRenderer renderer;
    EmfWriter emf = TextEmf(u"Arial", c.charSet);
    emf.ExtTextOutW(20, 40, c.text);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
    EXPECT_EQ(Text(r), c.expected) << static_cast<int>(c.charSet);
  }
}

TEST(MetaTextRecords, HebrewTextExtracts) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"Arial", 177);  // 1255
  emf.ExtTextOutW(20, 40, u"שלום");
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  const std::string text = Text(r);
  // Drawn in display order; either reading of it holds the four letters.
  EXPECT_TRUE(text.find("שלום") != std::string::npos || text.find("םולש") != std::string::npos) << text;
}

TEST(MetaTextRecords, AnsiAndSmallTextExtract) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"Arial", 0);
  emf.ExtTextOutA(20, 40, "Alpha");
  emf.SmallTextOut(20, 100, u"Beta");
  emf.SmallTextOut(20, 160, u"Gamma", 0x0200);  // 8-bit characters
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(Text(r), "Alpha Beta Gamma");
}

// The opaque box sets its colour inside q/Q: the rectangle after it is
// filled with the brush's colour again.
TEST(MetaTextRecords, OpaqueBoxKeepsTheBrushColour) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"Arial", 0);
  emf.CreateBrushIndirect(2, 0, 0x0000FF);  // red brush
  emf.SelectObject(2);
  emf.SetBkColor(0x00FF00);
  const int32_t rect[4] = {10, 10, 200, 60};
  emf.ExtTextOutW(20, 20, u"Boxed", kEtoOpaque, {}, rect);
  emf.Rectangle(300, 10, 400, 60);
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  const std::string ops = r.DrawingOps();
  const size_t box = ops.find("q rg re f Q");
  ASSERT_NE(box, std::string::npos) << ops;
  EXPECT_EQ(Text(r), "Boxed");
  // The second rectangle is red, the box green.
  zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
  ASSERT_TRUE(page.ok());
  int red = 0, green = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      if (zbrpdf::ColourDistance(page, x, y, 255, 0, 0) < 8) ++red;
      if (zbrpdf::ColourDistance(page, x, y, 0, 255, 0) < 8) ++green;
    }
  EXPECT_GT(red, 100);
  EXPECT_GT(green, 100);
}

TEST(MetaTextRecords, PdyPairsGiveTheHorizontalAdvances) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"Arial", 0);
  emf.ExtTextOutW(20, 40, u"AB", kEtoPdy, {100, 7, 20, 9});
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(Text(r), "AB");
}

// Glyph indices of the face Arial is matched to come back as their
// characters, in all three text records.
TEST(MetaTextRecords, GlyphIndexTextExtracts) {
  gdi::FontRequest request;
  gdi::SetFaceName(request, "Arial");
  gdi::FontMatch match;
  ASSERT_EQ(gdi::MatchFont(request, match), gdi::kFontOk);
  gdi::FontFace face;
  ASSERT_EQ(face.Open(match), gdi::kFontOk);
  std::u16string glyphs;
  for (char c : std::string("Glyphs"))
    glyphs.push_back(static_cast<char16_t>(FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(c))));
  std::string glyphBytes;
  for (char16_t g : glyphs) glyphBytes.push_back(static_cast<char>(g));
  ASSERT_EQ(std::u16string(glyphBytes.begin(), glyphBytes.end()), glyphs);  // each index fits a byte
  constexpr uint32_t kEtoGlyphIndex = 0x0010;
  for (int record : {84, 83, 108}) {
    zbrmeta::MetaRenderer renderer;
    EmfWriter emf = TextEmf(u"Arial", 0);
    if (record == 84) emf.ExtTextOutW(20, 40, glyphs, kEtoGlyphIndex);
    if (record == 83) emf.ExtTextOutA(20, 40, glyphBytes, kEtoGlyphIndex);
    if (record == 108) emf.SmallTextOut(20, 40, glyphs, kEtoGlyphIndex);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(Text(r), "Glyphs") << record;
  }
}

TEST(MetaTextRecords, SimSunTextIsACidFont) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"SimSun", 134);  // GB2312
  emf.ExtTextOutW(20, 40, u"中文");
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(Text(r), "中文");
  const zbrtest::CommandResult fonts = zbrtest::Run({"pdffonts", r.pdf});
  EXPECT_NE(fonts.out.find("CID"), std::string::npos) << fonts.out;
}

// Text its font cannot show as it stands keeps its words: CJK text under
// faces libHaru does not spell that way or installed Latin faces asked for
// in a CJK charset (libHaru's CJK font of the charset), and Unicode text
// that the font's charset cannot hold (drawn, as Windows draws it, in a code
// page that holds it).
TEST(MetaTextRecords, TextKeepsItsWordsWhateverTheCharset) {
  struct Case {
    std::u16string face;
    uint8_t charSet;
    std::u16string text;
    const char* expected;
  };
  const Case cases[] = {
      {u"MS Gothic", 128, u"約翰的測試文件", "約翰的測試文件"},
      {u"Arial", 128, u"テスト 123", "テスト 123"},
      {u"SimSun-ExtB", 134, u"中文测试", "中文测试"},
      {u"MingLiU_HKSCS", 136, u"繁體中文", "繁體中文"},
      {u"Gulim", 129, u"한국어", "한국어"},
      {u"Arial", 128, u"Latin only", "Latin only"},
      {u"Tahoma", 0, u"Документ-в-документе", "Документ-в-документе"},
      {u"Arial", 0, u"Ελληνικά", "Ελληνικά"},
      {u"Zorblax Sans", 0, u"Žluťoučký", "Žluťoučký"},  // the standard-font default
      {u"Arial", 204, u"Grüße", "Grüße"},                // Latin under a Russian charset
      {u"Courier", 0, u"Привет", "Привет"},               // a standard font
  };
  for (const Case& c : cases) {
    zbrmeta::MetaRenderer renderer;
    EmfWriter emf = TextEmf(c.face, c.charSet);
    emf.ExtTextOutW(20, 40, c.text);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(Text(r), c.expected);
  }
}

// A record of 100,000 characters is drawn in pieces libHaru takes, in a
// single-byte and in a CJK font, and the rest of the page stays.
TEST(MetaTextRecords, LongTextIsDrawnWhole) {
  struct Case {
    std::u16string face;
    uint8_t charSet;
    std::u16string filler;
    const char* start;  // pdftotext reads the CJK fonts' Latin letters as full-width ones
    const char* after;
  };
  const Case cases[] = {
      {u"Arial", 0, u"x", "Begin xxxx", "After"},
      {u"SimSun", 134, u"中", "Ｂｅｇｉｎ 中中中中", "Ａｆｔｅｒ"},
      {u"MS Gothic", 128, u"テ", "Begin テテテテ", "After"},
  };
  for (const Case& c : cases) {
    std::u16string text = u"Begin ";
    while (text.size() < 100000 - 7) text += c.filler;
    text += u" TheEnd";
    zbrmeta::MetaRenderer renderer;
    EmfWriter emf = TextEmf(c.face, c.charSet);
    emf.ExtTextOutW(20, 40, text);
    emf.ExtTextOutW(20, 120, u"After");
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    const std::string page = Text(r);
    EXPECT_EQ(page.rfind(c.start, 0), 0u) << page.substr(0, 40);
    EXPECT_NE(page.find(c.after), std::string::npos) << page.substr(0, 40);
    EXPECT_GE(r.Count("Tj"), 8);  // 100,000 characters in pieces
  }
}

// Underlined text draws its line; ETO_CLIPPED text whose box passes the
// rectangle is drawn under a clip of that rectangle.
TEST(MetaTextRecords, UnderlineAndClip) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"Arial", 0, 1);
  emf.ExtTextOutW(20, 40, u"Under");
  const int32_t rect[4] = {20, 100, 40, 130};
  emf.ExtTextOutW(20, 100, u"Clipped", 0x0004, {}, rect);
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  const std::string ops = r.DrawingOps();
  EXPECT_NE(ops.find("m l S"), std::string::npos) << ops;
  EXPECT_NE(ops.find("re W n"), std::string::npos) << ops;
}

// Records whose string or Dx array lies outside them.
TEST(MetaTextRecords, HostileRecordsTakeTheWarning) {
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t nChars, offString, offDx, options;
  };
  const Case cases[] = {
      {"nChars 0x80000000", 84, 0x80000000u, 76, 0, 0},
      {"nChars 0x80000000 A", 83, 0x80000000u, 76, 0, 0},
      {"string past the record", 84, 4, 4000, 0, 0},
      {"offString wraps", 84, 4, 0xFFFFFFF0u, 0, 0},
      {"Dx past the record", 84, 4, 76, 4000, 0},
      {"Dx pairs past the record", 84, 4, 76, 84, kEtoPdy},
      {"nChars 0x40000001 Dx", 84, 0x40000001u, 76, 84, 0},
  };
  for (const Case& c : cases) {
    zbrmeta::MetaRenderer renderer;
    EmfWriter emf = TextEmf(u"Arial", 0);
    Bytes b;
    b.Rect(0, 0, -1, -1).U32(1).F32(0).F32(0);
    b.Point(20, 40).U32(c.nChars).U32(c.offString).U32(c.options);
    b.Rect(0, 0, -1, -1).U32(c.offDx);
    b.Utf16(u"Text");                 // 8 bytes at 76
    b.I32(10).I32(10).I32(10).I32(10);  // four Dx values at 84
    emf.Record(c.type, b);
    Bytes small;
    small.Point(20, 80).U32(c.nChars).U32(0x0100).U32(1).F32(0).F32(0).Utf16(u"Te");
    emf.Record(108, small);
    RenderResult r = renderer.Render(emf);
    EXPECT_EQ(r.result, 1) << c.name;
    EXPECT_TRUE(r.checkClean) << c.name;
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 1) << c.name;
  }
}

// Settings that change the bytes: a forced code page sends wide text down the
// per-unit route; the contextual Arabic forms shape by joining type.
TEST(MetaTextRecords, SettingsThatChangeTheBytes) {
  struct Case {
    const char* name;
    int forceCodepage;
    int arabicStandardForms;
    uint8_t charSet;
    std::u16string text;
    std::vector<std::string> expected;  // any of these readings (UTF-8)
    bool small = false;                 // SMALLTEXTOUT instead of EXTTEXTOUTW
    std::u16string face = u"Arial";
  };
  const Case cases[] = {
      {"forced 932", 932, 1, 0, u"A中B", {"A*B"}},
      // beh initial, alef final, beh isolated: alef ends the join
      {"Arabic contextual", 0, 0, 178, u"باب", {"\uFE91\uFE8E\uFE8F", "\uFE8F\uFE8E\uFE91"}},
      // small text never takes the multi-byte route
      {"small text under GB2312", 0, 1, 134, u"A中B", {"A*B", "Ａ＊Ｂ"}, true, u"SimSun"},
  };
  const JobSettings saved = Settings;
  for (const Case& c : cases) {
    Settings.forceCodepage = c.forceCodepage;
    Settings.arabicStandardForms = c.arabicStandardForms;
    zbrmeta::MetaRenderer renderer;
    EmfWriter emf = TextEmf(c.face, c.charSet);
    if (c.small)
      emf.SmallTextOut(20, 40, c.text);
    else
      emf.ExtTextOutW(20, 40, c.text);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    const std::string text = Text(r);
    bool found = false;
    for (const std::string& e : c.expected) found = found || text.find(e) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": " << text;
    Settings = saved;
  }
}

// The glyph dump of wide text, once, in the drawing pass.
TEST(MetaTextRecords, GlyphDumpListsTheUnits) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = TextEmf(u"Arial", 0);
  emf.ExtTextOutW(20, 40, u"A€");
  emf.ExtTextOutA(20, 80, "B");  // 8-bit text has no dump
  zbrmeta::RenderOptions options;
  options.before = [](HPDF_Doc, HPDF_Page) { Settings.logGlyphs = 1; };
  RenderResult r = renderer.Render(emf, options);
  Settings.logGlyphs = 0;
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(r.LogCount("  Unicode: U+0041 A U+20ac"), 1);
  int dumps = 0;
  for (const std::string& line : r.log) dumps += line.rfind("  Unicode:", 0) == 0;
  EXPECT_EQ(dumps, 1);
}

// A face name that fills its 32 units without a NUL still gives drawn text.
TEST(MetaTextRecords, FaceNameWithoutNul) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf = PageEmf();
  Bytes b;
  b.U32(1).I32(-24).I32(0).I32(0).I32(0).I32(400).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  b.Utf16(std::u16string(32, u'A'));  // no terminator inside the field
  b.Utf16(std::u16string(8, u'B'));   // what follows in the record
  emf.Record(82, b);
  emf.SelectObject(1);
  emf.ExtTextOutW(20, 40, u"Named");
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(Text(r), "Named");
}

}  // namespace
