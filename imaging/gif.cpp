// GIF through giflib's record interface. A frame is returned as it is shown:
// frames 0..k composited on the logical screen with their disposal methods
// and transparency. While every shown frame uses one colour table the result
// stays a palette image; otherwise it becomes 24 bits. Transparent or
// uncovered pixels get alpha 0 when any shown frame uses transparency.
//
// A reader keeps the decoder and the canvas between frames, so that frames
// asked for in order are each decoded once.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

struct MemSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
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
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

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
  uint64_t ox = 0, oy = 0;     // where the canvas's top-left corner stands on the screen
  bool indexed = true;
  std::vector<uint8_t> idx;    // w*h, top row first
  std::vector<uint8_t> bgr;    // w*h*3 once not indexed
  std::vector<uint8_t> alpha;  // w*h: 0 uncovered or transparent, 255 painted
  Table table;
  uint8_t fillIndex = 0;
  GifColorType fillColour{0, 0, 0};
  int maxIndex = 0;
};

bool SkipImageData(GifFileType* gif, uint64_t* dataBytes = nullptr) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  uint64_t bytes = 0;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
  while (block) {
    bytes += block[0];
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  if (dataBytes) *dataBytes = bytes;
  return true;
}

// The most pixels LZW data of this many bytes can give: each code adds one
// string at most one longer than the longest before it (4096 at most), and a
// code takes at least one bit. A frame that claims more cannot be whole.
uint64_t MostPixelsFrom(uint64_t dataBytes) {
  const uint64_t codes = dataBytes * 8;
  if (codes < 4096) return codes * (codes + 3) / 2;
  return codes * 4096;
}

const char* GifText(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "corrupt data";
}

// giflib copies every image descriptor it reads into a growing list; a
// reader that walks the frames itself needs none of them, and dropping them
// keeps a file of many frames from costing memory and copies per frame.
void ForgetSavedImages(GifFileType* gif) {
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
}

GifHandle OpenGif(MemSource* src, int* err) { return GifHandle(DGifOpen(src, ReadFromMemory, err)); }

// The next record's type. A byte that starts no record (some writers leave
// the start of another file, or padding, between two images) is stepped over
// as other readers step over it, so the images after it are not lost.
int NextRecordType(GifFileType* gif, GifRecordType* type) {
  for (;;) {
    if (DGifGetRecordType(gif, type) == GIF_OK) return GIF_OK;
    if (gif->Error != D_GIF_ERR_WRONG_RECORD) return GIF_ERROR;
  }
}

// A frame's rectangle on the logical screen, clamped to giflib's 16-bit range.
struct FrameBox {
  uint64_t left = 0, top = 0, right = 0, bottom = 0;
  uint64_t Area() const { return (right - left) * (bottom - top); }
  void Join(const FrameBox& b) {
    if (b.right <= b.left || b.bottom <= b.top) return;
    if (right <= left || bottom <= top) {
      *this = b;
      return;
    }
    left = std::min(left, b.left);
    top = std::min(top, b.top);
    right = std::max(right, b.right);
    bottom = std::max(bottom, b.bottom);
  }
};

FrameBox BoxOf(const GifImageDesc& d) {
  FrameBox b;
  b.left = d.Left > 0 ? static_cast<uint64_t>(d.Left) : 0;
  b.top = d.Top > 0 ? static_cast<uint64_t>(d.Top) : 0;
  b.right = b.left + (d.Width > 0 ? static_cast<uint64_t>(d.Width) : 0);
  b.bottom = b.top + (d.Height > 0 ? static_cast<uint64_t>(d.Height) : 0);
  return b;
}

struct FrameWalk {
  int count = 0;          // frames whose descriptor and data can be read
  FrameBox covered;       // the box those frames cover on the screen
  uint64_t pixels = 0;    // the pixels of those frames
  std::string stopText;   // why the walk ended before the trailer, when it did
};

