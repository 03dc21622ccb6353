// Windows character sets and code pages for metafile text: the code page of a
// LOGFONT charset, the single-byte code pages as constant tables (both
// directions), the East Asian double-byte code pages through iconv, and the
// decoding of 8-bit text to UTF-32 or UTF-16.
//
// Single-byte tables: 874 and 1250 to 1258. Bytes 0x00-0x7F are ASCII in all
// of them. 874 is the Thai page as TIS-620 (0x80, 0x85 and 0x91-0x97 left
// undefined, like the rest of 0x80-0x9F); 1257 maps its undefined bytes 0x81,
// 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C and 0x9F to the code points
// of the same value and 0xA1, 0xA5 to U+F8FC, U+F8FD; the others are the
// published Windows tables. The symbol "code page" is GDI's: bytes 0x20-0xFF
// are U+F020-U+F0FF, the control bytes stay as they are.
//
// The double-byte pages 932, 936, 949, 950 and 1361 (Johab), and 10000 (Mac
// Roman) and 437 (OEM), go through the host's iconv.
//
// Functions report failure by their result; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gdi {

// LOGFONT lfCharSet values.
enum : int {
  kCharsetAnsi = 0,
  kCharsetDefault = 1,
  kCharsetSymbol = 2,
  kCharsetMac = 77,
  kCharsetShiftJis = 128,
  kCharsetHangul = 129,
  kCharsetJohab = 130,
  kCharsetGb2312 = 134,
  kCharsetChineseBig5 = 136,
  kCharsetGreek = 161,
  kCharsetTurkish = 162,
  kCharsetVietnamese = 163,
  kCharsetHebrew = 177,
  kCharsetArabic = 178,
  kCharsetBaltic = 186,
  kCharsetRussian = 204,
  kCharsetThai = 222,
  kCharsetEastEurope = 238,
  kCharsetOem = 255,
};

// Code pages that are not plain numbers of a table.
constexpr int kCodePageAnsi = 1252;    // the system ANSI page (GetACP) on this platform
constexpr int kCodePageOem = 437;      // the OEM page of a US system
constexpr int kCodePageSymbol = 42;    // CP_SYMBOL
constexpr int kCodePageMac = 10000;
constexpr int kCodePageJohab = 1361;

// Result codes.
enum : int {
  kCodePageOk = 0,
  kCodePageUnknown = 1,   // no table and no converter for this code page
  kCodePageMemory = 2,    // the output could not be allocated
};

// Code page of 8-bit text drawn with a font of this charset: ANSI and DEFAULT
// 1252, SYMBOL kCodePageSymbol, MAC 10000, SHIFTJIS 932, HANGUL 949, JOHAB
// 1361, GB2312 936, CHINESEBIG5 950, GREEK 1253, TURKISH 1254, VIETNAMESE
// 1258, HEBREW 1255, ARABIC 1256, BALTIC 1257, RUSSIAN 1251, THAI 874,
// EASTEUROPE 1250, OEM 437; any other value 1252.
int CodePageForCharset(int charset);

// True for the code pages with a constant table here (874, 1250-1258).
bool HasCodePageTable(int codePage);
// True for the double-byte pages 932, 936, 949, 950 and 1361.
bool IsDoubleByteCodePage(int codePage);
// True when DecodeText and CodePageEncoder know the code page.
bool IsKnownCodePage(int codePage);

// The upper half of a table: entry i is the code point of byte 0x80 + i, 0
// where the byte is undefined. nullptr for a code page without a table.
const char16_t* CodePageTableHigh(int codePage);

// Code point of one byte in a table code page or the symbol page; 0 for an
// undefined byte (byte 0 itself is U+0000) or a code page without a table.
char32_t CodePageByteToUnicode(int codePage, uint8_t byte);

// The byte of a table code page or the symbol page that stands for `ch`, or
// -1 when there is none (or the code page has no table). Undefined bytes
// never match.
int UnicodeToCodePageByte(char32_t ch, int codePage);

// Decodes 8-bit text. Table pages and the symbol page map byte by byte; an
// undefined byte becomes the code point of the same value, as Windows does.
// The iconv pages turn a malformed or unmappable sequence into U+FFFD and
// continue after its first byte; a sequence cut off by the end becomes one
// U+FFFD. `out` is replaced. Returns kCodePageOk, kCodePageUnknown (out
// empty) or kCodePageMemory.
int DecodeText(const uint8_t* bytes, size_t count, int codePage, std::u32string& out);
int DecodeText(const uint8_t* bytes, size_t count, int codePage, std::u16string& out);
// The same with the code page of a LOGFONT charset.
int DecodeCharsetText(const uint8_t* bytes, size_t count, int charset, std::u32string& out);
int DecodeCharsetText(const uint8_t* bytes, size_t count, int charset, std::u16string& out);

// Converts UTF-32 to UTF-16 (surrogate pairs above U+FFFF; a code point that
// is no character, a lone surrogate or above U+10FFFF, becomes U+FFFD).
int Utf32ToUtf16(const std::u32string& in, std::u16string& out);

// Converts UTF-16 units to NUL-terminated UTF-8 into a fixed buffer: stops at
// the first NUL unit or after `count` units; lone surrogates become U+FFFD;
// a character that does not fit whole is left out together with all that
// follows. Returns the bytes written, terminator excluded (0 when outSize is 0).
size_t Utf16ToUtf8(const char16_t* units, size_t count, char* out, size_t outSize);

// Encodes characters into one code page, the way a C runtime's wctomb does
// for a locale of that page: 1 byte for table pages and the symbol page, 1 or
// 2 bytes for the double-byte pages. Keeps its converter open between calls;
// one object per thread.
class CodePageEncoder {
 public:
  explicit CodePageEncoder(int codePage);
  ~CodePageEncoder();
  CodePageEncoder(const CodePageEncoder&) = delete;
  CodePageEncoder& operator=(const CodePageEncoder&) = delete;

  // False when the code page is unknown or its converter could not be made.
  bool ok() const { return ok_; }
  // Bytes written to out (1 to 4), or -1 when the character has no bytes in
  // the code page (or the encoder is not ok).
  int Encode(char32_t ch, uint8_t out[4]);

 private:
  int codePage_;
  bool ok_ = false;
  void* iconv_ = nullptr;  // iconv_t of the double-byte and other iconv pages
};

}  // namespace gdi
