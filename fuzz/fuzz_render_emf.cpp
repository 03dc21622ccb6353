// libFuzzer target: the native EMF converter. The bytes are written to a
// scratch file, drawn with RenderEMF onto a fresh document's page (centred
// when the last byte is odd), and the document is saved to memory and freed.
// A metafile that converts must leave libHaru without an error and the
// page's saved states as they were.
#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/settings.h"
#include "fuzz/fuzz_scratch_file.h"
#include "imaging/image.h"
#include "metafile/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    imaging::SetPixelBudget(uint64_t{64} << 20);
    Settings.silentRunning = 1;  // the warning lines stay out of the fuzzer's output
    return true;
  }();
  (void)once;
  const std::string& path = zbrfuzz::ScratchPath("fuzz-render-emf");
  if (!zbrfuzz::WriteScratch(path, data, size)) return 0;
  Settings.centerMetaImageOnPage = size > 0 && (data[size - 1] & 1);

  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  if (doc == nullptr) return 0;
  HPDF_Page page = HPDF_AddPage(doc);
  SetMetaPageDpi(96, 96);
  ResetMetaConverter();
  int result = RenderEMF(path.c_str(), doc, page, 18, 36, 400, 600, 96);
  if (result != 0 && (HPDF_GetError(doc) != HPDF_OK || HPDF_Page_GetGStateDepth(page) != 1)) std::abort();
  if (HPDF_SaveToStream(doc) == HPDF_OK) {
    HPDF_UINT32 bytes = HPDF_GetStreamSize(doc);
    (void)bytes;
  }
  ResetMetaConverter();
  HPDF_Free(doc);
  return 0;
}
