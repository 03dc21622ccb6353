// GIF through giflib's record interface. A frame is returned as it is shown:
// frames 0..k composited on the logical screen with their disposal methods
// and transparency. While every shown frame uses one colour table the result
// stays a palette image; otherwise it becomes 24 bits. Transparent or
// uncovered pixels get alpha 0 when any shown frame uses transparency.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

struct MemSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<MemSource*>(gif->UserData);
  if (len <= 0 || src->pos >= src->size) return 0;
  size_t n = std::min(static_cast<size_t>(len), src->size - src->pos);
  memcpy(buf, src->data + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

struct Table {
  GifColorType colours[256];
  int count = 0;
};

void TableFrom(const ColorMapObject* map, Table& t) {
  if (!map || map->ColorCount <= 0 || !map->Colors) {
    // No table at all: show the indices as greys.
    for (int i = 0; i < 256; ++i) t.colours[i] = GifColorType{static_cast<GifByteType>(i),
                                                             static_cast<GifByteType>(i),
                                                             static_cast<GifByteType>(i)};
    t.count = 256;
    return;
  }
  t.count = std::min(map->ColorCount, 256);
  for (int i = 0; i < t.count; ++i) t.colours[i] = map->Colors[i];
  for (int i = t.count; i < 256; ++i) t.colours[i] = GifColorType{0, 0, 0};
}

bool SameTable(const Table& a, const Table& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    if (a.colours[i].Red != b.colours[i].Red || a.colours[i].Green != b.colours[i].Green ||
        a.colours[i].Blue != b.colours[i].Blue)
      return false;
  }
  return true;
}

struct Canvas {
  uint32_t w = 0, h = 0;
  bool indexed = true;
  std::vector<uint8_t> idx;    // w*h, top row first
  std::vector<uint8_t> bgr;    // w*h*3 once not indexed
  std::vector<uint8_t> alpha;  // w*h: 0 uncovered or transparent, 255 painted
  Table table;
  uint8_t fillIndex = 0;
  GifColorType fillColour{0, 0, 0};
  int maxIndex = 0;
};

bool SkipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

const char* GifText(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "corrupt data";
}

}  // namespace

