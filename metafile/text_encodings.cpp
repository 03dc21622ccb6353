// The PDF encodings of the converter's fonts by code page, with the CJK
// encodings and fonts of libHaru enabled once in each document.
#include "core/settings.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/text_codepages.h"
#include "pdfext/pdfext.h"

namespace {

// libHaru's CJK families: the encoding of their fonts and the calls that
// make both known to a document.
struct CjkFamily {
  int codePage;
  const char* encoding;
  HPDF_STATUS (*useEncodings)(HPDF_Doc);
  HPDF_STATUS (*useFonts)(HPDF_Doc);
};

constexpr CjkFamily kCjkFamilies[] = {
    {932, "90msp-RKSJ-H", HPDF_UseJPEncodings, HPDF_UseJPFonts},
    {936, "GBK-EUC-H", HPDF_UseCNSEncodings, HPDF_UseCNSFonts},
    {949, "KSCms-UHC-H", HPDF_UseKREncodings, HPDF_UseKRFonts},
    {950, "ETen-B5-H", HPDF_UseCNTEncodings, HPDF_UseCNTFonts},
};


}  // namespace

const char* PdfEncodingForCodePage(int codePage, const char* faceName) {
  switch (codePage) {
    case 874: return "ISO8859-11";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return Settings.arabicStandardForms ? "CP1256" : kArabicPresentationEncodingName;
    case 1257: return "CP1257";
    default: break;
  }
  for (const CjkFamily& family : kCjkFamilies)
    if (family.codePage == codePage) return static_cast<int>(LibHaruCjkCodePage(faceName, nullptr, 0)) == codePage ? family.encoding : nullptr;
  return "WinAnsiEncoding";
}

HPDF_Font GetFontForCodePage(MetaFontRecord* record) {
  const int codePage = static_cast<int>(record->codePage);
  const char* encoding = PdfEncodingForCodePage(codePage, record->faceName);
  HPDF_Doc pdf = MetaState.pdfDoc;
  // The document itself tells whether it has the family already: each new
  // document enables it once, whatever became of the one before.
  for (const CjkFamily& family : kCjkFamilies) {
    if (family.codePage != codePage || encoding == nullptr) continue;
    if (DocumentHasEncoder(pdf, family.encoding)) continue;
    family.useEncodings(pdf);
    family.useFonts(pdf);
  }
  if (codePage == 1256 && !Settings.arabicStandardForms) RegisterArabicPresentationEncoding(pdf);
  record->pdfFont = HPDF_GetFont(pdf, record->faceName, encoding);
  return record->pdfFont;
}
