// The CRC-32 of PNG chunks and zlib's crc32(): the same values, computed
// with carry-less multiplication where the processor has it (several
// times faster than zlib's tables, which matters when every chunk of a
// large PNG is checked twice).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

// crc32(crc, data, size) as zlib computes it: start from 0, and pass the
// result of one call into the next to continue over more bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace imaging
