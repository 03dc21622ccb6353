#include "job/pdfa_step.h"

#include "api/log.h"
#include "job/error_handler.h"
#include "pdfext/pdfa.h"

#include <hpdf_pdfa.h>

void MakeDocumentPdfa(HPDF_Doc doc, int conformance, const HPDF_Date& date) {
  (void)date;  // the information dictionary already carries both dates
  HPDF_PDFA_GenerateID(doc);
  CheckPdf();
  HPDF_PDFA_SetPDFAConformance(doc, conformance == 0 ? HPDF_PDFA_1A : HPDF_PDFA_1B);
  CheckPdf();
  // libHaru's metadata is not escaped and its output intent misspells a
  // key: both are made anew from the information entries now in place.
  PdfaInfo info;
  info.conformance = conformance;
  PdfExtError err;
  if (WritePdfaMetadata(doc, info, &err) != 0) {
    LogLine("ERROR: PDF/A metadata: %s", err.text);
    RaisePdfError(err.code, 0);
  }
  if (AddPdfaOutputIntent(doc, &err) != 0) {
    LogLine("ERROR: PDF/A output intent: %s", err.text);
    RaisePdfError(err.code, 0);
  }
}
