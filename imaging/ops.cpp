// Pixel operations: rotation by quarter turns, flip, mirror, grey, negative
// and depth changes. All work at the image's own depth unless the operation
// is a depth change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace detail {
// Changes pictures in one of two ways. Flip, Mirror, Negative and the paletted cases of GrayScale
// edit the image in place; Rotate, the depth changes and 24-bit GrayScale fill a second Image and
// swap its buffers in through TakePixels, so a failed allocation leaves the old picture intact.
// The public functions start with Require, and those that allocate open a BudgetScope first.
// Conversions install a new palette only once the pixels are done, because they still read the old
// one. Rows are bottom-up and 24-bit pixels are blue, green, red.
const uint8_t kVga16[16][3] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};
}  // namespace detail

namespace {

// A pixel plane: the image's pixels or its alpha (8 bits, no padding).
struct Plane {
  const uint8_t* data;
  uint32_t w, h;
  size_t stride;
  int bpp;
};

// The writable side of a rotation. Its depth equals the source's, and for a quarter turn w and h
// are the source's h and w.
struct OutPlane {
  uint8_t* data;
  uint32_t w, h;
  size_t stride;
  int bpp;
};

// Copies pixel (sx, sy) of src to (dx, dy) of dst; rows bottom-up in both.
template <int BPP>
inline void CopyPixel(const Plane& s, uint32_t sx, uint32_t sy, const OutPlane& d, uint32_t dx, uint32_t dy) {
  const uint8_t* sr = s.data + s.stride * sy;
  uint8_t* dr = d.data + d.stride * dy;
  if constexpr (BPP == 24) {
    memcpy(dr + 3 * static_cast<size_t>(dx), sr + 3 * static_cast<size_t>(sx), 3);
  } else if constexpr (BPP == 8) {
    dr[dx] = sr[sx];
  } else {
    SetPacked(dr, dx, BPP, GetPacked(sr, sx, BPP));
  }
}

// turns: 1 = 90 degrees clockwise, 2 = 180, 3 = 270.
template <int BPP>
void RotatePlane(const Plane& s, const OutPlane& d, int turns) {
  const uint32_t W = s.w, H = s.h;
  // Work in blocks so that both planes stay in cache.
  constexpr uint32_t kBlock = 64;
  for (uint32_t by = 0; by < d.h; by += kBlock) {
    const uint32_t ey = std::min(d.h, by + kBlock);
    for (uint32_t bx = 0; bx < d.w; bx += kBlock) {
      const uint32_t ex = std::min(d.w, bx + kBlock);
      for (uint32_t ny = by; ny < ey; ++ny) {
        for (uint32_t nx = bx; nx < ex; ++nx) {
          uint32_t sx, sy;
          // The loop runs over destination pixels and fetches the source of each. With rows
          // bottom-up, a clockwise turn brings the right edge to the bottom: for a source 3 wide
          // and 2 high, destination (0, 0) takes source (3 - 1 - 0, 0) = (2, 0), the bottom right
          // pixel.
          if (turns == 1) {
            sx = W - 1 - ny;
            sy = nx;
          } else if (turns == 3) {
            sx = ny;
            sy = H - 1 - nx;
          } else {
            sx = W - 1 - nx;
            sy = H - 1 - ny;
          }
          CopyPixel<BPP>(s, sx, sy, d, nx, ny);
        }
      }
    }
  }
}

// Transposes an 8 x 8 bit block: bit c (0 = most significant) of out[r]
// is bit r of in[c].
inline void Transpose8(const uint8_t in[8], uint8_t out[8]) {
  // The block is packed into one word with in[0] on top. Three exchange steps then swap single
  // bits, 2 x 2 groups and 4 x 4 groups across the diagonal. Bits that trade places over a
  // distance of 1, 2 or 4 lie 7, 14 or 28 positions apart in the word, which gives the shifts;
  // each mask selects one partner of every pair.
  uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | in[i];
  uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(x >> (56 - 8 * i));
}

// Eight pixels of a 1-bit row from pixel x on (x need not be byte aligned).
inline uint8_t Bits8(const uint8_t* row, uint32_t x) {
  const uint32_t shift = x & 7;
  const uint8_t* p = row + (x >> 3);
  // An aligned read must not touch p[1], which may lie past the end of the row. For x = 5 the
  // result is the low 3 bits of p[0] followed by the top 5 bits of p[1].
  if (!shift) return p[0];
  return static_cast<uint8_t>((p[0] << shift) | (p[1] >> (8 - shift)));
}

// Quarter turns of a bilevel plane, eight by eight pixels at a time; the
// ragged right and top edges go pixel by pixel.
void RotateBits(const Plane& s, const OutPlane& d, int turns) {
  const uint32_t W = s.w, H = s.h;
  // For a source 13 wide and 20 high, fullRows is 8 and fullBytes is 2: blocks cover destination
  // rows 0 to 7 up to column 15, and the second loop does the rest.
  const uint32_t fullRows = (W / 8) * 8;  // destination rows covered by whole blocks
  const uint32_t fullBytes = H / 8;       // destination bytes per row covered
  uint8_t in[8], out[8];
  for (uint32_t ny0 = 0; ny0 < fullRows; ny0 += 8) {
    for (uint32_t bx = 0; bx < fullBytes; ++bx) {
      for (int i = 0; i < 8; ++i) {
        // Gathers the eight source rows that become the eight columns of one destination byte. A
        // clockwise turn reads columns from the right edge, which need not be byte aligned when W
        // is not a multiple of 8; the other turn starts at column 0 and can take whole bytes.
        if (turns == 1) {
          const uint8_t* row = s.data + s.stride * (8 * bx + i);
          in[i] = Bits8(row, W - 8 - ny0);
        } else {
          const uint8_t* row = s.data + s.stride * (H - 1 - 8 * bx - i);
          in[i] = row[ny0 >> 3];
        }
      }
      Transpose8(in, out);
      // For a clockwise turn the rightmost source column, out[7], becomes the lowest of the eight
      // destination rows, so the order is reversed. The other turn keeps it.
      for (int k = 0; k < 8; ++k) d.data[d.stride * (ny0 + k) + bx] = out[turns == 1 ? 7 - k : k];
    }
  }
  Plane src = s;
  for (uint32_t ny = 0; ny < d.h; ++ny) {
    // Rows covered by blocks need only the columns beyond the last whole byte; the rows above them
    // are done from column 0.
    const uint32_t from = ny < fullRows ? fullBytes * 8 : 0;
    for (uint32_t nx = from; nx < d.w; ++nx) {
      uint32_t sx = turns == 1 ? W - 1 - ny : ny;
      uint32_t sy = turns == 1 ? nx : H - 1 - nx;
      CopyPixel<1>(src, sx, sy, d, nx, ny);
    }
  }
}

void RotateAny(const Plane& s, const OutPlane& d, int turns) {
  switch (s.bpp) {
    case 1:
      // RotateBits knows only turns 1 and 3 and would treat a half turn as 3, so half turns take
      // the general path.
      if (turns == 2) RotatePlane<1>(s, d, turns);
      else RotateBits(s, d, turns);
      break;
    case 4: RotatePlane<4>(s, d, turns); break;
    case 8: RotatePlane<8>(s, d, turns); break;
    default: RotatePlane<24>(s, d, turns); break;
  }
}

// Reverses one row in place; w must be at least 1, since w - 1 would wrap at 0. Depths 1 and 4
// need scratch to hold the row's used bytes plus one more; depths 8 and 24 leave it alone.
void MirrorRow(uint8_t* row, uint32_t w, int bpp, std::vector<uint8_t>& scratch) {
  if (bpp == 8) {
    std::reverse(row, row + w);
  } else if (bpp == 24) {
    for (uint32_t a = 0, b = w - 1; a < b; ++a, --b) {
      uint8_t* p = row + 3 * static_cast<size_t>(a);
      uint8_t* q = row + 3 * static_cast<size_t>(b);
      std::swap(p[0], q[0]);
      std::swap(p[1], q[1]);
      std::swap(p[2], q[2]);
    }
  } else {
    // Reverse the bytes, reverse the pixels inside each byte, then shift out
    // the padding that has moved to the front.
    static const struct Tables {
      uint8_t bits[256], nibbles[256];
      Tables() {
        for (int i = 0; i < 256; ++i) {
          int r = 0;
          for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
          // Entry 0x01 of bits is 0x80, and entry 0x12 of nibbles is 0x21. The static is built
          // once, on the first call that gets here.
          bits[i] = static_cast<uint8_t>(r);
          nibbles[i] = static_cast<uint8_t>((i << 4) | (i >> 4));
        }
      }
    } t;
    const uint8_t* table = bpp == 1 ? t.bits : t.nibbles;
    const size_t n = (static_cast<size_t>(w) * bpp + 7) / 8;
    // A 1-bit row of 13 pixels takes 2 bytes with 3 bits of padding. Reversal puts those 3 bits in
    // front, so each byte is shifted left by 3 and filled with the top 3 bits of the next.
    const unsigned pad = static_cast<unsigned>(n * 8 - static_cast<size_t>(w) * bpp);
    uint8_t* tmp = scratch.data();
    for (size_t i = 0; i < n; ++i) tmp[i] = table[row[n - 1 - i]];
    // The shift reads tmp[i + 1] even for the last byte; the extra zero gives it a defined value
    // and leaves the new padding clear.
    tmp[n] = 0;
    if (pad == 0) {
      memcpy(row, tmp, n);
    } else {
      for (size_t i = 0; i < n; ++i)
        row[i] = static_cast<uint8_t>((tmp[i] << pad) | (tmp[i + 1] >> (8 - pad)));
    }
  }
}

// Every operation counts the image it works on, and what it makes, against
// one budget (see BudgetScope).
bool Require(Image& img, const char* what) {
  if (IsValid(img)) return true;
  SetError(img, "%s: image holds no pixels", what);
  return false;
}

// Moves a freshly built image's pixels into img, keeping the rest.
void TakePixels(Image& img, Image& built) {
  // Palette, resolution and error text stay with img. Alpha is swapped as well, so a caller that
  // wants to keep img's alpha must first move it into built. Swapping vectors copies no pixels and
  // cannot fail; built ends up with the old buffers.
  img.pixels.swap(built.pixels);
  img.alpha.swap(built.alpha);
  img.width = built.width;
  img.height = built.height;
  img.stride = built.stride;
  img.bpp = built.bpp;
}

// Compares squared channel differences weighted 3, 4 and 2 for red, green and blue. The largest
// distance, 255 * 255 * 9 = 585225, is well below the starting value, so the first entry is always
// taken. On a tie the lower index wins. n must not exceed 256, as the result is a byte.
uint8_t NearestIndex(const PaletteEntry* pal, int n, uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  int bestD = 1 << 30;
  for (int i = 0; i < n; ++i) {
    int dr = pal[i].red - r, dg = pal[i].green - g, db = pal[i].blue - b;
    int dist = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (dist < bestD) {
      bestD = dist;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

bool Rotate(Image& img, double degrees) {
  if (!Require(img, "rotate")) return false;
  if (!std::isfinite(degrees)) {
    SetError(img, "rotate: bad angle");
    return false;
  }
  double q = degrees / 90.0;
  double r = std::round(q);
  // Accepts rounding noise of up to a millionth of a quarter turn. The second test is needed
  // because very large doubles are all whole numbers and would pass the first one whatever angle
  // was meant.
  if (std::fabs(q - r) > 1e-6 || std::fabs(r) > 1e6) {
    SetError(img, "rotate: only quarter turns are supported (%g degrees)", degrees);
    return false;
  }
  // fmod keeps the sign: -90 degrees gives -1, which becomes 3, and 450 degrees gives 5, which
  // becomes 1.
  int turns = static_cast<int>(std::fmod(r, 4.0));
  if (turns < 0) turns += 4;
  if (turns == 0) return true;
  BudgetScope scope(img);

  const bool swap = turns != 2;
  const uint32_t nw = swap ? img.height : img.width;
  const uint32_t nh = swap ? img.width : img.height;
  Image out;
  // The error is recorded in out, which is destroyed on return, so its text is passed on to img.
  if (!AllocatePixels(out, nw, nh, img.bpp, HasAlpha(img), "rotate")) {
    SetError(img, "%s", out.lastError);
    return false;
  }
  RotateAny(Plane{img.pixels.data(), img.width, img.height, img.stride, img.bpp},
            OutPlane{out.pixels.data(), nw, nh, out.stride, img.bpp}, turns);
  if (HasAlpha(img))
    RotateAny(Plane{img.alpha.data(), img.width, img.height, img.width, 8},
              OutPlane{out.alpha.data(), nw, nh, nw, 8}, turns);
  TakePixels(img, out);
  // After a quarter turn the old horizontal axis is vertical, so the two resolutions trade places
  // to keep the physical size.
  if (swap) std::swap(img.xDpi, img.yDpi);
  return true;
}

bool Flip(Image& img) {
  if (!Require(img, "flip")) return false;
  BudgetScope scope(img);
  std::vector<uint8_t> tmp;
  BudgetCharge tmpCharge;
  // One buffer serves both kinds of row. An alpha row takes a byte per pixel and can be longer
  // than the pixel row: at 1 bit, 800 pixels need 100 bytes but their alpha needs 800.
  if (!ChargedResize(img, tmpCharge, tmp, std::max<size_t>(img.stride, img.width), "flip")) return false;
  // Swaps rows from both ends inwards; with an odd height the middle row stays where it is.
  for (uint32_t a = 0, b = img.height - 1; a < b; ++a, --b) {
    memcpy(tmp.data(), Row(img, a), img.stride);
    memcpy(Row(img, a), Row(img, b), img.stride);
    memcpy(Row(img, b), tmp.data(), img.stride);
    if (HasAlpha(img)) {
      memcpy(tmp.data(), AlphaRow(img, a), img.width);
      memcpy(AlphaRow(img, a), AlphaRow(img, b), img.width);
      memcpy(AlphaRow(img, b), tmp.data(), img.width);
    }
  }
  return true;
}

bool Mirror(Image& img) {
  if (!Require(img, "mirror")) return false;
  BudgetScope scope(img);
  std::vector<uint8_t> scratch;
  BudgetCharge scratchCharge;
  // The extra byte is the one MirrorRow writes behind the reversed row.
  if (!ChargedResize(img, scratchCharge, scratch, static_cast<size_t>(img.stride) + 1, "mirror")) return false;
  for (uint32_t y = 0; y < img.height; ++y) {
    MirrorRow(Row(img, y), img.width, img.bpp, scratch);
    if (HasAlpha(img)) MirrorRow(AlphaRow(img, y), img.width, 8, scratch);
  }
  return true;
}

bool GrayScale(Image& img) {
  if (!Require(img, "grey")) return false;
  if (img.bpp == 1 || img.bpp == 4) {
    // At these depths the pixels stay as they are: greying the palette entries changes every pixel
    // that refers to them.
    for (int i = 0; i < (1 << img.bpp); ++i) {
      PaletteEntry& p = img.palette[i];
      uint8_t v = Luma(p.red, p.green, p.blue);
      p = PaletteEntry{v, v, v, 0};
    }
    return true;
  }
  if (img.bpp == 8) {
    if (IsGrayScale(img) && img.paletteSize == 256) return true;
    uint8_t map[256];
    // Maps each index to the luma of its colour while the old palette is still there. The pixels
    // then hold grey levels themselves, which is what SetGreyPalette's palette expects.
    for (int i = 0; i < 256; ++i) map[i] = Luma(img.palette[i].red, img.palette[i].green, img.palette[i].blue);
    for (uint32_t y = 0; y < img.height; ++y) {
      uint8_t* r = Row(img, y);
      for (uint32_t x = 0; x < img.width; ++x) r[x] = map[r[x]];
    }
    SetGreyPalette(img);
    return true;
  }
  BudgetScope scope(img);
  Image out;
  if (!AllocatePixels(out, img.width, img.height, 8, false, "grey")) {
    SetError(img, "%s", out.lastError);
    return false;
  }
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t* s = Row(img, y);
    uint8_t* d = Row(out, y);
    for (uint32_t x = 0; x < img.width; ++x, s += 3) d[x] = Luma(s[2], s[1], s[0]);
  }
  // out was allocated without alpha, and TakePixels swaps alpha too. Moving img's alpha into out
  // first lets it come back with the new pixels; otherwise it would be lost.
  out.alpha.swap(img.alpha);
  TakePixels(img, out);
  SetGreyPalette(img);
  return true;
}

bool Negative(Image& img) {
  if (!Require(img, "negative")) return false;
  if (img.bpp == 24) {
    for (uint32_t y = 0; y < img.height; ++y) {
      uint8_t* r = Row(img, y);
      // Complementing a byte equals 255 minus it, so 10 becomes 245. Only the pixel bytes are
      // changed, not the row padding or alpha.
      for (size_t i = 0; i < static_cast<size_t>(img.width) * 3; ++i) r[i] = static_cast<uint8_t>(~r[i]);
    }
    return true;
  }
  const int n = 1 << img.bpp;
  if (img.bpp == 8 && IsGrayScale(img) && img.paletteSize == 256) {
    // Keep the identity grey palette; invert the values instead.
    for (uint32_t y = 0; y < img.height; ++y) {
      uint8_t* r = Row(img, y);
      for (uint32_t x = 0; x < img.width; ++x) r[x] = static_cast<uint8_t>(255 - r[x]);
    }
    return true;
  }
  // Other paletted images are inverted through their colours alone, and the indices stay
  // unchanged.
  for (int i = 0; i < n; ++i) {
    PaletteEntry& p = img.palette[i];
    p.red = static_cast<uint8_t>(255 - p.red);
    p.green = static_cast<uint8_t>(255 - p.green);
    p.blue = static_cast<uint8_t>(255 - p.blue);
  }
  return true;
}

bool IncreaseBpp(Image& img, int bpp) {
  if (!Require(img, "increase depth")) return false;
  if (bpp != 4 && bpp != 8 && bpp != 24) {
    SetError(img, "increase depth: unsupported depth %d", bpp);
    return false;
  }
  // A depth that is already sufficient counts as success and changes nothing. Past this point the
  // image has at most 8 bits, so each pixel is a palette index.
  if (img.bpp >= bpp) return true;
  BudgetScope scope(img);
  Image out;
  if (!AllocatePixels(out, img.width, img.height, bpp, false, "increase depth")) {
    SetError(img, "%s", out.lastError);
    return false;
  }
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t* s = Row(img, y);
    uint8_t* d = Row(out, y);
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t v = GetPacked(s, x, img.bpp);
      if (bpp == 24) {
        const PaletteEntry& p = img.palette[v];
        d[3 * x] = p.blue;
        d[3 * x + 1] = p.green;
        d[3 * x + 2] = p.red;
      } else {
        // Going to 4 or 8 bits keeps the index value and only stores it wider, so the existing
        // palette stays correct.
        SetPacked(d, x, bpp, v);
      }
    }
  }
  out.alpha.swap(img.alpha);
  TakePixels(img, out);
  // 24-bit pixels carry their own colour. The palette is dropped only now because the loop above
  // needed it for its lookups.
  if (bpp == 24) SetPaletteEntries(img, 0);
  return true;
}

bool DecreaseBpp(Image& img, int bpp) {
  if (!Require(img, "decrease depth")) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8) {
    SetError(img, "decrease depth: unsupported depth %d", bpp);
    return false;
  }
  if (img.bpp <= bpp) return true;
  BudgetScope scope(img);
  Image out;
  if (!AllocatePixels(out, img.width, img.height, bpp, false, "decrease depth")) {
    SetError(img, "%s", out.lastError);
    return false;
  }
  auto colourAt = [&](const uint8_t* row, uint32_t x, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (img.bpp == 24) {
      b = row[3 * x];
      g = row[3 * x + 1];
      r = row[3 * x + 2];
    } else {
      const PaletteEntry& p = img.palette[GetPacked(row, x, img.bpp)];
      r = p.red;
      g = p.green;
      b = p.blue;
    }
  };
  // Collected separately because colourAt reads img.palette until the last pixel is converted.
  PaletteEntry pal[256];
  int n = 0;
  if (bpp == 1) {
    pal[0] = PaletteEntry{0, 0, 0, 0};
    pal[1] = PaletteEntry{255, 255, 255, 0};
    n = 2;
    for (uint32_t y = 0; y < img.height; ++y) {
      const uint8_t* s = Row(img, y);
      uint8_t* d = Row(out, y);
      for (uint32_t x = 0; x < img.width; ++x) {
        uint8_t r, g, b;
        colourAt(s, x, r, g, b);
        // One bit always means black and white, split at luma 128, even if the image has just two
        // other colours.
        SetPacked(d, x, 1, Luma(r, g, b) >= 128 ? 1u : 0u);
      }
    }
  } else {
    const int limit = 1 << bpp;
    // Exact palette when the image has few enough colours.
    std::unordered_map<uint32_t, uint8_t> exact;
    bool fits = true;
    for (uint32_t y = 0; y < img.height && fits; ++y) {
      const uint8_t* s = Row(img, y);
      for (uint32_t x = 0; x < img.width; ++x) {
        uint8_t r, g, b;
        colourAt(s, x, r, g, b);
        uint32_t key = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
        if (exact.count(key)) continue;
        // Tested before a colour is added, so the map never exceeds 16 or 256 entries and the
        // index fits in a byte. The first colour too many ends the scan, and the fixed palette
        // chosen below overwrites what pal has collected.
        if (static_cast<int>(exact.size()) >= limit) {
          fits = false;
          break;
        }
        uint8_t idx = static_cast<uint8_t>(exact.size());
        exact.emplace(key, idx);
        pal[idx] = PaletteEntry{b, g, r, 0};
      }
    }
    if (fits) {
      n = static_cast<int>(exact.size());
    } else if (bpp == 4) {
      for (int i = 0; i < 16; ++i) pal[i] = PaletteEntry{kVga16[i][2], kVga16[i][1], kVga16[i][0], 0};
      n = 16;
    } else {
      // A 6 x 7 x 6 colour cube.
      n = 0;
      // Blue varies fastest and red slowest, giving 252 entries. The index formula in the pixel
      // loop depends on this order, so the two must change together.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
          for (int b = 0; b < 6; ++b)
            pal[n++] = PaletteEntry{static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 255 / 6),
                                    static_cast<uint8_t>(r * 51), 0};
    }
    for (uint32_t y = 0; y < img.height; ++y) {
      const uint8_t* s = Row(img, y);
      uint8_t* d = Row(out, y);
      for (uint32_t x = 0; x < img.width; ++x) {
        uint8_t r, g, b;
        colourAt(s, x, r, g, b);
        uint8_t idx;
        if (fits) {
          // The scan above visited every pixel when fits is true, so the key is present and
          // operator[] adds nothing.
          idx = exact[(static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b];
        } else if (bpp == 8) {
          // Rounds each channel to its nearest level, which finds the entry without a search. For
          // (200, 100, 30) the levels are 4, 2 and 1, the index is (4 * 7 + 2) * 6 + 1 = 181, and
          // the entry there is (204, 85, 51).
          int ri = (r * 5 + 127) / 255, gi = (g * 6 + 127) / 255, bi = (b * 5 + 127) / 255;
          idx = static_cast<uint8_t>((ri * 7 + gi) * 6 + bi);
        } else {
          idx = NearestIndex(pal, n, r, g, b);
        }
        SetPacked(d, x, bpp, idx);
      }
    }
  }
  out.alpha.swap(img.alpha);
  TakePixels(img, out);
  for (int i = 0; i < n; ++i) img.palette[i] = pal[i];
  SetPaletteEntries(img, n);
  return true;
}

}  // namespace imaging
