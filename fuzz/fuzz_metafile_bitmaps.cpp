// libFuzzer target: the converter's bitmap records. The input's first byte
// picks a bitmap record type (and whether a SRCAND mask blit comes first);
// the rest is that record's body, written twice (the second finds the
// cache) into an EMF that RenderEMF draws onto a fresh page. The document
// is saved to memory, so the delayed image data is read back as well.
#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fuzz/fuzz_emf_page.h"
#include "imaging/image.h"

namespace {

using zbrfuzz::Put32;
using zbrfuzz::Record;

constexpr uint32_t kTypes[] = {76, 77, 78, 80, 81, 114, 116};

// A valid STRETCHBLT of an 8 x 2 one-bit bitmap with SRCAND: the pending mask.
std::vector<uint8_t> MaskBlitBody() {
  std::vector<uint8_t> b;
  for (uint32_t v : {0u, 0u, 79u, 19u, 0u, 0u, 80u, 20u, 0x008800C6u, 0u, 0u}) Put32(b, v);
  for (uint32_t v : {0x3F800000u, 0u, 0u, 0x3F800000u, 0u, 0u, 0xFFFFFFu, 0u}) Put32(b, v);  // xform, bk, usage
  for (uint32_t v : {108u, 48u, 156u, 8u, 8u, 2u}) Put32(b, v);  // offBmi, cbBmi, offBits, cbBits, cxSrc, cySrc
  for (uint32_t v : {40u, 8u, 2u, 0x00010001u, 0u, 8u, 0u, 0u, 2u, 0u}) Put32(b, v);      // BITMAPINFOHEADER
  for (uint32_t v : {0x000000u, 0xFFFFFFu, 0xF0000000u, 0x0F000000u}) Put32(b, v);        // table, bits
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool setUp = [] {
    imaging::SetPixelBudget(uint64_t{64} << 20);
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(Settings.tempPath, sizeof Settings.tempPath, "%s", tmp != nullptr && *tmp ? tmp : "/tmp");
    return true;
  }();
  (void)setUp;
  const uint32_t type = kTypes[(data[0] & 0x07) % (sizeof kTypes / sizeof kTypes[0])];
  const bool mask = (data[0] & 0x08) != 0;

  std::vector<uint8_t> emf;
  zbrfuzz::EmfHeader(emf, 99, 99, 2645, 2645);
  if (mask) {
    std::vector<uint8_t> m = MaskBlitBody();
    Record(emf, 77, m.data(), m.size());
  }
  Record(emf, type, data + 1, size - 1);
  Record(emf, type, data + 1, size - 1);
  zbrfuzz::RenderOnFreshPage(emf, "fuzz-bitmaps");
  return 0;
}
