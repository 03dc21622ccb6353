// Whether CCITT Group 4 data can go into a PDF as it stands: a strict
// decoder that reads a strip the way a PDF reader's CCITTFaxDecode filter
// reads it (/K -1, /Columns width, /Rows height, /EndOfBlock true, no byte
// alignment) and refuses everything a tolerant decoder would patch up.
// Not part of the imaging layer's interface: its TIFF reader and the tests
// use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace imaging {

struct G4StripCheck {
  uint32_t rows = 0;                    // rows decoded before the end or the fault
  char error[kErrorTextSize] = {};      // why the data was refused
  std::vector<uint8_t>* pixels = nullptr;  // when set: the decoded rows, top row first,
                                           // (width + 7) / 8 bytes each, 1 = black
};

// True when the data decodes to exactly `height` rows of exactly `width`
// pixels with nothing but valid codes: every changing element to the right
// of the one before it and none beyond the row's end, no extension
// (uncompressed) codes, no end-of-line code or fill before the last row,
// and after it nothing but zero bits and end-of-line codes. Readers differ
// in how they repair anything else, so anything else is refused.
bool CheckG4Strip(const uint8_t* data, size_t size, uint32_t width, uint32_t height, G4StripCheck* check);

// The same for `length` bytes at `offset` of a file, read a block at a time.
bool CheckG4StripInFile(const char* path, uint64_t offset, uint64_t length, uint32_t width, uint32_t height,
                        G4StripCheck* check);

}  // namespace imaging