// Walks the frames up to the trailer or the first damaged record, reading no
// pixels.
FrameWalk WalkFrames(const uint8_t* data, size_t size) {
  FrameWalk walk;
  MemSource src{data, size, 0};
  int err = 0;
  GifHandle gif = OpenGif(&src, &err);
  if (!gif) return walk;
  auto stop = [&](const char* text) { walk.stopText = std::string("GIF: ") + text; };
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (NextRecordType(gif.get(), &type) == GIF_ERROR) {
      stop(GifText(gif->Error));
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      bool ok = DGifGetExtension(gif.get(), &code, &ext) != GIF_ERROR;
      while (ext && ok) ok = DGifGetExtensionNext(gif.get(), &ext) != GIF_ERROR;
      if (!ok) {
        stop(GifText(gif->Error));
        break;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      stop(GifText(gif->Error));
      break;
    }
    ForgetSavedImages(gif.get());
    const FrameBox box = BoxOf(gif->Image);
    uint64_t dataBytes = 0;
    if (!SkipImageData(gif.get(), &dataBytes)) {
      stop(GifText(gif->Error));
      break;
    }
    if (box.Area() > MostPixelsFrom(dataBytes)) {
      char text[160];
      snprintf(text, sizeof text, "frame %d holds too little data for its %llu x %llu pixels", walk.count,
               static_cast<unsigned long long>(box.right - box.left),
               static_cast<unsigned long long>(box.bottom - box.top));
      stop(text);
      break;
    }
    walk.covered.Join(box);
    walk.pixels += box.Area();
    ++walk.count;
  }
  return walk;
}

}  // namespace

namespace detail {

struct GifReader {
  MemSource src;        // giflib reads through it: the reader stays where it was made
  GifHandle gif;
  int frames = 0;       // in the file
  FrameBox covered;     // by those frames
  uint64_t framePixels = 0;
  std::string walkStop; // why the frame walk ended early, if it did
  int drawn = 0;        // frames composited on the canvas so far
  Canvas cv;
  bool anyTransparency = false;
  // What the last frame drawn leaves when the next is drawn.
  int disposal = DISPOSAL_UNSPECIFIED;
  uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::vector<uint8_t> savedIdx, savedBgr, savedAlpha;  // under it, for DISPOSE_PREVIOUS
  std::vector<GifPixelType> line;
};

void ReaderFree::operator()(GifReader* r) const { delete r; }

uint64_t HeldBytes(const GifReader& r) {
  return r.cv.idx.size() + r.cv.bgr.size() + r.cv.alpha.size() + r.savedIdx.size() + r.savedBgr.size() +
         r.savedAlpha.size() + r.line.size();
}

}  // namespace detail

