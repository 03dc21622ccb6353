// The PDF error handler and the return to the worker.
//
// libHaru calls PdfErrorHandler for its errors; the handler records the
// first error of a document and returns, and the worker's checks then throw
// JobAbort, which unwinds to ConvertImagesToPDF. No exception passes through
// libHaru or any other C frame.
#pragma once

#include <hpdf.h>

#include <hpdf_doc.h>

#include <cstdint>

struct JobAbort {};

// Reserved code of the job's own fatal errors.
constexpr HPDF_STATUS kJobErrorCode = 0x8000;

// libHaru's name of an error code without its prefix, or "UNKNOWN".
const char* PdfErrorName(uint32_t code);

// The libHaru error callback.
void PdfErrorHandler(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData);

// Logs and records a fatal job error and throws JobAbort.
[[noreturn]] void RaiseJobError(const char* message);

// Logs and records a library error as the handler does and throws JobAbort.
[[noreturn]] void RaisePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo);

// Throws JobAbort when the handler recorded an error since the document
// began (call after every libHaru call of the job).
void CheckPdf();

// Starts and ends the error record of a document.
void BeginDocumentErrors();
bool DocumentErrorRecorded();

// Keeps a metafile's system error for the next job error line.
extern uint32_t LastWindowsError;

// Hook for the metafile converter's reset; set by the converter when built.
extern void (*ResetMetaConverterHook)();

// Takes the document's error handler out for one call whose errors the job
// reads itself (loads the failure policy handles, text that may not fit).
class ErrorHandlerRemoved {
 public:
  explicit ErrorHandlerRemoved(HPDF_Doc doc) : doc_(doc), saved_(doc->error.error_fn) { doc->error.error_fn = nullptr; }
  ~ErrorHandlerRemoved() { doc_->error.error_fn = saved_; }
  ErrorHandlerRemoved(const ErrorHandlerRemoved&) = delete;
  ErrorHandlerRemoved& operator=(const ErrorHandlerRemoved&) = delete;

 private:
  HPDF_Doc doc_;
  HPDF_Error_Handler saved_;
};
