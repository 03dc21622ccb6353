// libFuzzer target: the EMF reader, then the raster player into a small
// white bitmap, once with the frame mapped onto the bitmap and once through
// a rectangle that stretches and moves it (lfQuality forced, as the job
// does it).
#include <cstddef>
#include <cstdint>

#include "gdi/emf_reader.h"
#include "gdi/player.h"
#include "imaging/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    imaging::SetPixelBudget(uint64_t{16} << 20);  // bitmaps in records stay small
    return true;
  }();
  (void)once;
  gdi::EmfFile emf;
  if (gdi::ReadEmfMemory(data, size, emf, uint64_t{4} << 20) != gdi::kEmfOk) return 0;
  imaging::Image image;
  if (!gdi::CreateWhiteBitmap(64, 64, image)) return 0;
  char error[gdi::kPlayErrorTextSize];
  gdi::PlayEmf(emf, image, gdi::RectL{0, 0, 64, 64}, gdi::PlaybackOptions{}, error, sizeof error);
  gdi::PlaybackOptions forced;
  forced.fontQuality = 3;
  gdi::PlayEmf(emf, image, gdi::RectL{-20, 10, 90, 40}, forced, error, sizeof error);
  return 0;
}