namespace {

bool OpenReader(Image& img, GifReader& r, const uint8_t* data, size_t size) {
  if (size < 6 || memcmp(data, "GIF8", 4) != 0) {
    SetError(img, "GIF: not a GIF file");
    return false;
  }
  r.src = MemSource{data, size, 0};
  int err = 0;
  r.gif = OpenGif(&r.src, &err);
  if (!r.gif) {
    SetError(img, "GIF: %s", GifText(err));
    return false;
  }
  FrameWalk walk = WalkFrames(data, size);
  r.frames = walk.count;
  r.covered = walk.covered;
  r.framePixels = walk.pixels;
  r.walkStop = std::move(walk.stopText);
  return true;
}

// The disposal of the frame drawn last.
void Dispose(GifReader& r) {
  Canvas& cv = r.cv;
  if (r.disposal == DISPOSE_BACKGROUND) {
    for (uint32_t y = r.y0; y < r.y1; ++y) {
      size_t o = static_cast<size_t>(y) * cv.w;
      for (uint32_t x = r.x0; x < r.x1; ++x) {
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
  } else if (r.disposal == DISPOSE_PREVIOUS) {
    size_t k = 0;
    for (uint32_t y = r.y0; y < r.y1; ++y) {
      size_t o = static_cast<size_t>(y) * cv.w;
      for (uint32_t x = r.x0; x < r.x1; ++x, ++k) {
        cv.alpha[o + x] = r.savedAlpha[k];
        if (cv.indexed) cv.idx[o + x] = r.savedIdx[k];
        else memcpy(&cv.bgr[3 * (o + x)], &r.savedBgr[3 * k], 3);
      }
    }
  }
  r.disposal = DISPOSAL_UNSPECIFIED;
}

bool Fail(Image& img, const GifReader& r) {
  SetError(img, "GIF: %s", GifText(r.gif->Error));
  return false;
}

// Reads the records up to the next frame and composites it on the canvas.
bool DrawNext(Image& img, GifReader& r) {
  GifFileType* gif = r.gif.get();
  GraphicsControlBlock gcb{};
  bool haveGcb = false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (NextRecordType(gif, &type) == GIF_ERROR) return Fail(img, r);
    if (type == TERMINATE_RECORD_TYPE) {
      if (r.drawn == 0) SetError(img, "GIF: file holds no image");
      else SetError(img, "GIF: frame %d does not exist (%d frames)", r.drawn, r.drawn);
      return false;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return Fail(img, r);
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
      if (DGifExtensionToGCB(4, ext + 1, &gcb) == GIF_OK) haveGcb = true;
    }
    while (ext) {
      if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return Fail(img, r);
    }
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(img, r);
  ForgetSavedImages(gif);
  const GifImageDesc desc = gif->Image;
  const int me = r.drawn;
  const int transparent = haveGcb ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
  const int disposal = haveGcb ? gcb.DisposalMode : DISPOSAL_UNSPECIFIED;
  const uint64_t fw = desc.Width > 0 ? static_cast<uint64_t>(desc.Width) : 0;
  const uint64_t fh = desc.Height > 0 ? static_cast<uint64_t>(desc.Height) : 0;
  const uint64_t left = desc.Left > 0 ? static_cast<uint64_t>(desc.Left) : 0;
  const uint64_t top = desc.Top > 0 ? static_cast<uint64_t>(desc.Top) : 0;

  Table t;
  TableFrom(desc.ColorMap ? desc.ColorMap : gif->SColorMap, t);
  if (transparent != NO_TRANSPARENT_COLOR) r.anyTransparency = true;
  Canvas& cv = r.cv;

  if (me == 0) {
    // The canvas is the logical screen, grown to hold the first frame. A
    // screen far larger than all that the frames cover is only a header's
    // claim (a file of a few bytes can declare 65535 x 65535): then the
    // canvas is just the box the frames cover, so memory follows the data.
    uint64_t w = std::max<uint64_t>(static_cast<uint64_t>(std::max(gif->SWidth, 0)), left + fw);
    uint64_t h = std::max<uint64_t>(static_cast<uint64_t>(std::max(gif->SHeight, 0)), top + fh);
    const FrameBox& covered = r.covered;
    constexpr uint64_t kScreenAlwaysKept = uint64_t{4} << 20;  // pixels
    if (covered.Area() > 0 && w * h > std::max(kScreenAlwaysKept, 4 * r.framePixels)) {
      cv.ox = covered.left;
      cv.oy = covered.top;
      w = covered.right - covered.left;
      h = covered.bottom - covered.top;
    }
    if (!CheckSize(img, w, h, 24, true, "GIF")) return false;
    cv.w = static_cast<uint32_t>(w);
    cv.h = static_cast<uint32_t>(h);
    cv.table = t;
    int bg = gif->SBackGroundColor;
    if (bg < 0 || bg >= t.count) bg = 0;
    cv.fillIndex = static_cast<uint8_t>(transparent != NO_TRANSPARENT_COLOR ? transparent : bg);
    cv.fillColour = t.colours[bg];
    size_t n = static_cast<size_t>(w) * h;
    if (!KeptResize(img, cv.idx, n, "GIF") || !KeptResize(img, cv.alpha, n, "GIF")) return false;
    memset(cv.idx.data(), cv.fillIndex, n);
    cv.maxIndex = cv.fillIndex;
  }
  r.drawn = me + 1;
  if (fw == 0 || fh == 0) return SkipImageData(gif) || Fail(img, r);

  if (me > 0 && cv.indexed && !SameTable(t, cv.table)) {
    // Frames with different tables can only be shown in true colour.
    size_t n = static_cast<size_t>(cv.w) * cv.h;
    if (!KeptResize(img, cv.bgr, n * 3, "GIF")) return false;
    for (size_t i = 0; i < n; ++i) {
      const GifColorType& c = cv.table.colours[cv.idx[i]];
      cv.bgr[3 * i] = c.Blue;
      cv.bgr[3 * i + 1] = c.Green;
      cv.bgr[3 * i + 2] = c.Red;
    }
    std::vector<uint8_t>().swap(cv.idx);
    cv.indexed = false;
  }

  // Clip the frame to the canvas (canvas coordinates from here on; a frame
  // may start before a canvas that does not begin at the screen's corner).
  const int64_t fx = static_cast<int64_t>(left) - static_cast<int64_t>(cv.ox);
  const int64_t fy = static_cast<int64_t>(top) - static_cast<int64_t>(cv.oy);
  auto clampTo = [](int64_t v, uint32_t hi) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(hi)));
  };
  const uint32_t x0 = clampTo(fx, cv.w);
  const uint32_t x1 = clampTo(fx + static_cast<int64_t>(fw), cv.w);
  const uint32_t y0 = clampTo(fy, cv.h);
  const uint32_t y1 = clampTo(fy + static_cast<int64_t>(fh), cv.h);

