// libFuzzer target: the JPEG header reader and the delayed JPEG image
// (loaded from a file, copied into a document saved to memory).
#include "pdfext/delayed_jpeg.h"

#include <hpdf.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JpegHeaderInfo info;
  PdfExtError err;
  if (ReadJpegHeaderFromMemory(data, size, &info, &err) != HPDF_OK) return 0;
  // Only files whose header reads get as far as a document.
  if (info.width > 100000 || info.height > 100000) return 0;
  const std::string& path = zbrfuzz::ScratchPath("zbr-fuzz-jpeg");
  if (!zbrfuzz::WriteScratch(path, data, size)) return 0;
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (pdf == nullptr) return 0;
  HPDF_Image image = LoadDelayedJpegImage(pdf, path.c_str(), &err);
  if (image != nullptr) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_DrawImage(page, image, 0, 0, 100, 100);
    HPDF_SaveToStream(pdf);
  }
  HPDF_Free(pdf);
  return 0;
}
