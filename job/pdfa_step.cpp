#include "job/pdfa_step.h"

#include "core/log.h"
#include "core/settings.h"
#include "job/error_handler.h"
#include "pdfext/pdfext.h"

void MakeDocumentPdfa(HPDF_Doc doc, int conformance, const HPDF_Date& date) {
  (void)date;  // the information dictionary already carries both dates
  HPDF_PDFA_GenerateID(doc);
  CheckPdf();
  // libHaru's own conformance call writes metadata that is not escaped and
  // cannot read text entries beyond Latin; its output intent misspells a
  // key. Both are made here instead, and PDF/A-1 needs PDF 1.4 at least.
  RequirePdfVersion(doc, HPDF_VER_14);
  // The texts come from the settings: the information dictionary may hold
  // them as UTF-16 hexadecimal strings.
  PdfaInfo info;
  info.conformance = conformance;
  info.title = Settings.title;
  info.author = Settings.author;
  info.subject = Settings.subject;
  info.keywords = Settings.keywords;
  info.creator = Settings.creator;
  info.producer = Settings.producer;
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