  if (disposal == DISPOSE_PREVIOUS) {
    size_t n = static_cast<size_t>(x1 - x0) * (y1 - y0);
    if (!KeptResize(img, r.savedAlpha, n, "GIF") ||
        (cv.indexed ? !KeptResize(img, r.savedIdx, n, "GIF") : !KeptResize(img, r.savedBgr, n * 3, "GIF")))
      return false;
    size_t k = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      size_t o = static_cast<size_t>(y) * cv.w;
      for (uint32_t x = x0; x < x1; ++x, ++k) {
        r.savedAlpha[k] = cv.alpha[o + x];
        if (cv.indexed) r.savedIdx[k] = cv.idx[o + x];
        else memcpy(&r.savedBgr[3 * k], &cv.bgr[3 * (o + x)], 3);
      }
    }
  }

  if (fw > r.line.size()) {
    if (!ChargeForCall(img, fw - r.line.size(), "GIF")) return false;
    try {
      r.line.resize(static_cast<size_t>(fw));
    } catch (const std::bad_alloc&) {
      SetError(img, "GIF: out of memory");
      return false;
    }
  }
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int pass = 0;
  uint64_t row = 0;
  for (uint64_t i = 0; i < fh; ++i) {
    if (DGifGetLine(gif, r.line.data(), static_cast<int>(fw)) == GIF_ERROR) return Fail(img, r);
    uint64_t y = i;
    if (desc.Interlace) {
      while (pass < 4 && row >= fh) {
        ++pass;
        row = pass < 4 ? static_cast<uint64_t>(kStart[pass]) : 0;
      }
      y = row;
      row += pass < 4 ? static_cast<uint64_t>(kStep[pass]) : 1;
    }
    const int64_t cy = fy + static_cast<int64_t>(y);
    if (cy < 0 || cy >= static_cast<int64_t>(cv.h) || y >= fh) continue;
    const size_t o = static_cast<size_t>(cy) * cv.w;
    for (uint32_t x = x0; x < x1; ++x) {
      const int v = r.line[static_cast<size_t>(static_cast<int64_t>(x) - fx)];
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
  r.disposal = disposal;
  r.x0 = x0;
  r.x1 = x1;
  r.y0 = y0;
  r.y1 = y1;
  return true;
}

// Composites frames until frame `frame` is on the canvas.
bool DrawUpTo(Image& img, GifReader& r, int frame) {
  if (frame >= r.frames) {
    if (r.frames == 0 && frame == 0 && !r.walkStop.empty()) {
      // The walk found the first frame damaged: say so before any canvas is
      // made for what its header claims.
      SetError(img, "%s", r.walkStop.c_str());
      return false;
    }
    if (r.frames == 0 && frame == 0) {
      // Nothing readable: let the decoder say what is wrong.
      if (!DrawNext(img, r)) return false;
    } else {
      if (r.frames == 0) SetError(img, "GIF: file holds no image");
      else SetError(img, "GIF: frame %d does not exist (%d frames)", frame, r.frames);
      return false;
    }
  }
  while (r.drawn <= frame) {
    if (r.drawn > 0) Dispose(r);
    if (!DrawNext(img, r)) return false;
  }
  return true;
}

// The canvas as an image.
bool Output(Image& img, const GifReader& r) {
  const Canvas& cv = r.cv;
  if (cv.w == 0) {
    SetError(img, "GIF: file holds no image");
    return false;
  }
  int bpp = 24;
  if (cv.indexed) {
    int needed = std::max(cv.table.count, cv.maxIndex + 1);
    bpp = needed <= 2 ? 1 : needed <= 16 ? 4 : 8;
  }
  if (!AllocatePixels(img, cv.w, cv.h, bpp, r.anyTransparency, "GIF")) return false;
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
    if (r.anyTransparency) memcpy(AlphaRow(img, ty), &cv.alpha[o], cv.w);
  }
  if (r.anyTransparency) DropUselessAlpha(img);
  // A frame that only decoding reached still counts.
  img.frameCount = std::max(r.frames, r.drawn);
  return true;
}

}  // namespace

namespace detail {

bool DecodeGif(Image& img, const uint8_t* data, size_t size, int frame) {
  GifReader r;
  return OpenReader(img, r, data, size) && DrawUpTo(img, r, frame) && Output(img, r);
}

bool DecodeGifFrame(Image& img, OpenFile& file, int frame) {
  // The canvas holds frame drawn - 1: that one or a later one can follow.
  if (file.gif && file.gif->drawn > frame + 1) file.gif.reset();
  if (file.gif && !ChargeForCall(img, HeldBytes(*file.gif), "GIF")) {
    file.gif.reset();
    return false;
  }
  if (!file.gif && !StartReader(img, file.gif, file.file, OpenReader)) return false;
  if (DrawUpTo(img, *file.gif, frame) && Output(img, *file.gif)) return true;
  file.gif.reset();
  return false;
}

}  // namespace detail
}  // namespace imaging
