/*
 * Resets and fills the error report a caller may pass in.
 */
#include "pdfext/pdfext_error.h"

#include <cstdarg>
#include <cstdio>

void ClearPdfExtError(PdfExtError* err) {
  if (err == nullptr) return;
  err->code = 0;
  err->text[0] = '\0';
}

HPDF_STATUS SetPdfExtError(PdfExtError* err, HPDF_STATUS code, const char* format, ...) {
  if (err != nullptr) {
    err->code = code;
    va_list args;
    va_start(args, format);
    // Cuts longer text to 255 characters plus the terminating zero.
    std::vsnprintf(err->text, sizeof err->text, format, args);
    va_end(args);
  }
  // Returned even when err is null.
  return code;
}
