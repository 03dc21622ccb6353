/*
 * Converts between UTF-8 and the two byte forms of a PDF text string, and from UTF-8 to the
 * single-byte encoding of the standard fonts. UTF-8 is decoded one character at a time, with
 * U+FFFD for bad input, and table searches find the byte of a character. The functions at the end
 * turn converted bytes into libHaru objects and store them in the information dictionary. The
 * converters clear their output first and return -1 with it empty when memory runs out.
 */
#include "pdfext/pdf_text.h"

#include <hpdf_doc.h>
#include <hpdf_encoder.h>
#include <hpdf_objects.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding bytes whose character differs from Latin-1 (0 = undefined).
const char16_t kPdfDoc18To1F[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Indexed by byte minus 0x80, so the last entry, 0x20AC, belongs to byte 0xA0; that byte is
// therefore not a no-break space as in Latin-1.
const char16_t kPdfDoc80ToA0[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

// Windows-1252 bytes 0x80-0x9F (0 = undefined).
const char16_t kWin1252_80To9F[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

// Decodes one character of UTF-8 at *p (advancing it); U+FFFD for an invalid
// byte, which is consumed alone.
char32_t NextCodePoint(const unsigned char*& p) {
  // p moves past one byte here and further only on success, so after a broken sequence the next
  // call resumes at its second byte: E2 82 41 yields U+FFFD, U+FFFD and the letter A.
  unsigned char c = *p++;
  if (c < 0x80) return c;
  int extra;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only start overlong forms, so they fall to the last branch, together with
  // stray continuation bytes and F5 to FF.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return kReplacement;
  }
  const unsigned char* q = p;
  // For E2 82 AC, cp goes from 2 to 0x82 and then to 0x20AC, the euro sign.
  for (int i = 0; i < extra; ++i) {
    if ((q[i] & 0xC0) != 0x80) return kReplacement;  // also stops at the terminating NUL
    cp = (cp << 6) | (q[i] & 0x3F);
  }
  // min catches overlong forms, such as E0 80 80, which decodes to 0 but needs at least 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  p = q + extra;
  return cp;
}

// The caller must pass a code point that is no surrogate and not above U+10FFFF;
// PdfTextStringToUtf8 replaces lone surrogates first. U+20AC takes the third branch and gives E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The PDFDocEncoding byte of a character, or -1.
int PdfDocByte(char32_t cp) {
  if (cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E)) return static_cast<int>(cp);
  // U+00A0 and U+00AD have no byte in this encoding and end at -1, which makes ToPdfTextString
  // switch to UTF-16.
  if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) return static_cast<int>(cp);
  for (int i = 0; i < 8; ++i) {
    if (kPdfDoc18To1F[i] == cp) return 0x18 + i;
  }
  for (int i = 0; i < 33; ++i) {
    if (kPdfDoc80ToA0[i] != 0 && kPdfDoc80ToA0[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Reverses PdfDocByte for the bytes that have a character. The undefined bytes 0x7F, 0x9F and 0xAD
// give U+FFFD, while control bytes below 0x18 pass through as they are.
char32_t PdfDocChar(unsigned char b) {
  if (b >= 0x18 && b <= 0x1F) return kPdfDoc18To1F[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) {
    char16_t c = kPdfDoc80ToA0[b - 0x80];
    return c != 0 ? c : kReplacement;
  }
  if (b == 0x7F || b == 0xAD) return kReplacement;
  return b;
}

int WinAnsiByte(char32_t cp) {
  // Both ranges have the same numbers in Unicode, so only bytes 0x80 to 0x9F need the table;
  // U+20AC gives 0x80.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kWin1252_80To9F[i] != 0 && kWin1252_80To9F[i] == cp) return 0x80 + i;
  }
  return -1;
}

const char* InfoKey(HPDF_InfoType type) {
  switch (type) {
    case HPDF_INFO_AUTHOR: return "Author";
    case HPDF_INFO_CREATOR: return "Creator";
    case HPDF_INFO_PRODUCER: return "Producer";
    case HPDF_INFO_TITLE: return "Title";
    case HPDF_INFO_SUBJECT: return "Subject";
    case HPDF_INFO_KEYWORDS: return "Keywords";
    default: return nullptr;
  }
}

}  // namespace

// Returns 0 for PDFDocEncoding, 1 for UTF-16BE after its byte-order mark, and -1 when out of
// memory. The single-byte form is tried first; the first character that does not fit ends that
// attempt, and the text is decoded again from its start. Null gives 0 with empty output.
int ToPdfTextString(const char* utf8, std::string& out) {
  out.clear();
  if (utf8 == nullptr) return 0;
  try {
    bool fits = true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != '\0';) {
      int b = PdfDocByte(NextCodePoint(p));
      if (b < 0) {
        fits = false;
        break;
      }
      out.push_back(static_cast<char>(b));
    }
    // A PDFDocEncoding text that starts with the bytes FE FF would read as UTF-16.
    if (fits && !(out.size() >= 2 && static_cast<unsigned char>(out[0]) == 0xFE &&
                  static_cast<unsigned char>(out[1]) == 0xFF)) {
      return 0;
    }
    out.assign("\xFE\xFF", 2);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != '\0';) {
      char32_t cp = NextCodePoint(p);
      char16_t units[2];
      int n = 1;
      // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        n = 2;
      } else {
        units[0] = static_cast<char16_t>(cp);
      }
      for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(units[i] >> 8));
        out.push_back(static_cast<char>(units[i] & 0xFF));
      }
    }
    return 1;
  } catch (...) {
    out.clear();
    return -1;
  }
}

