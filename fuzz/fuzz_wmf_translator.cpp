// libFuzzer target: the WMF reader and the WMF-to-EMF translator in both
// picture modes; every EMF it produces must read back as a valid EMF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "gdi/emf_reader.h"
#include "gdi/wmf_reader.h"
#include "gdi/wmf_to_emf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gdi::Wmf wmf;
  if (gdi::ReadWmfMemory(data, size, wmf) != gdi::kWmfOk) return 0;
  for (int mode : {gdi::kWmfFitReferenceDevice, gdi::kWmfKeepLogicalUnits}) {
    gdi::WmfToEmfOptions options;
    options.mode = mode;
    options.maxOutputBytes = uint64_t{16} << 20;  // far below the fuzzer's memory limit
    gdi::EmfFromWmf emf;
    if (gdi::ConvertWmfToEmf(wmf, options, emf) != gdi::kWmfConvertOk) continue;
    gdi::EmfFile file;
    if (gdi::ReadEmfMemory(emf.bytes.data(), emf.bytes.size(), file) != gdi::kEmfOk) abort();
    if (!emf.embedded && (file.header.records != emf.recordCount || file.recordCount != emf.recordCount ||
                          !file.hasEof || file.header.bytes != emf.bytes.size()))
      abort();
    if (emf.embedded) continue;
    for (const gdi::EmfRecord& r : gdi::EmfRecords(file)) {
      if (r.type != gdi::kEmrExtTextOutW) continue;
      std::optional<uint32_t> n = r.U32(44), off = r.U32(48), offDx = r.U32(72);
      if (!n || !off || !offDx || !r.Has(*off, uint64_t{*n} * 2) || (*offDx != 0 && !r.Has(*offDx, uint64_t{*n} * 4)))
        abort();
    }
  }
  return 0;
}
