// Bicubic resampling (Keys kernel, a = -0.5), separable, in fixed point.
// When shrinking, the kernel is widened by the scale so that every source
// pixel contributes; pixels beyond the edges repeat the edge.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

// Weights carry 14 fractional bits, so a weight of 1.0 is stored as 16384 and a half as 8192.
constexpr int kShift = 14;
constexpr int32_t kOne = 1 << kShift;

// The kernel is 1 at 0, falls to 0 at 1 and dips below zero between 1 and 2: Cubic(0.5) is 0.5625,
// Cubic(1.5) is -0.0625. Those negative weights let a filtered value leave 0..255, which is why
// Clamp8 clamps at both ends.
double Cubic(double x) {
  const double a = -0.5;
  x = std::fabs(x);
  if (x <= 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

// For every destination index: the first source index and the weights of
// consecutive source indices (already clamped to the edges).
struct Weights {
  std::vector<int32_t> index;   // n * taps source indices
  std::vector<int32_t> weight;  // n * taps weights, summing to kOne
  int taps = 0;
};

// Example for halving, src 100 and dst 50: scale and widen are 2, support is 4 and taps is 9.
// Destination 0 has its centre at 0.5 and first at -3, so its taps cover source -3 to 5. When
// enlarging, widen stays 1 and taps is 5.
bool MakeWeights(uint32_t src, uint32_t dst, Weights& out) {
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);
  const double support = 2.0 * widen;
  const int taps = static_cast<int>(std::ceil(support * 2.0)) + 1;
  out.taps = taps;
  try {
    out.index.assign(static_cast<size_t>(dst) * taps, 0);
    out.weight.assign(static_cast<size_t>(dst) * taps, 0);
  } catch (...) {
    return false;
  }
  std::vector<double> w(static_cast<size_t>(taps));
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const int64_t first = static_cast<int64_t>(std::floor(center - support)) + 1;
    double sum = 0.0;
    for (int t = 0; t < taps; ++t) {
      w[t] = Cubic((static_cast<double>(first + t) - center) / widen);
      sum += w[t];
    }
    if (sum == 0.0) sum = 1.0;
    int32_t total = 0;
    int best = 0;
    for (int t = 0; t < taps; ++t) {
      // Taps outside the source name the edge pixel again, so one index can occur several times in
      // a row with its own weight each time.
      int64_t j = std::clamp<int64_t>(first + t, 0, static_cast<int64_t>(src) - 1);
      int32_t q = static_cast<int32_t>(std::lround(w[t] / sum * kOne));
      out.index[static_cast<size_t>(i) * taps + t] = static_cast<int32_t>(j);
      out.weight[static_cast<size_t>(i) * taps + t] = q;
      total += q;
      // Remembers the tap of largest magnitude, where the rounding correction below is relatively
      // smallest.
      if (std::abs(q) > std::abs(out.weight[static_cast<size_t>(i) * taps + best])) best = t;
    }
    // With the sum exactly kOne a flat area keeps its value: 200 everywhere gives 200 * 16384,
    // which Clamp8 turns back into 200.
    out.weight[static_cast<size_t>(i) * taps + best] += kOne - total;  // rounding rest
  }
  return true;
}

// Adding half of kOne before the shift rounds to nearest. The sum may be negative, so the clamp
// has to work on the wide signed value before the cast to a byte.
inline uint8_t Clamp8(int64_t acc) {
  acc = (acc + (kOne / 2)) >> kShift;
  return static_cast<uint8_t>(acc < 0 ? 0 : acc > 255 ? 255 : acc);
}

}  // namespace