int PdfTextStringToUtf8(const unsigned char* bytes, std::size_t size, std::string& out) {
  out.clear();
  if (bytes == nullptr) return 0;
  try {
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
      for (std::size_t i = 2; i + 1 < size; i += 2) {
        char32_t u = (char32_t{bytes[i]} << 8) | bytes[i + 1];
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < size) {
          char32_t low = (char32_t{bytes[i + 2]} << 8) | bytes[i + 3];
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the
            // low half.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
            continue;
          }
        }
        // After an unmatched high half only that unit is consumed, so the unit behind it is still
        // decoded in its own right.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
      }
      // The byte-order mark takes two bytes, so an odd size means that half a unit is left at the
      // end.
      if (size % 2 != 0) AppendUtf8(out, kReplacement);
    } else {
      for (std::size_t i = 0; i < size; ++i) AppendUtf8(out, PdfDocChar(bytes[i]));
    }
  } catch (...) {
    out.clear();
    return -1;
  }
  return 0;
}

// Returns the number of characters replaced by a question mark, so a caller can tell a lossy
// conversion from an exact one, or -1 when out of memory.
int Utf8ToWinAnsi(const char* utf8, std::string& out) {
  out.clear();
  if (utf8 == nullptr) return 0;
  int replaced = 0;
  try {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != '\0';) {
      int b = WinAnsiByte(NextCodePoint(p));
      if (b < 0) {
        out.push_back('?');
        ++replaced;
      } else {
        out.push_back(static_cast<char>(b));
      }
    }
  } catch (...) {
    out.clear();
    return -1;
  }
  return replaced;
}

void* NewPdfTextObject(HPDF_Doc pdf, const char* utf8) {
  if (!HPDF_HasDoc(pdf)) return nullptr;
  std::string bytes;
  const int kind = ToPdfTextString(utf8, bytes);
  if (kind < 0) return nullptr;
  if (kind == 0) {
    if (bytes.size() > HPDF_LIMIT_MAX_STRING_LEN) return nullptr;
    // Passing c_str() loses nothing: the input ends at its first NUL, and PdfDocByte gives no
    // other character a zero byte.
    return HPDF_String_New(pdf->mmgr, bytes.c_str(), nullptr);
  }
  // UTF-16BE with its byte-order mark, surrogate pairs included. libHaru's
  // string object stops writing at the first zero byte, so the bytes go out
  // as a hexadecimal string, which the PDF reads as the same text string.
  if (bytes.size() > HPDF_LIMIT_MAX_STRING_LEN) return nullptr;
  return HPDF_Binary_New(pdf->mmgr, reinterpret_cast<HPDF_BYTE*>(bytes.data()), static_cast<HPDF_UINT>(bytes.size()));
}

HPDF_STATUS SetInfoText(HPDF_Doc pdf, HPDF_InfoType type, const char* utf8) {
  if (!HPDF_HasDoc(pdf)) return HPDF_INVALID_DOCUMENT;
  const char* key = InfoKey(type);
  if (key == nullptr) return HPDF_INVALID_PARAMETER;
  // Asking for an entry makes libHaru create the information dictionary;
  // once it exists it is not asked again, as libHaru cannot read back the
  // hexadecimal strings this writes.
  if (pdf->info == nullptr) HPDF_GetInfoAttr(pdf, type);
  if (pdf->info == nullptr) return HPDF_Error_GetCode(&pdf->error) != HPDF_OK ? HPDF_Error_GetCode(&pdf->error)
                                                                             : HPDF_FAILD_TO_ALLOC_MEM;
  void* s = NewPdfTextObject(pdf, utf8);
  if (s == nullptr) return HPDF_FAILD_TO_ALLOC_MEM;
  // The dictionary takes over the object and drops an earlier value under the same key.
  return HPDF_Dict_Add(pdf->info, key, s);
}
