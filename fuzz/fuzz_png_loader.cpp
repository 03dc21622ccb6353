// libFuzzer target: the PNG check and the delayed PNG image (loaded from a
// file, decoded or copied into a document saved to memory).
#include "pdfext/delayed_png.h"

#include <hpdf.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch_file.h"

namespace {


// Mutated inputs almost never keep valid chunk CRCs, which would stop libpng
// at the first chunk; rewrite them so the fuzzer reaches the image data.
// (Damaged CRCs are covered by the unit tests.)
void FixChunkCrcs(std::vector<uint8_t>& png) {
  size_t at = 8;
  while (at + 12 <= png.size()) {
    uint32_t length = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) |
                      png[at + 3];
    if (length > png.size() - at - 12) break;
    uLong crc = crc32(0L, png.data() + at + 4, static_cast<uInt>(length + 4));
    size_t c = at + 8 + length;
    png[c] = static_cast<uint8_t>(crc >> 24);
    png[c + 1] = static_cast<uint8_t>(crc >> 16);
    png[c + 2] = static_cast<uint8_t>(crc >> 8);
    png[c + 3] = static_cast<uint8_t>(crc);
    at = c + 4;
  }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  std::vector<uint8_t> png(input, input + inputSize);
  FixChunkCrcs(png);
  const uint8_t* data = png.data();
  const size_t size = png.size();
  PngLayout layout;
  PdfExtError err;
  if (InspectPngMemory(data, size, &layout, &err) != HPDF_OK) return 0;
  // Keep each run short: the save decodes the image again.
  if (static_cast<uint64_t>(layout.width) * layout.height > (uint64_t{1} << 22)) return 0;
  const std::string& path = zbrfuzz::ScratchPath("zbr-fuzz-png");
  if (!zbrfuzz::WriteScratch(path, data, size)) return 0;
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (pdf == nullptr) return 0;
  HPDF_Image image = LoadDelayedPngImage(pdf, path.c_str(), &err);
  if (image != nullptr) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_DrawImage(page, image, 0, 0, 100, 100);
    // A valid image must also write: a failure here is a bug.
    if (HPDF_SaveToStream(pdf) != HPDF_OK) std::abort();
  }
  HPDF_Free(pdf);
  return 0;
}
