// Code pages of metafile text: charset table, single-byte tables against the
// host's iconv, round trips, the documented departures of 874 and 1257,
// double-byte decoding and encoding, the symbol page, UTF-16 output.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "gdi/codepages.h"

using namespace gdi;

namespace {

// The host's own conversion of one byte, 0 when it has none.
char32_t HostDecodeByte(int codePage, uint8_t byte) {
  // iconv knows these pages by names such as CP1252. The explicit LE target keeps a byte order
  // mark out of the output, which would otherwise add four bytes and fail the length check below.
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  // iconv_open reports failure as the value -1 cast to a handle, not as null. A page the host
  // lacks therefore reads as having no mapping for any byte.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[16] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = sizeof out;
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // 1255 and 1258 hold a base letter back until they see what follows.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  // Exactly four bytes written means exactly one UTF-32 character. The handle is already closed
  // here, so both outcomes release it.
  if (r == static_cast<size_t>(-1) || sizeof out - outLeft != 4) return 0;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
}

// Decodes through DecodeText and records a failure for any status but kCodePageOk. The check is
// non-fatal because a function that returns a value cannot use ASSERT, so the caller still gets
// whatever text was produced.
std::u32string Decode(const std::vector<uint8_t>& bytes, int codePage) {
  std::u32string out;
  EXPECT_EQ(DecodeText(bytes.data(), bytes.size(), codePage, out), kCodePageOk) << codePage;
  return out;
}

TEST(GdiCodePages, CharsetTable) {
  const int table[][2] = {
      {0, 1252},   {1, 1252},   {2, kCodePageSymbol}, {77, 10000}, {128, 932},  {129, 949},  {130, 1361},
      {134, 936},  {136, 950},  {161, 1253},          {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
      {186, 1257}, {204, 1251}, {222, 874},           {238, 1250}, {255, 437},  {3, 1252},   {200, 1252},
  };
  // The last two rows, 3 and 200, expect the fallback to 1252 for charsets without a page of their
  // own.
  for (const auto& row : table) EXPECT_EQ(CodePageForCharset(row[0]), row[1]) << "charset " << row[0];
}

// The published tables, as the host's iconv has them too.
TEST(GdiCodePages, TablesAgreeWithHostConverter) {
  for (int cp : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1258}) {
    for (int b = 0; b < 256; ++b) {
      // A result of 0 stands both for the NUL byte and for a byte without a mapping, so byte 0 is
      // given its expected value directly.
      char32_t expected = b == 0 ? 0 : HostDecodeByte(cp, static_cast<uint8_t>(b));
      EXPECT_EQ(CodePageByteToUnicode(cp, static_cast<uint8_t>(b)), expected) << cp << " byte " << b;
    }
  }
}

// Thai as TIS-620 and Baltic with its private-use and same-value bytes: the
// host's tables differ from ours exactly there.
TEST(GdiCodePages, ThaiAndBalticDepartures) {
  for (int b = 0x80; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    // Bytes expected to have no character in our 874 table, whatever the host says: 0x80, 0x85 and
    // 0x91 to 0x97. The rest of the upper half must match the host.
    bool tisGap = b == 0x80 || b == 0x85 || (b >= 0x91 && b <= 0x97);
    EXPECT_EQ(CodePageByteToUnicode(874, byte), tisGap ? 0 : HostDecodeByte(874, byte)) << "874 byte " << b;
    char32_t baltic = HostDecodeByte(1257, byte);
    // The two private-use bytes are set first and override the host. Any other byte the host
    // leaves undefined stands for itself, so 0x81 becomes U+0081.
    if (b == 0xA1) baltic = 0xF8FC;
    else if (b == 0xA5) baltic = 0xF8FD;
    else if (baltic == 0) baltic = byte;
    EXPECT_EQ(CodePageByteToUnicode(1257, byte), baltic) << "1257 byte " << b;
  }
  EXPECT_NE(HostDecodeByte(874, 0x80), 0u);  // the host's 874 has the euro sign there
  EXPECT_EQ(UnicodeToCodePageByte(0x20AC, 874), -1);
  EXPECT_EQ(UnicodeToCodePageByte(0xF8FC, 1257), 0xA1);
  EXPECT_EQ(UnicodeToCodePageByte(0x0081, 1257), 0x81);
}

// The reverse lookup must give back the very byte it started from, so no two bytes of these pages
// may share a character.
TEST(GdiCodePages, RoundTrips) {
  for (int cp : {1250, 1251, 1253, 1255, 874, 1257}) {
    int defined = 0;
    for (int b = 0; b < 256; ++b) {
      char32_t ch = CodePageByteToUnicode(cp, static_cast<uint8_t>(b));
      // Skips byte 0 as well as undefined bytes, since both read as 0.
      if (ch == 0) continue;
      ++defined;
      EXPECT_EQ(UnicodeToCodePageByte(ch, cp), b) << cp << " byte " << b;
      uint8_t byte = static_cast<uint8_t>(b);
      // The text decoder must agree with the single-byte lookup wherever that lookup has a
      // character.
      EXPECT_EQ(Decode({byte}, cp), std::u32string(1, ch));
    }
    // Keeps the loop from passing on a nearly empty table, where almost every byte would be
    // skipped.
    EXPECT_GT(defined, 200) << cp;
  }
}

TEST(GdiCodePages, ReverseLookups) {
  struct Row {
    char32_t ch;
    int cp;
    int byte;
  };
  // A byte of -1 means the page has no single byte for the character. That holds even for 'A' in
  // 932, because this lookup does not serve double-byte pages; CodePageEncoder does.
  const Row rows[] = {
      {U'A', 874, 0x41},  {U'A', 1251, 0x41}, {0x0416, 1251, 0xC6}, {0x20AC, 1252, 0x80}, {0x20AC, 1250, 0x80},
      {0x0E01, 874, 0xA1}, {0x05D0, 1255, 0xE0}, {0x03A9, 1253, 0xD9}, {0x0416, 1252, -1},  {0x4E2D, 1251, -1},
      {U'A', 932, -1},    {0x0628, 1256, 0xC8}, {0x0103, 1258, 0xE3},
  };
  for (const Row& r : rows) EXPECT_EQ(UnicodeToCodePageByte(r.ch, r.cp), r.byte) << std::hex << static_cast<uint32_t>(r.ch) << " " << r.cp;
}

TEST(GdiCodePages, UndefinedBytesDecodeToTheirOwnValue) {
  // The lookup reports the gap as 0, while text decoding keeps the byte as U+0081, so one
  // undefined byte does not lose a character.
  EXPECT_EQ(CodePageByteToUnicode(1252, 0x81), 0u);
  EXPECT_EQ(Decode({0x41, 0x81, 0x80}, 1252), (std::u32string{U'A', 0x81, 0x20AC}));
  EXPECT_EQ(Decode({0x80}, 874), std::u32string(1, 0x80));
}

TEST(GdiCodePages, SymbolPage) {
  // Bytes from 0x20 up move to 0xF000 plus the byte, so 0x41 becomes U+F041. The control byte 0x1F
  // stays as it is.
  EXPECT_EQ(Decode({0x1F, 0x20, 0x41, 0xFF}, kCodePageSymbol), (std::u32string{0x1F, 0xF020, 0xF041, 0xF0FF}));
  std::u32string viaCharset;
  const uint8_t a = 0x61;
  ASSERT_EQ(DecodeCharsetText(&a, 1, kCharsetSymbol, viaCharset), kCodePageOk);
  EXPECT_EQ(viaCharset, std::u32string(1, 0xF061));
  EXPECT_EQ(UnicodeToCodePageByte(0xF0E0, kCodePageSymbol), 0xE0);
  EXPECT_EQ(UnicodeToCodePageByte(0x0416, kCodePageSymbol), -1);
}

TEST(GdiCodePages, DoubleBytePages) {
  struct Row {
    int charset;
    std::vector<uint8_t> bytes;
    std::u32string text;
  };
  // One- and two-byte characters may mix: the seven bytes of the first Shift-JIS row give four
  // characters, the last from the single byte 0x41.
  const Row rows[] = {
      {kCharsetGb2312, {0xD6, 0xD0, 0xCE, 0xC4}, U"中文"},
      {kCharsetShiftJis, {0x93, 0xFA, 0x96, 0x7B, 0x82, 0xA0, 0x41}, U"日本あA"},
      {kCharsetShiftJis, {0xB1}, U"ｱ"},  // half-width katakana: one byte
      {kCharsetChineseBig5, {0xA4, 0xA4, 0xA4, 0xE5}, U"中文"},
      {kCharsetHangul, {0xC7, 0xD1, 0xB1, 0xB9}, U"한국"},
      {kCharsetMac, {0x8E}, U"é"},
      {kCharsetOem, {0x82}, U"é"},
  };
  for (const Row& r : rows) {
    std::u32string out;
    ASSERT_EQ(DecodeCharsetText(r.bytes.data(), r.bytes.size(), r.charset, out), kCodePageOk);
    EXPECT_EQ(out, r.text) << "charset " << r.charset;
  }
}

TEST(GdiCodePages, MalformedDoubleByteText) {
  // A lone trail byte and a text cut after a lead byte.
  EXPECT_EQ(Decode({0x41, 0xFF, 0x42}, 936), (std::u32string{U'A', 0xFFFD, U'B'}));
  EXPECT_EQ(Decode({0x41, 0xD6}, 936), (std::u32string{U'A', 0xFFFD}));
  EXPECT_EQ(Decode({0x93}, 932), std::u32string(1, 0xFFFD));
}

TEST(GdiCodePages, LongTextCrossesConversionBuffers) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes.push_back(0xD6);
    bytes.push_back(0xD0);
  }
  // All 3000 pairs are the same character, so a pair lost or split between buffers shows up as a
  // wrong length or a foreign character.
  std::u32string out = Decode(bytes, 936);
  ASSERT_EQ(out.size(), 3000u);
  EXPECT_EQ(out.find_first_not_of(U'中'), std::u32string::npos);
}