namespace detail {

bool DecodeGif(Image& img, const uint8_t* data, size_t size, int frame) {
  if (size < 6 || memcmp(data, "GIF8", 4) != 0) {
    SetError(img, "GIF: not a GIF file");
    return false;
  }
  MemSource src{data, size, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, ReadFromMemory, &err));
  if (!gif) {
    SetError(img, "GIF: %s", GifText(err));
    return false;
  }
  Canvas cv;
  GraphicsControlBlock gcb{};
  bool haveGcb = false;
  bool anyTransparency = false;
  int index = 0;  // frames whose descriptor has been read
  std::vector<GifPixelType> line;
  std::vector<uint8_t> savedIdx, savedBgr, savedAlpha;

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      if (index > frame) break;  // a missing trailer after the frame we need
      SetError(img, "GIF: %s", GifText(gif->Error));
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
        if (index > frame) break;
        SetError(img, "GIF: %s", GifText(gif->Error));
        return false;
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        if (DGifExtensionToGCB(4, ext + 1, &gcb) == GIF_OK) haveGcb = true;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          if (index > frame) goto done;
          SetError(img, "GIF: %s", GifText(gif->Error));
          return false;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      if (index > frame) break;
      SetError(img, "GIF: %s", GifText(gif->Error));
      return false;
    }
    const GifImageDesc desc = gif->Image;
    const int me = index++;
    const int transparent = haveGcb ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
    const int disposal = haveGcb ? gcb.DisposalMode : DISPOSAL_UNSPECIFIED;
    haveGcb = false;
    const uint64_t fw = desc.Width > 0 ? static_cast<uint64_t>(desc.Width) : 0;
    const uint64_t fh = desc.Height > 0 ? static_cast<uint64_t>(desc.Height) : 0;
    const uint64_t left = desc.Left > 0 ? static_cast<uint64_t>(desc.Left) : 0;
    const uint64_t top = desc.Top > 0 ? static_cast<uint64_t>(desc.Top) : 0;

    if (me > frame) {
      // Past the frame we show: only count the rest.
      if (!SkipImageData(gif.get())) {
        --index;  // this frame's data is unreadable: it does not count
        break;
      }
      continue;
    }

    Table t;
    TableFrom(desc.ColorMap ? desc.ColorMap : gif->SColorMap, t);
    if (transparent != NO_TRANSPARENT_COLOR) anyTransparency = true;

    if (me == 0) {
      uint64_t w = std::max<uint64_t>(static_cast<uint64_t>(std::max(gif->SWidth, 0)), left + fw);
      uint64_t h = std::max<uint64_t>(static_cast<uint64_t>(std::max(gif->SHeight, 0)), top + fh);
      if (!CheckSize(img, w, h, 24, true, "GIF")) return false;
      cv.w = static_cast<uint32_t>(w);
      cv.h = static_cast<uint32_t>(h);
      cv.table = t;
      int bg = gif->SBackGroundColor;
      if (bg < 0 || bg >= t.count) bg = 0;
      cv.fillIndex = static_cast<uint8_t>(transparent != NO_TRANSPARENT_COLOR ? transparent : bg);
      cv.fillColour = t.colours[bg];
      size_t n = static_cast<size_t>(w) * h;
      if (!SafeResize(cv.idx, n) || !SafeResize(cv.alpha, n)) {
        SetError(img, "GIF: out of memory");
        return false;
      }
      memset(cv.idx.data(), cv.fillIndex, n);
      cv.maxIndex = cv.fillIndex;
    }
    if (fw == 0 || fh == 0) {
      if (!SkipImageData(gif.get())) {
        SetError(img, "GIF: %s", GifText(gif->Error));
        return false;
      }
      continue;
    }
    if (me > 0 && cv.indexed && !SameTable(t, cv.table)) {
      // Frames with different tables can only be shown in true colour.
      size_t n = static_cast<size_t>(cv.w) * cv.h;
      if (!SafeResize(cv.bgr, n * 3)) {
        SetError(img, "GIF: out of memory");
        return false;
      }
      for (size_t i = 0; i < n; ++i) {
        const GifColorType& c = cv.table.colours[cv.idx[i]];
        cv.bgr[3 * i] = c.Blue;
        cv.bgr[3 * i + 1] = c.Green;
        cv.bgr[3 * i + 2] = c.Red;
      }
      std::vector<uint8_t>().swap(cv.idx);
      cv.indexed = false;
    }

    // Clip the frame to the canvas.
    const uint32_t x0 = static_cast<uint32_t>(std::min<uint64_t>(left, cv.w));
    const uint32_t x1 = static_cast<uint32_t>(std::min<uint64_t>(left + fw, cv.w));
    const uint32_t y0 = static_cast<uint32_t>(std::min<uint64_t>(top, cv.h));
    const uint32_t y1 = static_cast<uint32_t>(std::min<uint64_t>(top + fh, cv.h));

    const bool restorePrevious = me < frame && disposal == DISPOSE_PREVIOUS;
    if (restorePrevious) {
      size_t n = static_cast<size_t>(x1 - x0) * (y1 - y0);
      if (!SafeResize(savedAlpha, n) || (cv.indexed ? !SafeResize(savedIdx, n) : !SafeResize(savedBgr, n * 3))) {
        SetError(img, "GIF: out of memory");
        return false;
      }
      size_t k = 0;
      for (uint32_t y = y0; y < y1; ++y) {
        size_t o = static_cast<size_t>(y) * cv.w;
        for (uint32_t x = x0; x < x1; ++x, ++k) {
          savedAlpha[k] = cv.alpha[o + x];
          if (cv.indexed) savedIdx[k] = cv.idx[o + x];
          else memcpy(&savedBgr[3 * k], &cv.bgr[3 * (o + x)], 3);
        }
      }
    }

    try {
      line.resize(static_cast<size_t>(fw));
    } catch (...) {
      SetError(img, "GIF: out of memory");
      return false;
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int pass = 0;
    uint64_t row = 0;
    for (uint64_t i = 0; i < fh; ++i) {
      if (DGifGetLine(gif.get(), line.data(), static_cast<int>(fw)) == GIF_ERROR) {
        SetError(img, "GIF: %s", GifText(gif->Error));
        return false;
      }
      uint64_t r = i;
      if (desc.Interlace) {
        while (pass < 4 && row >= fh) {
          ++pass;
          row = pass < 4 ? static_cast<uint64_t>(kStart[pass]) : 0;
        }
        r = row;
        row += pass < 4 ? static_cast<uint64_t>(kStep[pass]) : 1;
      }
      const uint64_t cy = top + r;
      if (cy >= cv.h || r >= fh) continue;
      const size_t o = static_cast<size_t>(cy) * cv.w;
      for (uint32_t x = x0; x < x1; ++x) {
        const int v = line[x - left];
        if (v == transparent) continue;
        cv.alpha[o + x] = 255;
        if (cv.indexed) {
          cv.idx[o + x] = static_cast<uint8_t>(v);
          if (v > cv.maxIndex) cv.maxIndex = v;
        } else {
          const GifColorType& c = t.colours[v & 0xFF];
          cv.bgr[3 * (o + x)] = c.Blue;
          cv.bgr[3 * (o + x) + 1] = c.Green;
          cv.bgr[3 * (o + x) + 2] = c.Red;
        }
      }
    }

    if (me < frame) {
      if (disposal == DISPOSE_BACKGROUND) {
        for (uint32_t y = y0; y < y1; ++y) {
          size_t o = static_cast<size_t>(y) * cv.w;
          for (uint32_t x = x0; x < x1; ++x) {
            cv.alpha[o + x] = 0;
            if (cv.indexed) {
              cv.idx[o + x] = cv.fillIndex;
            } else {
              cv.bgr[3 * (o + x)] = cv.fillColour.Blue;
              cv.bgr[3 * (o + x) + 1] = cv.fillColour.Green;
              cv.bgr[3 * (o + x) + 2] = cv.fillColour.Red;
            }
          }
        }
      } else if (restorePrevious) {
        size_t k = 0;
        for (uint32_t y = y0; y < y1; ++y) {
          size_t o = static_cast<size_t>(y) * cv.w;
          for (uint32_t x = x0; x < x1; ++x, ++k) {
            cv.alpha[o + x] = savedAlpha[k];
            if (cv.indexed) cv.idx[o + x] = savedIdx[k];
            else memcpy(&cv.bgr[3 * (o + x)], &savedBgr[3 * k], 3);
          }
        }
      }
    }
  }
