// WMF to EMF, the way SetWinMetaFileBits records a Windows metafile into an
// enhanced metafile for the reference device (1920 x 1080 pixels on
// 508 x 286 mm, 96 dpi).
//
// Two pictures:
// - kWmfFitReferenceDevice (no picture): the EMF starts with the GDI comment
//   that carries the WMF, then MM_ANISOTROPIC with the WMF's window (its first
//   SETWINDOWORG/SETWINDOWEXT, else the placeable box, else the drawn extent)
//   stretched over the whole reference device.
// - kWmfKeepLogicalUnits (an MM_TEXT picture): no comment, no mapping
//   records; one WMF logical unit is one reference pixel.
// The result is a complete EMF in memory: header with the drawn bounds and
// the frame derived from them, record and handle counts, EOF record. WMF
// object slots (lowest free slot first, reused after DELETEOBJECT) become EMF
// handle indices slot + 1; point lists become the 16-bit polygon records.
//
// Every function reports failure by its result code and leaves a short text
// in lastError; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/wmf_reader.h"

namespace gdi {

enum : int {
  kWmfFitReferenceDevice = 0,
  kWmfKeepLogicalUnits = 1,
};

// Result codes.
enum : int {
  kWmfConvertOk = 0,
  kWmfConvertErrInput = 1,     // the WMF was not read, or the mode is unknown
  kWmfConvertErrTooLarge = 2,  // the EMF would exceed maxOutputBytes
  kWmfConvertErrMemory = 3,
  kWmfConvertErrWrite = 4,     // the EMF file could not be created or written
};

// The reference device of every translated metafile.
constexpr int32_t kRefDevicePixelsX = 1920;
constexpr int32_t kRefDevicePixelsY = 1080;
constexpr int32_t kRefDeviceMillimetersX = 508;
constexpr int32_t kRefDeviceMillimetersY = 286;

constexpr uint64_t kWmfToEmfMaxOutput = uint64_t{768} << 20;

struct WmfToEmfOptions {
  int mode = kWmfFitReferenceDevice;
  uint64_t maxOutputBytes = kWmfToEmfMaxOutput;
};

struct EmfFromWmf {
  std::vector<uint8_t> bytes;      // the whole EMF
  uint32_t recordCount = 0;        // header and EOF included
  uint16_t handleCount = 0;        // object table size, index 0 included
  int32_t bounds[4] = {0, 0, -1, -1};  // left, top, right, bottom: reference pixels, inclusive
  int32_t frame[4] = {0, 0, -1, -1};   // the same in 0.01 mm
  bool embedded = false;           // the WMF carried an EMF, returned unchanged
  uint32_t skippedRecords = 0;     // records with no EMF form, or too short to use
  char lastError[kWmfErrorTextSize] = {};
};

// Translates a WMF read by ReadWmfFile/ReadWmfMemory.
int ConvertWmfToEmf(const Wmf& wmf, const WmfToEmfOptions& options, EmfFromWmf& emf);

// Writes the EMF to a new file (created exclusively, never through a
// symbolic link, mode 0600); a partial file is removed.
int WriteEmfFile(EmfFromWmf& emf, const char* path);

}  // namespace gdi