TEST(GdiCodePages, UnknownCodePage) {
  // Starts non-empty to prove that a refused page clears the output.
  std::u32string out = U"x";
  const uint8_t b = 0x41;
  EXPECT_EQ(DecodeText(&b, 1, 12345, out), kCodePageUnknown);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(IsKnownCodePage(12345));
  EXPECT_FALSE(CodePageEncoder(12345).ok());
}

TEST(GdiCodePages, Utf16Output) {
  std::u16string out;
  const uint8_t bytes[] = {0xCA, 0xC0, 0x41};  // Cyrillic К and А, then Latin A
  ASSERT_EQ(DecodeCharsetText(bytes, sizeof bytes, kCharsetRussian, out), kCodePageOk);
  EXPECT_EQ(out, u"КАA");
  std::u16string pair;
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00. The lone surrogate and the value above 0x10FFFF become U+FFFD each.
  ASSERT_EQ(Utf32ToUtf16(std::u32string{0x1F600, 0xD800, 0x110000}, pair), kCodePageOk);
  EXPECT_EQ(pair, (std::u16string{0xD83D, 0xDE00, 0xFFFD, 0xFFFD}));
}

TEST(GdiCodePages, Utf16ToUtf8) {
  char out[8];
  // The zero unit ends the text although the length passed is 5, so Z is never written. The result
  // counts 1 + 2 + 3 bytes without the terminator.
  const char16_t name[] = {u'A', 0x00E9, 0x4E2D, 0, u'Z'};
  EXPECT_EQ(Utf16ToUtf8(name, 5, out, sizeof out), 6u);
  EXPECT_STREQ(out, "A\xC3\xA9\xE4\xB8\xAD");
  // The CJK character does not fit whole into 5 bytes: it is left out.
  char small[5];
  EXPECT_EQ(Utf16ToUtf8(name, 5, small, sizeof small), 3u);
  EXPECT_STREQ(small, "A\xC3\xA9");
  // The first two units join into one four-byte sequence. The leftover low surrogate becomes
  // U+FFFD, which is EF BF BD in UTF-8.
  const char16_t surrogates[] = {0xD83D, 0xDE00, 0xDC00};
  char emoji[16];
  Utf16ToUtf8(surrogates, 3, emoji, sizeof emoji);
  EXPECT_STREQ(emoji, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(GdiCodePages, Encoder) {
  struct Row {
    int cp;
    char32_t ch;
    std::vector<uint8_t> bytes;  // empty: no bytes
  };
  // Single-byte, double-byte and symbol pages share one interface, and the return value is the
  // byte count. 'A' in 932 takes one byte here, though the single-byte lookup refuses that page.
  const Row rows[] = {
      {936, U'中', {0xD6, 0xD0}}, {932, U'日', {0x93, 0xFA}}, {932, U'A', {0x41}}, {950, U'中', {0xA4, 0xA4}},
      {949, U'한', {0xC7, 0xD1}}, {932, 0x0416, {0x84, 0x47}}, {932, 0x0E01, {}},    {1251, 0x0416, {0xC6}},
      {1251, 0x20AC, {0x88}},     {1252, 0x0416, {}},          {kCodePageSymbol, 0xF041, {0x41}},
  };
  for (const Row& r : rows) {
    CodePageEncoder encoder(r.cp);
    ASSERT_TRUE(encoder.ok()) << r.cp;
    uint8_t out[4] = {};
    int n = encoder.Encode(r.ch, out);
    if (r.bytes.empty()) {
      EXPECT_EQ(n, -1) << r.cp << " " << std::hex << static_cast<uint32_t>(r.ch);
    } else {
      ASSERT_EQ(n, static_cast<int>(r.bytes.size())) << r.cp << " " << std::hex << static_cast<uint32_t>(r.ch);
      EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.bytes);
    }
  }
  // The converter stays usable after a character it could not encode.
  CodePageEncoder sjis(932);
  uint8_t out[4];
  EXPECT_EQ(sjis.Encode(0x0E01, out), -1);
  EXPECT_EQ(sjis.Encode(U'本', out), 2);
  // 0x96 is the lead byte of 本, as in the Shift-JIS row of the decoding test, so the failed call
  // left nothing behind in the output.
  EXPECT_EQ(out[0], 0x96);
}

}  // namespace
