// Reverse code-page lookup, Arabic contextual forms and the PDF encodings of
// the converter's fonts.
#include "metafile/text_codepages.h"

#include "core/settings.h"
#include "gdi/codepages.h"
#include "pdfext/pdfext.h"

namespace {

// Isolated presentation form (Arabic Presentation Forms-B) of the letters
// U+0621-U+064A; the final, initial and medial forms follow it. 0: none.
constexpr uint16_t kIsolatedForm[0x064A - 0x0621 + 1] = {
    0xFE80, 0xFE81, 0xFE83, 0xFE85, 0xFE87, 0xFE89, 0xFE8D, 0xFE8F,  // 0621-0628
    0xFE93, 0xFE95, 0xFE99, 0xFE9D, 0xFEA1, 0xFEA5, 0xFEA9, 0xFEAB,  // 0629-0630
    0xFEAD, 0xFEAF, 0xFEB1, 0xFEB5, 0xFEB9, 0xFEBD, 0xFEC1, 0xFEC5,  // 0631-0638
    0xFEC9, 0xFECD, 0,      0,      0,      0,      0,      0,       // 0639-0640
    0xFED1, 0xFED5, 0xFED9, 0xFEDD, 0xFEE1, 0xFEE5, 0xFEE9, 0xFEED,  // 0641-0648
    0xFEEF, 0xFEF1,                                                  // 0649-064A
};

// An elongation stroke rather than a letter: it joins on both sides, so JoinsForward and
// AcceptsJoin name it beside the letter classes.
constexpr int kTatweel = 0x0640;

// Letters with all four forms. Every range stays inside U+0621-U+064A and off the zero entries of
// kIsolatedForm, which lets ShapeArabicChar index the table unchecked.
bool IsDualJoining(int ch) {
  return ch == 0x0626 || ch == 0x0628 || (ch >= 0x062A && ch <= 0x062E) || (ch >= 0x0633 && ch <= 0x063A) ||
         (ch >= 0x0641 && ch <= 0x0647) || ch == 0x064A;
}

// Letters with only an isolated and a final form; the same limits on the table index apply.
bool IsRightJoining(int ch) {
  return (ch >= 0x0622 && ch <= 0x0625) || ch == 0x0627 || ch == 0x0629 || (ch >= 0x062F && ch <= 0x0632) ||
         ch == 0x0648 || ch == 0x0649;
}

// The neighbour before lets a letter join back to it.
bool JoinsForward(int previous) { return IsDualJoining(previous) || previous == kTatweel; }
// The neighbour after accepts a join from a dual-joining letter.
bool AcceptsJoin(int next) { return IsDualJoining(next) || IsRightJoining(next) || next == kTatweel; }

bool IsArabicRange(int ch) { return (ch >= 0x0600 && ch <= 0x06FF) || (ch >= 0xFE70 && ch <= 0xFEFC); }

// 1256 gets this far only with arabicStandardForms set.
bool CodePageWithTable(int codePage) {
  return codePage == 874 || (codePage >= 1250 && codePage <= 1257);
}

}  // namespace

char UnicodeToCodepageByte(int ch, int codePage, char defaultByte) {
  if (ch >= 0 && ch < 256) return static_cast<char>(ch);
  if (ch < 0) return defaultByte;
  if (codePage == 1256 && !Settings.arabicStandardForms) {
    const int b = ArabicPresentationByte(static_cast<uint32_t>(ch));
    // A result below 0x20 counts as no byte, so no control code reaches the text.
    return b >= 0x20 && b <= 0xFF ? static_cast<char>(b) : defaultByte;
  }
  if (!CodePageWithTable(codePage)) return defaultByte;
  const int b = gdi::UnicodeToCodePageByte(static_cast<char32_t>(ch), codePage);
  return b >= 0 ? static_cast<char>(b) : defaultByte;
}

bool IsArabicMark(int ch) { return (ch >= 0x064B && ch <= 0x065F) || ch == 0x0670; }

int ShapeArabicChar(int ch, int previous, int next) {
  switch (ch) {
    // UnicodeToCodepageByte passes values below 256 through as they are, so these codes have to be
    // swapped here.
    case 0x00A0: return 0x0020;
    case 0x00AD: return 0x002D;
    case '{': return '(';
    case '}': return ')';
    default: break;
  }
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 'a';
  // In neither joining class, so without this line it would come back unshaped.
  if (ch == 0x0621) return 0xFE80;  // hamza joins nothing
  const bool back = JoinsForward(previous);
  if (IsDualJoining(ch)) {
    const bool ahead = AcceptsJoin(next);
    const int form = kIsolatedForm[ch - 0x0621];
    // Offsets from the isolated form: 1 final, 2 initial, 3 medial. U+0628 between two of its kind
    // gives 0xFE8F + 3 = 0xFE92.
    return form + (back ? (ahead ? 3 : 1) : (ahead ? 2 : 0));
  }
  if (IsRightJoining(ch)) return kIsolatedForm[ch - 0x0621] + (back ? 1 : 0);
  if (ch >= 0x064B && ch <= 0x064D) {
    // Isolated forms lie two apart: U+064C gives 0xFE72. A neighbour of 0 counts as not Arabic.
    if (!IsArabicRange(previous) && !IsArabicRange(next)) return 0xFE70 + 2 * (ch - 0x064B);
    return ch;
  }
  if (ch >= 0x064E && ch <= 0x0652) {
    // U+0650 gives 0xFE7A alone and 0xFE7B between joined letters.
    const int isolated = 0xFE76 + 2 * (ch - 0x064E);
    if (!IsArabicRange(previous) && !IsArabicRange(next)) return isolated;
    if (back && AcceptsJoin(next)) return isolated + 1;  // on the joining stroke
    return ch;
  }
  return ch;
}
