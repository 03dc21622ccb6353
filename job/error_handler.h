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

// The image being converted, by its own name: while an object lives, the
// errors of the image and the library's errors name it. Scopes nest.
class ImageInProgress {
 public:
  explicit ImageInProgress(const char* path);
  ~ImageInProgress();
  ImageInProgress(const ImageInProgress&) = delete;
  ImageInProgress& operator=(const ImageInProgress&) = delete;

 private:
  std::string previous_;
};

// The name of the image in progress, or null.
const char* ImageInProgressPath();

// The text naming an image: text + " in [image]", unless the text names it
// already or image is null or empty.
std::string NamingImage(const std::string& text, const char* image);

// Logs and records a fatal job error and throws JobAbort (with the first
// error of the document, when one was recorded before). With a file the
// error is about an image: the text names the image in progress, or the
// file when none is.
[[noreturn]] void RaiseJobError(const char* message, const char* file = nullptr);

// Logs and records a library error as the handler does and throws JobAbort.
// `what` (may be null) says what happened, after the error's name; the text
// names `image`, or when it is null the image in progress.
[[noreturn]] void RaisePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, const char* what = nullptr,
                                const char* image = nullptr);

// The text of the exception being handled, for a catch (...) block: what
// ran out (memory, a thread) in plain words. Never throws; the text stays
// valid until the next call.
const char* CaughtExceptionText() noexcept;

// Throws JobAbort when the handler recorded an error since the document
// began (call after every libHaru call of the job).
void CheckPdf();

// True once an error of the document was recorded.
bool DocumentErrorRecorded();