// The result is built in out and swapped into img at the very end, so a failure on the way leaves
// the pixels, size and depth of img as they were. The output is 8-bit grey or 24-bit colour,
// whatever the source depth.
bool Resample(Image& img, uint32_t width, uint32_t height) {
  if (!IsValid(img)) {
    SetError(img, "resample: image holds no pixels");
    return false;
  }
  bool grey = img.bpp <= 8;
  if (grey) {
    // Every entry the depth can address is tested, used or not; one coloured entry makes the
    // result 24-bit.
    for (int i = 0; i < (1 << img.bpp); ++i) {
      const PaletteEntry& p = img.palette[i];
      if (p.red != p.green || p.green != p.blue) grey = false;
    }
  }
  const bool alpha = HasAlpha(img);
  const int colourChannels = grey ? 1 : 3;
  const int C = colourChannels + (alpha ? 1 : 0);
  BudgetScope scope(img);
  Image out;
  if (!AllocatePixels(out, width, height, grey ? 8 : 24, alpha, "resample")) {
    // The allocation reported its error on the temporary, so the text is carried over to the
    // caller's image.
    SetError(img, "%s", out.lastError);
    return false;
  }
  const uint32_t sw = img.width, sh = img.height;
  Weights wx, wy;
  std::vector<uint8_t> line, mid;
  BudgetCharge lineCharge, midCharge;
  if (!ChargedResize(img, lineCharge, line, static_cast<size_t>(sw) * C, "resample") ||
      !ChargedResize(img, midCharge, mid, static_cast<size_t>(width) * sh * C, "resample"))
    return false;
  if (!MakeWeights(sw, width, wx) || !MakeWeights(sh, height, wy)) {
    SetError(img, "resample: out of memory");
    return false;
  }

  // Horizontal pass: each source row, expanded to channels, into mid.
  for (uint32_t y = 0; y < sh; ++y) {
    const uint8_t* s = Row(img, y);
    const uint8_t* a = AlphaRow(img, y);
    uint8_t* l = line.data();
    for (uint32_t x = 0; x < sw; ++x) {
      uint8_t* p = l + static_cast<size_t>(x) * C;
      if (img.bpp == 24) {
        p[0] = s[3 * x];
        p[1] = s[3 * x + 1];
        p[2] = s[3 * x + 2];
      } else {
        // Palette indices are turned into colours before filtering, because a weighted mean of two
        // indices would name an unrelated entry.
        const PaletteEntry& e = img.palette[GetPacked(s, x, img.bpp)];
        if (grey) {
          p[0] = e.red;
        } else {
          p[0] = e.blue;
          p[1] = e.green;
          p[2] = e.red;
        }
      }
      if (alpha) p[colourChannels] = a[x];
    }
    uint8_t* m = mid.data() + static_cast<size_t>(y) * width * C;
    for (uint32_t x = 0; x < width; ++x) {
      const int32_t* idx = &wx.index[static_cast<size_t>(x) * wx.taps];
      const int32_t* wt = &wx.weight[static_cast<size_t>(x) * wx.taps];
      for (int c = 0; c < C; ++c) {
        int64_t acc = 0;
        for (int t = 0; t < wx.taps; ++t) acc += static_cast<int64_t>(wt[t]) * l[static_cast<size_t>(idx[t]) * C + c];
        m[static_cast<size_t>(x) * C + c] = Clamp8(acc);
      }
    }
  }

  // Vertical pass.
  const size_t midRow = static_cast<size_t>(width) * C;
  for (uint32_t y = 0; y < height; ++y) {
    // The indices of wy are rows of mid, which has the new width but still the source height.
    const int32_t* idx = &wy.index[static_cast<size_t>(y) * wy.taps];
    const int32_t* wt = &wy.weight[static_cast<size_t>(y) * wy.taps];
    uint8_t* d = Row(out, y);
    uint8_t* a = AlphaRow(out, y);
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < C; ++c) {
        int64_t acc = 0;
        for (int t = 0; t < wy.taps; ++t)
          acc += static_cast<int64_t>(wt[t]) * mid[static_cast<size_t>(idx[t]) * midRow + static_cast<size_t>(x) * C + c];
        uint8_t v = Clamp8(acc);
        if (c < colourChannels) d[static_cast<size_t>(x) * colourChannels + c] = v;
        else a[x] = v;
      }
    }
  }
  // The stride and depth must change together with the buffers, since they describe the layout of
  // the swapped pixels.
  img.pixels.swap(out.pixels);
  img.alpha.swap(out.alpha);
  img.width = width;
  img.height = height;
  img.stride = out.stride;
  img.bpp = out.bpp;
  // Grey samples are now intensities instead of indices into the old palette, so that palette has
  // to be replaced.
  if (grey) SetGreyPalette(img);
  else SetPaletteEntries(img, 0);
  return true;
}

}  // namespace imaging
