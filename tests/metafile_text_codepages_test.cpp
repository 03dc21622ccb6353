// The reverse code-page lookup and the Arabic contextual forms of metafile
// text.
#include <gtest/gtest.h>

#include <hpdf.h>

#include <cstring>

#include "core/settings.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/text_codepages.h"

namespace {

class ArabicMode {
 public:
  explicit ArabicMode(int standard) : saved_(Settings.arabicStandardForms) { Settings.arabicStandardForms = standard; }
  ~ArabicMode() { Settings.arabicStandardForms = saved_; }

 private:
  int saved_;
};

struct ByteCase {
  int ch;
  int codePage;
  int standardForms;
  int expected;  // byte, or -1 for the default
};

TEST(MetaTextCodepages, UnicodeToCodepageByte) {
  const ByteCase cases[] = {
      {0x41, 1252, 1, 0x41},   {0x41, 932, 1, 0x41},    {0xE9, 1251, 1, 0xE9},  // below 256: itself
      {0x20AC, 1252, 1, 0x80}, {0x20AC, 874, 1, -1},    {0x0E01, 874, 1, 0xA1},
      {0x2026, 874, 1, -1},    {0x2018, 874, 1, -1},    {0x2026, 1252, 1, 0x85},  // 874 as TIS-620
      {0x0E5B, 874, 1, 0xFB},  {0x017D, 1257, 1, 0xDE},  {0x017E, 1257, 1, 0xFE},
      {0x0416, 1251, 1, 0xC6}, {0x0416, 932, 1, -1},    {0x4E2D, 936, 1, -1},
      {0x0161, 1250, 1, 0x9A}, {0x03A9, 1253, 1, 0xD9}, {0x05D0, 1255, 1, 0xE0},
      {0x011E, 1254, 1, 0xD0}, {0xF8FC, 1257, 1, 0xA1}, {0xF8FD, 1257, 1, 0xA5},
      {0x0628, 1256, 1, 0xC8}, {0xFE8F, 1256, 0, 0xF8}, {0x0628, 1256, 0, -1},
      {0x0627, 1256, 0, 0x88}, {0x0103, 1258, 1, -1},   {0x20AC, 437, 1, -1},
  };
  for (const ByteCase& c : cases) {
    ArabicMode mode(c.standardForms);
    const int got = static_cast<unsigned char>(UnicodeToCodepageByte(c.ch, c.codePage, '*'));
    EXPECT_EQ(got, c.expected < 0 ? '*' : c.expected) << std::hex << "U+" << c.ch << " in " << std::dec << c.codePage;
  }
}

struct ShapeCase {
  int ch, previous, next, expected;
};

TEST(MetaTextCodepages, ShapeArabicCharFollowsJoiningTypes) {
  const ShapeCase cases[] = {
      {0x0628, 0, 0x0627, 0xFE91},       // beh before alef: initial
      {0x0628, 0x0644, 0, 0xFE90},       // beh after lam: final
      {0x0628, 0x0644, 0x0644, 0xFE92},  // between two dual-joining letters: medial
      {0x0628, ' ', ' ', 0xFE8F},        // isolated
      {0x0627, 0x0644, 0x0628, 0xFE8E},  // alef after lam: final, never initial
      {0x0627, 0, 0x0628, 0xFE8D},       // alef at the start: isolated
      {0x0628, 0x0627, 0, 0xFE8F},       // after alef the join has ended
      {0x0628, 0x0627, 0x0644, 0xFE91},  // after alef: initial again
      {0x0628, 0x062F, 0, 0xFE8F},       // after dal
      {0x0628, 0x0631, 0x0628, 0xFE91},  // after ra
      {0x0628, 0x0632, 0, 0xFE8F},       // after zay
      {0x0628, 0x0648, 0, 0xFE8F},       // after waw
      {0x0628, 0x0630, 0x0628, 0xFE91},  // after thal
      {0x0644, 0x0640, 0, 0xFEDE},       // after tatweel: final
      {0x0628, 0, 0x0640, 0xFE91},       // before tatweel: initial
      {0x0628, 0x0621, 0, 0xFE8F},       // hamza joins nothing
      {0x0621, 0x0628, 0x0628, 0xFE80},
      {0x0647, 0x0645, 0, 0xFEEA},       // heh final
      {0x064A, 0, 0x0646, 0xFEF3},       // yeh initial
      {0x0629, 0x0645, 0, 0xFE94},       // teh marbuta final
      {0x064E, 0, 0, 0xFE76},            // fatha alone
      {0x064E, 0x0628, 0x0628, 0xFE77},  // fatha on a joined stroke
      {0x064E, 0x0627, 0x0628, 0x064E},  // fatha after alef
      {0x064B, 0, 0, 0xFE70},            {0x064B, 0x0627, 0, 0x064B},
      {0x0640, 0x0628, 0x0628, 0x0640},  // tatweel unchanged
      {0x0661, 0x0628, 0x0628, 0x0661},  // Arabic digit unchanged
      {'B', 0x0628, 0x0628, 'b'},        {'B', 0, 0, 'b'},
      {'{', 0, 0, '('},                  {'}', 0, 0, ')'},
      {0xA0, 0, 0, ' '},                 {0xAD, 0, 0, '-'},
      {'b', 0, 0, 'b'},                  {0x05D0, 0, 0, 0x05D0},
  };
  for (const ShapeCase& c : cases)
    EXPECT_EQ(ShapeArabicChar(c.ch, c.previous, c.next), c.expected)
        << std::hex << "U+" << c.ch << " prev " << c.previous << " next " << c.next;
}

TEST(MetaTextCodepages, MarksAreTransparent) {
  EXPECT_TRUE(IsArabicMark(0x064E));
  EXPECT_TRUE(IsArabicMark(0x0651));
  EXPECT_TRUE(IsArabicMark(0x0670));
  EXPECT_FALSE(IsArabicMark(0x0640));
  EXPECT_FALSE(IsArabicMark(0x0628));
}

struct EncodingCase {
  int codePage;
  const char* face;
  int standardForms;
  const char* expected;  // nullptr: the font's own encoding
};

TEST(MetaTextCodepages, PdfEncodingForCodePage) {
  const EncodingCase cases[] = {
      {874, "Helvetica", 1, "ISO8859-11"},     {1250, "Helvetica", 1, "CP1250"},
      {1251, "Helvetica", 1, "CP1251"},        {1252, "Helvetica", 1, "WinAnsiEncoding"},
      {1253, "Helvetica", 1, "CP1253"},        {1254, "Helvetica", 1, "CP1254"},
      {1255, "Helvetica", 1, "CP1255"},        {1256, "Helvetica", 1, "CP1256"},
      {1256, "Helvetica", 0, "ISO8859-6-PRAXEL"}, {1257, "Helvetica", 1, "CP1257"},
      {1258, "Helvetica", 1, "WinAnsiEncoding"}, {932, "MS-Gothic", 1, "90msp-RKSJ-H"},
      {932, "MS-Mincho", 1, "90msp-RKSJ-H"},   {932, "Arial", 1, nullptr},
      {932, "SimSun", 1, nullptr},             {936, "SimSun", 1, "GBK-EUC-H"},
      {936, "SimHei,Bold", 1, "GBK-EUC-H"},    {949, "Batang", 1, "KSCms-UHC-H"},
      {950, "MingLiU", 1, "ETen-B5-H"},        {950, "Batang", 1, nullptr},
  };
  for (const EncodingCase& c : cases) {
    ArabicMode mode(c.standardForms);
    const char* got = PdfEncodingForCodePage(c.codePage, c.face);
    if (c.expected == nullptr)
      EXPECT_EQ(got, nullptr) << c.codePage << " " << c.face;
    else
      EXPECT_STREQ(got, c.expected) << c.codePage << " " << c.face;
  }
}

// Each document enables a CJK family itself, once, however often it is asked.
TEST(MetaTextCodepages, CjkFamilyEnabledOncePerDocument) {
  for (int doc = 0; doc < 2; ++doc) {
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    ASSERT_NE(pdf, nullptr);
    MetaState.pdfDoc = pdf;
    for (int ask = 0; ask < 2; ++ask) {
      MetaFontRecord record;
      std::strcpy(record.faceName, "MS-Gothic");
      record.codePage = 932;
      HPDF_Font font = GetFontForCodePage(&record);
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(record.pdfFont, font);
      EXPECT_STREQ(HPDF_Font_GetEncodingName(font), "90msp-RKSJ-H");
    }
    EXPECT_EQ(HPDF_GetError(pdf), static_cast<HPDF_STATUS>(HPDF_OK));
    MetaState.pdfDoc = nullptr;
    HPDF_Free(pdf);
  }
}

}  // namespace
