// libFuzzer target: the strict G4 check. Whatever it accepts must decode
// with libtiff (the page wrapped in a TIFF) to the very pixels it decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/ccitt_check.h"
#include "imaging/image.h"

namespace {

// Low byte first, matching the "II" byte-order mark that TiffOf writes.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// A little-endian TIFF of one min-is-white G4 strip.
std::vector<uint8_t> TiffOf(const uint8_t* strip, size_t size, uint32_t width, uint32_t height) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0};
  Put32(t, 8);
  const uint16_t kTags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {278, 4}, {279, 4}};
  // The strip follows the 8-byte header, the 2-byte entry count, eight 12-byte entries and the
  // 4-byte next-directory offset, so it starts at 110. Adding a tag changes this sum, the count
  // and the loop bound.
  const uint32_t dataAt = 8 + 2 + 12 * 8 + 4;
  const uint32_t values[] = {width, height, 1, 4, 0, dataAt, height, static_cast<uint32_t>(size)};
  Put16(t, 8);
  for (int i = 0; i < 8; ++i) {
    Put16(t, kTags[i][0]);
    Put16(t, kTags[i][1]);
    Put32(t, 1);
    // Written as 32 bits even for type 3, a 16-bit value: in little-endian order it lands in the
    // first two bytes of the field.
    Put32(t, values[i]);
  }
  Put32(t, 0);
  t.insert(t.end(), strip, strip + size);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first three bytes choose the size and the rest is the strip; 0xFF, 0x01 gives 512.
  const uint32_t width = 1 + (data[0] | (data[1] & 0x01) << 8);  // 1 to 512
  const uint32_t height = 1 + data[2] % 48;
  data += 3;
  size -= 3;
  std::vector<uint8_t> pixels;
  imaging::G4StripCheck check;
  check.pixels = &pixels;
  if (!imaging::CheckG4Strip(data, size, width, height, &check)) return 0;
  const std::vector<uint8_t> tiff = TiffOf(data, size, width, height);
  imaging::Image img;
  // A strip the check accepted but the decoder refuses is a disagreement, and abort makes
  // libFuzzer report it.
  if (!imaging::DecodeMemory(img, tiff.data(), tiff.size(), imaging::kFormatTiff, 0)) abort();
  if (img.width != width || img.height != height) abort();
  const size_t rowBytes = (width + 7) / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
      const bool black = (pixels[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      // GetPixelColor counts rows from the bottom, while the check's rows run from the top.
      const imaging::PaletteEntry c = imaging::GetPixelColor(img, x, height - 1 - y);
      if (black != (c.red == 0)) abort();
    }
  }
  return 0;
}
