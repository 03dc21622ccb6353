// Failure report shared by the pdfext functions: a libHaru error code and a
// short English text. No pdfext function throws; each reports through this.
#pragma once

#include <hpdf.h>

#include <cstddef>

struct PdfExtError {
  HPDF_STATUS code = 0;  // libHaru error code (HPDF_FILE_OPEN_ERROR, ...); 0 = none
  char text[256] = {};   // what went wrong, empty when code is 0
};

// Clears an error report (a null report is ignored).
void ClearPdfExtError(PdfExtError* err);

// Fills an error report with a code and a printf-style text; returns the code.
HPDF_STATUS SetPdfExtError(PdfExtError* err, HPDF_STATUS code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text of the last failure of a delayed image while a document was being
// written (the document's own error record holds only the code); "" if none.
const char* LastDelayedWriteError();

// Records the text returned by LastDelayedWriteError (printf-style).
void SetLastDelayedWriteError(const char* format, ...) __attribute__((format(printf, 1, 2)));
