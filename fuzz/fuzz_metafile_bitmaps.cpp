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
#include "fuzz/fuzz_scratch_file.h"
#include "imaging/image.h"
#include "metafile/converter.h"

namespace {

constexpr uint32_t kTypes[] = {76, 77, 78, 80, 81, 114, 116};

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Record(std::vector<uint8_t>& out, uint32_t type, const uint8_t* body, size_t size) {
  const size_t padded = (size + 3) & ~size_t{3};
  Put32(out, type);
  Put32(out, static_cast<uint32_t>(8 + padded));
  out.insert(out.end(), body, body + size);
  out.resize(out.size() + (padded - size), 0);
}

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
  std::vector<uint8_t> header(100, 0);
  const uint32_t fields[] = {0, 0, 99, 99, 0, 0, 2645, 2645, 0x464D4520u, 0x10000u};
  std::memcpy(header.data(), fields, sizeof fields);
  const uint32_t device[] = {1920, 1080, 508, 286};
  std::memcpy(header.data() + 64, device, sizeof device);
  Record(emf, 1, header.data(), header.size());
  if (mask) {
    std::vector<uint8_t> m = MaskBlitBody();
    Record(emf, 77, m.data(), m.size());
  }
  Record(emf, type, data + 1, size - 1);
  Record(emf, type, data + 1, size - 1);
  const uint32_t eof[] = {0, 0, 20};
  Record(emf, 14, reinterpret_cast<const uint8_t*>(eof), sizeof eof);
  const uint32_t total = static_cast<uint32_t>(emf.size());
  std::memcpy(emf.data() + 48, &total, 4);  // nBytes

  const std::string& path = zbrfuzz::ScratchPath("fuzz-bitmaps");
  if (!zbrfuzz::WriteScratch(path, emf.data(), emf.size())) return 0;
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (pdf == nullptr) return 0;
  ResetMetaConverter();
  HPDF_Page page = HPDF_AddPage(pdf);
  if (page != nullptr) {
    RenderEMF(path.c_str(), pdf, page, 0, 0, 96);
    HPDF_SaveToStream(pdf);
  }
  ResetMetaConverter();
  HPDF_Free(pdf);
  return 0;
}
