// Failure report shared by the pdfext functions: a libHaru error code and a
// short English text. No pdfext function throws; each reports through this.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstddef>

// Clears an error report (a null report is ignored).
void ClearPdfExtError(PdfExtError* err);

// Fills an error report with a code and a printf-style text; returns the code.
HPDF_STATUS SetPdfExtError(PdfExtError* err, HPDF_STATUS code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
