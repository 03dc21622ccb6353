// The PDF encodings of the converter's fonts by code page, with the CJK
// encodings and fonts of libHaru enabled once per document.
#include "core/settings.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/text_codepages.h"
#include "pdfext/pdfext.h"

namespace {

// Which CJK families the current document has enabled.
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

bool CjkEnabled[4] = {};
HPDF_Doc CjkEnabledDoc = nullptr;  // the document the flags belong to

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
    if (family.codePage == codePage) return static_cast<int>(CjkFamilyCodePage(faceName)) == codePage ? family.encoding : nullptr;
  return "WinAnsiEncoding";
}

HPDF_Font GetFontForCodePage(MetaFontRecord* record) {
  const int codePage = static_cast<int>(record->codePage);
  const char* encoding = PdfEncodingForCodePage(codePage, record->faceName);
  HPDF_Doc pdf = MetaState.pdfDoc;
  if (pdf != CjkEnabledDoc) {
    ResetCodePageFonts();
    CjkEnabledDoc = pdf;
  }
  for (int i = 0; i < 4; ++i) {
    if (kCjkFamilies[i].codePage != codePage || encoding == nullptr || CjkEnabled[i]) continue;
    kCjkFamilies[i].useEncodings(pdf);
    kCjkFamilies[i].useFonts(pdf);
    CjkEnabled[i] = true;
  }
  if (codePage == 1256 && !Settings.arabicStandardForms) RegisterArabicPresentationEncoding(pdf);
  record->pdfFont = HPDF_GetFont(pdf, record->faceName, encoding);
  return record->pdfFont;
}

void ResetCodePageFonts() {
  for (bool& enabled : CjkEnabled) enabled = false;
  CjkEnabledDoc = nullptr;
}
