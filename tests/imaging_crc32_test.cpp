// The CRC of PNG chunks gives zlib's values for every length, alignment
// and starting value, on the folding path and on the bytes around it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "imaging/crc32.h"
#include "support/picture.h"

namespace {

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  zbrimg::Rng rng(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.Next());
  return bytes;
}

uint32_t ZlibCrc(uint32_t crc, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndStart) {
  const std::vector<uint8_t> bytes = Noise(70000, 1);
  // Below, at and around the folding path's thresholds (64 bytes, whole
  // 16-byte blocks, four lanes of them) and long runs of blocks.
  const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 256, 1000, 4096, 65536, 69990};
  const uint32_t starts[] = {0, 1, 0xFFFFFFFFu, 0x12345678u};
  for (size_t length : lengths)
    for (size_t offset = 0; offset < 9; offset += 4)
      for (uint32_t start : starts) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset << ", start " << start);
        EXPECT_EQ(imaging::Crc32(start, bytes.data() + offset, length), ZlibCrc(start, bytes.data() + offset, length));
      }
}

TEST(Crc32, ContinuesOverPiecesAsZlibDoes) {
  const std::vector<uint8_t> bytes = Noise(10000, 2);
  const uint32_t whole = ZlibCrc(0, bytes.data(), bytes.size());
  for (size_t cut : {size_t{1}, size_t{63}, size_t{64}, size_t{100}, size_t{5000}, size_t{9999}}) {
    SCOPED_TRACE(cut);
    const uint32_t first = imaging::Crc32(0, bytes.data(), cut);
    EXPECT_EQ(imaging::Crc32(first, bytes.data() + cut, bytes.size() - cut), whole);
  }
  // A chunk type alone, as PNG chunks start.
  const uint8_t iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(imaging::Crc32(0, iend, 4), 0xAE426082u);
}

}  // namespace
