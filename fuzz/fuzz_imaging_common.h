// Shared body of the imaging fuzz targets: decode one format, then run the
// pixel operations and encoders on small results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_scratch_file.h"
#include "imaging/image.h"

namespace zbrfuzz {

// Every pixel shows the same colour and alpha.
inline bool SameColours(const imaging::Image& a, const imaging::Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) {
      imaging::PaletteEntry p = imaging::GetPixelColor(a, x, y), q = imaging::GetPixelColor(b, x, y);
      if (p.red != q.red || p.green != q.green || p.blue != q.blue || p.reserved != q.reserved) return false;
    }
  return true;
}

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
  if (imaging::EncodePng(img, 1, false, out)) {
    // What the encoder writes (in bands on threads when large) reads back
    // as the same picture.
    imaging::Image back;
    if (!imaging::DecodeMemory(back, out.data(), out.size(), imaging::kFormatPng) || !SameColours(img, back)) abort();
  }
  imaging::EncodeJpeg(img, 50, imaging::kJpegOptimize, out);
}

inline bool SameImage(const imaging::Image& a, const imaging::Image& b) {
  return a.width == b.width && a.height == b.height && a.bpp == b.bpp && a.pixels == b.pixels &&
         a.alpha == b.alpha && a.frameCount == b.frameCount && a.xDpi == b.xDpi && a.yDpi == b.yDpi;
}

// The frames of a file loaded through one image, in order, again and out of
// order, must be what decoding each from memory gives: the decoder state
// kept between loads never changes a result.
inline void CheckFileFrames(const uint8_t* data, size_t size, int format, int frames) {
  const std::string& path = ScratchPath(format == imaging::kFormatGif ? "zbr-fuzz-gif" : "zbr-fuzz-tiff");
  if (!WriteScratch(path, data, size)) return;
  const int last = frames > 4 ? 3 : frames - 1;
  const int order[] = {0, 1, 1, last, 0, last + 1};
  imaging::Image img;
  for (int k : order) {
    imaging::Image want;
    const bool fromMemory = imaging::DecodeMemory(want, data, size, format, k);
    const bool fromFile = imaging::Load(img, path.c_str(), format, k);
    if (fromMemory != fromFile || (fromFile && !SameImage(img, want))) abort();
    if (format == imaging::kFormatTiff) {
      imaging::CcittG4Strip strip;
      imaging::TiffCcittG4Strip(img, path.c_str(), k, &strip);
    }
  }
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
  if (format == imaging::kFormatGif || format == imaging::kFormatTiff) CheckFileFrames(data, size, format, img.frameCount);
  return 0;
}

}  // namespace zbrfuzz