done:
  if (index <= frame || cv.w == 0) {
    if (index == 0) SetError(img, "GIF: file holds no image");
    else SetError(img, "GIF: frame %d does not exist (%d frames)", frame, index);
    return false;
  }

  int bpp = 24;
  if (cv.indexed) {
    int needed = std::max(cv.table.count, cv.maxIndex + 1);
    bpp = needed <= 2 ? 1 : needed <= 16 ? 4 : 8;
  }
  if (!AllocatePixels(img, cv.w, cv.h, bpp, anyTransparency, "GIF")) return false;
  if (cv.indexed) {
    for (int i = 0; i < cv.table.count; ++i) {
      const GifColorType& c = cv.table.colours[i];
      img.palette[i] = PaletteEntry{c.Blue, c.Green, c.Red, 0};
    }
    SetPaletteEntries(img, cv.table.count);
  }
  for (uint32_t y = 0; y < cv.h; ++y) {
    const uint32_t ty = cv.h - 1 - y;
    uint8_t* dst = Row(img, ty);
    const size_t o = static_cast<size_t>(y) * cv.w;
    if (!cv.indexed) {
      memcpy(dst, &cv.bgr[3 * o], static_cast<size_t>(cv.w) * 3);
    } else if (bpp == 8) {
      memcpy(dst, &cv.idx[o], cv.w);
    } else {
      for (uint32_t x = 0; x < cv.w; ++x) SetPacked(dst, x, bpp, cv.idx[o + x]);
    }
    if (anyTransparency) memcpy(AlphaRow(img, ty), &cv.alpha[o], cv.w);
  }
  if (anyTransparency) DropUselessAlpha(img);
  img.frameCount = index;
  return true;
}

}  // namespace detail
}  // namespace imaging
