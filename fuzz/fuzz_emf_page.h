// Shared by the converter's fuzz targets: hand-built EMF bytes around the
// fuzzed records, and one conversion onto a fresh page.
#pragma once

#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch_file.h"
#include "metafile/converter.h"

namespace zbrfuzz {

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One record: type, size (padded to 4 bytes) and body.
inline void Record(std::vector<uint8_t>& out, uint32_t type, const uint8_t* body, size_t size) {
  const size_t padded = (size + 3) & ~size_t{3};
  Put32(out, type);
  Put32(out, static_cast<uint32_t>(8 + padded));
  out.insert(out.end(), body, body + size);
  out.resize(out.size() + (padded - size), 0);
}

// EMR_HEADER with these bounds and frame (0.01 mm) on the reference device.
inline void EmfHeader(std::vector<uint8_t>& emf, uint32_t right, uint32_t bottom, uint32_t frameRight,
                      uint32_t frameBottom) {
  std::vector<uint8_t> header(100, 0);
  const uint32_t fields[] = {0, 0, right, bottom, 0, 0, frameRight, frameBottom, 0x464D4520u, 0x10000u};
  std::memcpy(header.data(), fields, sizeof fields);
  const uint32_t device[] = {1920, 1080, 508, 286};
  std::memcpy(header.data() + 64, device, sizeof device);
  Record(emf, 1, header.data(), header.size());
}

// Ends the metafile with EMR_EOF, fills in nBytes, and draws it with
// RenderEMF on a fresh page of a new document, saved to memory.
inline void RenderOnFreshPage(std::vector<uint8_t>& emf, const char* scratchName) {
  const uint32_t eof[] = {0, 0, 20};
  Record(emf, 14, reinterpret_cast<const uint8_t*>(eof), sizeof eof);
  const uint32_t total = static_cast<uint32_t>(emf.size());
  std::memcpy(emf.data() + 48, &total, 4);  // nBytes
  const std::string& path = ScratchPath(scratchName);
  if (!WriteScratch(path, emf.data(), emf.size())) return;
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (pdf == nullptr) return;
  ResetMetaConverter();
  HPDF_Page page = HPDF_AddPage(pdf);
  if (page != nullptr) {
    RenderEMF(path.c_str(), pdf, page, 0, 0, 595, 842, 96);
    HPDF_SaveToStream(pdf);
  }
  ResetMetaConverter();
  HPDF_Free(pdf);
}

}  // namespace zbrfuzz
