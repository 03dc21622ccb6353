// The PDF error handler and the return to the worker.
//
// libHaru calls PdfErrorHandler for its errors; the handler logs the first
// error of a document, keeps its text in the document state and returns,
// and the worker's checks then throw JobAbort with that text, which unwinds
// to ConvertImagesToPDF. No exception passes through libHaru or any other C
// frame.
#pragma once

#include <hpdf.h>

#include <cstdint>
#include <string>

// The end of a document: the failure's text, as logged, and the file it
// concerns when one is known.
struct JobAbort {
  std::string message;
  std::string file;
};

// Reserved code of the job's own fatal errors.
constexpr HPDF_STATUS kJobErrorCode = 0x8000;

// libHaru's name of an error code without its prefix, or "UNKNOWN".
const char* PdfErrorName(uint32_t code);

// The libHaru error callback.
void PdfErrorHandler(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData);

// Logs and records a fatal job error and throws JobAbort (with the first
// error of the document, when one was recorded before).
[[noreturn]] void RaiseJobError(const char* message, const char* file = nullptr);

// Logs and records a library error as the handler does and throws JobAbort.
[[noreturn]] void RaisePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo);

// Throws JobAbort when the handler recorded an error since the document
// began (call after every libHaru call of the job).
void CheckPdf();

// True once an error of the document was recorded.
bool DocumentErrorRecorded();
