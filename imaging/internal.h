// Helpers shared by the decoders, encoders and operations of the imaging
// layer. Not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace imaging::detail {

// printf-style; the format is always one of our literals.
void SetError(Image& img, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- the working-set budget ----
// The buffers of one imaging call are counted against the pixel budget
// together. The outermost public call on a thread opens the count with a
// BudgetScope, calls it makes join that count, and the count closes when
// the outermost scope ends. Buffers that outlive part of a call return
// their share through a BudgetCharge; the images a call makes keep theirs
// until it ends.
class BudgetScope {
 public:
  BudgetScope();
  // Also counts what img holds already (pixels, alpha, the canvas of its
  // open file) when this scope opens the count.
  explicit BudgetScope(const Image& img);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
};

// Adds bytes to the count until the call ends; false, with the error text
// "<what>: needs more memory than allowed", when they do not fit.
bool ChargeForCall(Image& img, uint64_t bytes, const char* what);

class BudgetCharge {
 public:
  BudgetCharge() = default;
  ~BudgetCharge() { Release(); }
  BudgetCharge(const BudgetCharge&) = delete;
  BudgetCharge& operator=(const BudgetCharge&) = delete;
  // As ChargeForCall, but the bytes come back when the charge goes (or
  // is taken again).
  bool Take(Image& img, uint64_t bytes, const char* what);
  void Release();

 private:
  uint64_t bytes_ = 0;
  uint64_t count_ = 0;  // which count holds them
};

// Checks a size read from a file against the limits and what is left of
// the pixel budget (alpha plane included when withAlpha); sets the error
// text on failure.
bool CheckSize(Image& img, uint64_t width, uint64_t height, int bpp, bool withAlpha,
               const char* what);

// Replaces the pixels by a zeroed array of the given size (palette and
// resolution untouched), charged for the rest of the call. Never throws.
bool AllocatePixels(Image& img, uint32_t width, uint32_t height, int bpp, bool withAlpha,
                    const char* what);

// Destroy, keeping the error text.
void DestroyKeepingError(Image& img);

// Resizes a vector without throwing.
bool SafeResize(std::vector<uint8_t>& v, size_t n);

// Charges n bytes and sizes v to n zero bytes; on failure v is empty, the
// charge released and the error text set.
bool ChargedResize(Image& img, BudgetCharge& charge, std::vector<uint8_t>& v, size_t n,
                   const char* what);
// The same for a buffer kept for the rest of the call (or beyond it, in a
// decoder state whose bytes each later call counts again).
bool KeptResize(Image& img, std::vector<uint8_t>& v, size_t n, const char* what);

// Grey ramp palette of 2^bpp entries (0 black .. last white).
void SetGreyPalette(Image& img);
void SetPaletteEntries(Image& img, int count);  // paletteSize := count, rest black

// Resolution helpers: round, clamp to [1, 1000000], 0/NaN/negative -> 96.
int DpiFromInches(double dotsPerInch);
int DpiFromMeters(double dotsPerMeter);

// Drops an alpha plane that is all 255 (or all 0, which in practice means
// the channel was never written).
void DropUselessAlpha(Image& img);

// The 16 colours of the VGA text palette (red, green, blue).
extern const uint8_t kVga16[16][3];

// Luminance of a colour, 0..255.
inline uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
}

// Bounds-checked little/big-endian reads from a memory block.
struct ByteReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;

  bool Has(size_t n) const { return pos <= size && size - pos >= n; }
  uint8_t U8() { return Has(1) ? data[pos++] : 0; }
  uint16_t Le16() {
    if (!Has(2)) { pos = size + 1; return 0; }
    uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  }
  uint32_t Le32() {
    if (!Has(4)) { pos = size + 1; return 0; }
    uint32_t v = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
                 (static_cast<uint32_t>(data[pos + 2]) << 16) |
                 (static_cast<uint32_t>(data[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  bool Overrun() const { return pos > size; }
};

inline uint16_t Le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Packed-pixel access within one row.
inline uint32_t GetPacked(const uint8_t* row, uint32_t x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    default: return 0;
  }
}
inline void SetPacked(uint8_t* row, uint32_t x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
      if (v & 1) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    default: break;
  }
}

// What tells one file from another and from its own later versions.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
  bool regular = false;  // only a regular file reads the same twice
  bool operator==(const FileIdentity&) const = default;
};
// False when the file cannot be looked at.
bool IdentityOf(const char* path, FileIdentity* out);

