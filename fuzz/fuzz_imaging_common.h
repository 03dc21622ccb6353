// Shared body of the imaging fuzz targets: decode one format, then run the
// pixel operations and encoders on small results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace zbrfuzz {

inline void Exercise(imaging::Image& img) {
  if (static_cast<uint64_t>(img.width) * img.height > (1u << 16)) return;
  imaging::Image a = img;
  imaging::Rotate(a, 90);
  imaging::Mirror(a);
  imaging::Flip(a);
  imaging::Negative(a);
  imaging::Image b = img;
  imaging::GrayScale(b);
  imaging::Resample(b, img.width / 2 + 1, img.height / 3 + 1);
  imaging::Image c = img;
  imaging::DecreaseBpp(c, 4);
  imaging::IncreaseBpp(c, 24);
  std::vector<uint8_t> out;
  imaging::EncodePng(img, 1, false, out);
  imaging::EncodeJpeg(img, 50, imaging::kJpegOptimize, out);
}

inline int Run(const uint8_t* data, size_t size, int format) {
  static const bool once = [] {
    imaging::SetPixelBudget(uint64_t{64} << 20);  // stay far below the fuzzer's memory limit
    return true;
  }();
  (void)once;
  imaging::Image img;
  if (!imaging::DecodeMemory(img, data, size, format, 0)) return 0;
  Exercise(img);
  if (img.frameCount > 1) {
    int last = img.frameCount - 1;
    if (last > 3) last = 3;
    imaging::Image f;
    if (imaging::DecodeMemory(f, data, size, format, last)) Exercise(f);
  }
  return 0;
}

}  // namespace zbrfuzz
