// Shared pieces of the imaging tests: pixel comparisons of decoded images
// with the fixtures' picture model, and decoding helpers.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/picture.h"
#include "support/test_util.h"

namespace imgtest {

using zbrimg::B;
using zbrimg::G;
using zbrimg::Pic;
using zbrimg::Put16;
using zbrimg::Put32;
using zbrimg::Put8;
using zbrimg::R;
using zbrimg::Rgb;
using zbrimg::Rng;
using zbrimg::Set16;
using zbrimg::Set32;

// Colour shown at (x, y), y counted from the top.
inline uint32_t ColourAt(const imaging::Image& img, uint32_t x, uint32_t yTop) {
  imaging::PaletteEntry c = imaging::GetPixelColor(img, x, img.height - 1 - yTop);
  return Rgb(c.red, c.green, c.blue);
}
inline uint8_t AlphaAt(const imaging::Image& img, uint32_t x, uint32_t yTop) {
  return imaging::GetPixelColor(img, x, img.height - 1 - yTop).reserved;
}

// Every pixel equal (or within tol per channel), alpha included when the
// picture has one; an image with alpha must match an opaque picture at 255.
inline ::testing::AssertionResult SameColours(const imaging::Image& img, const Pic& pic, int tol = 0) {
  if (!imaging::IsValid(img)) return ::testing::AssertionFailure() << "image is empty: " << img.lastError;
  if (img.width != pic.w || img.height != pic.h)
    return ::testing::AssertionFailure() << "size " << img.width << "x" << img.height << ", expected " << pic.w << "x"
                                         << pic.h;
  int bad = 0;
  ::testing::AssertionResult res = ::testing::AssertionSuccess();
  std::string first;
  for (uint32_t y = 0; y < pic.h; ++y) {
    for (uint32_t x = 0; x < pic.w; ++x) {
      uint32_t got = ColourAt(img, x, y), want = pic.at(x, y);
      uint8_t ga = AlphaAt(img, x, y);
      uint8_t wa = pic.alpha.empty() ? 255 : pic.alpha[static_cast<size_t>(y) * pic.w + x];
      bool ok = std::abs(R(got) - R(want)) <= tol && std::abs(G(got) - G(want)) <= tol &&
                std::abs(B(got) - B(want)) <= tol && std::abs(ga - wa) <= tol;
      // Colour under a fully transparent pixel does not matter.
      if (wa == 0 && ga == 0) ok = true;
      if (!ok && bad++ == 0) {
        char buf[160];
        snprintf(buf, sizeof buf, "pixel (%u,%u): got %06X a%u, expected %06X a%u", x, y, got, ga, want, wa);
        first = buf;
      }
    }
  }
  if (bad) return ::testing::AssertionFailure() << bad << " pixels differ; first " << first;
  return res;
}

// With ZBR_IMAGING_SEED_DIR set, every file a test decodes is also kept
// there, named by format, as a seed corpus for the fuzz targets.
inline void KeepSeed(const std::string& bytes, int format) {
  const char* dir = getenv("ZBR_IMAGING_SEED_DIR");
  if (!dir || !*dir || bytes.empty()) return;
  static int counter = 0;
  zbrtest::WriteFile(std::string(dir) + "/" + std::to_string(format) + "-" + std::to_string(getpid()) + "-" +
                         std::to_string(counter++),
                     bytes);
}

inline bool Decode(imaging::Image& img, const std::string& bytes, int format, int frame = 0) {
  KeepSeed(bytes, format);
  return imaging::DecodeMemory(img, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format, frame);
}

// A palette of n distinct colours.
inline std::vector<uint32_t> TestPalette(int n, uint32_t seed) {
  std::vector<uint32_t> p;
  Rng rng(seed);
  for (int i = 0; i < n; ++i) p.push_back(rng.Next() & 0xFFFFFF);
  return p;
}

// Two images alike in every decoded respect: size, depth, palette, pixels,
// alpha, resolution and frame count.
inline ::testing::AssertionResult SameImage(const imaging::Image& a, const imaging::Image& b) {
  if (a.width != b.width || a.height != b.height || a.bpp != b.bpp)
    return ::testing::AssertionFailure() << a.width << "x" << a.height << " at " << a.bpp << " bits against " << b.width
                                         << "x" << b.height << " at " << b.bpp;
  if (a.pixels != b.pixels) return ::testing::AssertionFailure() << "pixels differ";
  if (a.alpha != b.alpha) return ::testing::AssertionFailure() << "alpha differs";
  if (a.xDpi != b.xDpi || a.yDpi != b.yDpi || a.frameCount != b.frameCount || a.frame != b.frame)
    return ::testing::AssertionFailure() << "resolution, frame or frame count differs";
  for (int i = 0; a.bpp <= 8 && i < (1 << a.bpp); ++i) {
    const imaging::PaletteEntry &p = a.palette[i], &q = b.palette[i];
    if (p.red != q.red || p.green != q.green || p.blue != q.blue)
      return ::testing::AssertionFailure() << "palette entry " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Loads frames of the file at path into one image in the given order; each
// must be what decoding that frame of `bytes` from memory gives.
inline void ExpectFramesAsFromMemory(const std::string& path, const std::string& bytes, int format,
                                     const std::vector<int>& order) {
  imaging::Image img;
  for (int k : order) {
    SCOPED_TRACE("frame " + std::to_string(k));
    imaging::Image want;
    ASSERT_TRUE(imaging::DecodeMemory(want, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format, k))
        << want.lastError;
    imaging::Destroy(img);
    ASSERT_TRUE(imaging::Load(img, path.c_str(), format, k)) << img.lastError;
    EXPECT_TRUE(SameImage(img, want));
  }
}

// Sets the pixel budget for the length of a scope.
class ScopedPixelBudget {
 public:
  explicit ScopedPixelBudget(uint64_t bytes) : saved_(imaging::PixelBudget()) { imaging::SetPixelBudget(bytes); }
  ~ScopedPixelBudget() { imaging::SetPixelBudget(saved_); }
  ScopedPixelBudget(const ScopedPixelBudget&) = delete;
  ScopedPixelBudget& operator=(const ScopedPixelBudget&) = delete;

 private:
  uint64_t saved_;
};

inline bool ErrorHas(const imaging::Image& img, const char* text) {
  return std::string(imaging::LastError(img)).find(text) != std::string::npos;
}

// Rewrites a file under the same name: a new file put in its place, or
// the same file written over with a modification time of its own.
inline void ReplaceFile(const std::string& path, const std::string& bytes, bool inPlace) {
  if (!inPlace) {
    zbrtest::WriteFile(path + ".new", bytes);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    return;
  }
  zbrtest::WriteFile(path, bytes);
  static time_t stamp = 1000000000;
  ++stamp;
  struct timespec times[2] = {{stamp, 0}, {stamp, 12345}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace imgtest