// A read-only view of a whole file: mapped when possible, read otherwise.
class FileData {
 public:
  FileData() = default;
  ~FileData();
  FileData(const FileData&) = delete;
  FileData& operator=(const FileData&) = delete;
  // Sets the image's error text on failure.
  bool Open(const char* path, Image& img);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Of the file as it was opened.
  const FileIdentity& identity() const { return identity_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;
  std::vector<uint8_t> copy_;
  FileIdentity identity_;
};

// Decoder states of a multi-frame file, kept between the loads of its
// frames; each format file owns the layout of its own.
struct GifReader;
struct TiffReader;
struct ReaderFree {
  void operator()(GifReader* r) const;
  void operator()(TiffReader* r) const;
};

struct OpenFile {
  std::string path;
  int format = kFormatUnknown;
  FileData file;
  std::unique_ptr<GifReader, ReaderFree> gif;
  std::unique_ptr<TiffReader, ReaderFree> tiff;
};

// Puts a new reader in the slot, opened on the file's data; false, with the
// slot empty and the error text set, when that fails.
template <typename Reader>
bool StartReader(Image& img, std::unique_ptr<Reader, ReaderFree>& slot, const FileData& file,
                 bool (*open)(Image&, Reader&, const uint8_t*, size_t)) {
  slot.reset(new (std::nothrow) Reader);
  if (!slot) {
    SetError(img, "out of memory");
    return false;
  }
  if (open(img, *slot, file.data(), file.size())) return true;
  slot.reset();
  return false;
}

// Bytes a GIF reader holds between frames (its canvas); counted by every
// call on the image that keeps it.
uint64_t HeldBytes(const GifReader& r);

// The file open in img when it is path (as it is now) in the given format,
// else a newly opened one put in its place; nullptr, with the error text,
// when the file cannot be read.
OpenFile* OpenFileFor(Image& img, const char* path, int format);

// Frame `frame` of the open file, from the state its reader was left in
// when it can go on from there, else from a new reader. On failure the
// error text is set and a reader that cannot go on is dropped (the file
// stays open).
bool DecodeGifFrame(Image& img, OpenFile& file, int frame);
bool DecodeTiffFrame(Image& img, OpenFile& file, int frame);

// Decoders. Each starts from an empty image, fills it or sets the error text.
bool DecodeBmp(Image& img, const uint8_t* data, size_t size);
bool DecodeTga(Image& img, const uint8_t* data, size_t size);
bool DecodePcx(Image& img, const uint8_t* data, size_t size);
bool DecodeGif(Image& img, const uint8_t* data, size_t size, int frame);
bool DecodeTiff(Image& img, const uint8_t* data, size_t size, int frame);
// With infoOnly only the size, depth and resolution are read (no pixels).
bool DecodePng(Image& img, const uint8_t* data, size_t size, bool infoOnly = false);
bool DecodeJpeg(Image& img, const uint8_t* data, size_t size, bool infoOnly = false);

bool WriteWholeFile(Image& img, const char* path, const std::vector<uint8_t>& bytes);

// EncodePng with at most `threads` threads (8 at the most) compressing the
// rows of a large image; 0 or 1: all on the calling thread.
bool EncodePngOnThreads(Image& img, int level, bool interlace, unsigned threads, std::vector<uint8_t>& out);

// ---- PNG image data in bands (png_bands.cpp) ----

// How the rows of an image become the rows of its PNG file, before
// filtering: as stored, blue-green-red turned to red-green-blue, or colour
// and alpha joined as RGBA.
struct PngRowForm {
  enum Source { kAsStored, kRgb, kRgba };
  Source source = kAsStored;
  size_t bytes = 0;         // of one PNG row
  unsigned pixelBytes = 1;  // of one pixel, at least 1: the step of the Sub, Average and Paeth filters
  bool adaptive = false;    // a filter chosen per row, as libpng does for 8-bit grey and colour; else none
};

// Row y of the picture (0 = top) in PNG form: the stored row itself, or
// scratch (form.bytes) filled with it.
const uint8_t* PngRow(const Image& img, const PngRowForm& form, uint32_t y, uint8_t* scratch);

// Appends one chunk: length, type, data and the CRC of type and data.
// False when it does not fit in memory or a chunk.
bool AppendPngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size);

// True when the image is large enough for its data to be compressed in
// bands on `threads` threads at this zlib level.
bool PngWantsBands(const Image& img, const PngRowForm& form, int level, unsigned threads);

// Filters and deflates the rows in bands on up to `threads` worker threads
// and appends them to out as IDAT chunks. False when the buffers do not fit
// the budget (its error text set), no thread starts or zlib fails; out then
// holds a part, and the caller encodes on its own thread instead.
bool AppendPngBands(Image& img, const PngRowForm& form, int level, unsigned threads, std::vector<uint8_t>& out);

}  // namespace imaging::detail
