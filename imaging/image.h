// Zembra's imaging layer: decoded raster images and the operations the
// conversion job and the metafile converter run on them.
//
// An image keeps the depth it was stored at (1, 4, 8 or 24 bits per pixel)
// so that a bilevel scan stays packed; 16- and 32-bit sources become 24 bits
// and an alpha channel, when the source has a real one, is kept apart as an
// 8-bit plane. Rows are stored bottom-up (row 0 is the bottom row of the
// picture), each padded to a multiple of 4 bytes; 24-bit pixels are stored
// blue, green, red; 1- and 4-bit rows hold the leftmost pixel in the most
// significant bits. This is the layout of a Windows DIB, which keeps imports
// from metafile bitmaps and the raw 1-bit temporary file copies of rows.
//
// Every function reports failure by its result and leaves a short text in
// the image's lastError; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

namespace detail {
struct OpenFile;
}

// The file whose frames an image is reading, kept between loads of its
// frames (see Load). The image owns it; a copy of an image starts without.
class OpenFileSlot {
 public:
  OpenFileSlot() = default;
  ~OpenFileSlot() { reset(); }
  OpenFileSlot(const OpenFileSlot&) noexcept {}
  OpenFileSlot& operator=(const OpenFileSlot& other) noexcept {
    if (this != &other) reset();
    return *this;
  }
  OpenFileSlot(OpenFileSlot&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  OpenFileSlot& operator=(OpenFileSlot&& other) noexcept;
  detail::OpenFile* get() const { return file_; }
  void reset(detail::OpenFile* file = nullptr) noexcept;

 private:
  detail::OpenFile* file_ = nullptr;
};

// Format codes; the numbers are the ones the job's settings and tables use.
enum : int {
  kFormatUnknown = 0,
  kFormatBmp = 1,
  kFormatGif = 2,
  kFormatJpeg = 3,
  kFormatPng = 4,
  kFormatTiff = 6,
  kFormatTga = 7,
  kFormatPcx = 8,
};

// JPEG encoder option bits (Image::jpegOptions).
constexpr unsigned kJpegOptimize = 0x08;     // optimised entropy coding
constexpr unsigned kJpegProgressive = 0x10;  // progressive scans

// PNG encoder option (Image::pngOptions): highest zlib compression, not
// interlaced. Any other value writes at zlib's default level.
constexpr unsigned kPngBestCompression = 6;

constexpr int kDefaultDpi = 96;  // reported when a file states no resolution
constexpr size_t kErrorTextSize = 256;
constexpr uint32_t kMaxDimension = 1u << 20;  // no real picture has a longer side

// One palette entry, in the byte order of a Windows RGBQUAD.
struct PaletteEntry {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
};

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  int bpp = 0;                  // 1, 4, 8 or 24; 0 while the image is empty
  uint32_t stride = 0;          // bytes per row, a multiple of 4
  std::vector<uint8_t> pixels;  // height * stride bytes, bottom row first
  PaletteEntry palette[256];    // used when bpp <= 8
  int paletteSize = 0;          // entries the source defined (unused ones are black)
  std::vector<uint8_t> alpha;   // empty, or width * height bytes, bottom row first; 255 = opaque
  int xDpi = kDefaultDpi;       // resolution in dots per inch, always >= 1
  int yDpi = kDefaultDpi;
  int format = kFormatUnknown;  // format of the last successful load
  int frameCount = 0;           // frames of the source: TIFF pages, GIF images (1 for the others)
  int frame = 0;                // frame that the last load decoded
  int jpegQuality = 90;         // encoder settings used by Save()
  unsigned jpegOptions = 0;
  unsigned pngOptions = 0;
  char lastError[kErrorTextSize] = {};  // text of the last failure, empty when none
  OpenFileSlot openFile;        // the multi-frame file being read, if any
};

// ---- life cycle and access --------------------------------------------------

// True when the image holds pixels.
bool IsValid(const Image& img);

// Releases pixels, palette and alpha; keeps the encoder settings and the
// file whose frames are being read (CloseFile releases that).
void Destroy(Image& img);

// Releases the file an image keeps open between the loads of its frames.
// Destroying the image, or loading another file into it, does the same.
void CloseFile(Image& img);

// Makes a blank image (all pixel bytes 0, no alpha). 1-, 4- and 8-bit images
// get a grey ramp palette. Fails on a zero or oversized size or a depth other
// than 1, 4, 8, 24.
bool Create(Image& img, uint32_t width, uint32_t height, int bpp);

// Bytes per row for a width at a depth (padded to 4 bytes); 0 on overflow.
uint32_t StrideFor(uint32_t width, int bpp);

// Row y of the pixel array, y = 0 being the bottom row; nullptr when y is
// not below the height.
uint8_t* Row(Image& img, uint32_t y);
const uint8_t* Row(const Image& img, uint32_t y);
// Row y of the alpha plane, nullptr when the image has none.
uint8_t* AlphaRow(Image& img, uint32_t y);
const uint8_t* AlphaRow(const Image& img, uint32_t y);
bool HasAlpha(const Image& img);

// The palette entries, nullptr for a 24-bit image.
const PaletteEntry* Palette(const Image& img);
// Sets one palette entry; an index beyond the depth's palette is ignored.
void SetPaletteColor(Image& img, int index, PaletteEntry entry);

// True for a palette image whose every entry i is the grey (i, i, i).
bool IsGrayScale(const Image& img);

// Pixel value at (x, y), y = 0 bottom: the palette index for 1/4/8 bits,
// 0xRRGGBB for 24 bits. Out of range gives 0.
uint32_t GetPixelIndex(const Image& img, uint32_t x, uint32_t y);
void SetPixelIndex(Image& img, uint32_t x, uint32_t y, uint32_t value);
// Colour shown at (x, y), y = 0 bottom; reserved holds the alpha (255 without a plane).
PaletteEntry GetPixelColor(const Image& img, uint32_t x, uint32_t y);

void SetDpi(Image& img, int xDpi, int yDpi);  // values below 1 become the default
const char* LastError(const Image& img);

// Upper limit of the bytes one imaging call may hold at once: every buffer
// of the image it works on together (decoded pixels and alpha, decoder
// canvases, strip, tile and row buffers, conversion and rotation copies);
// 2^31 by default. Fuzz targets lower it.
void SetPixelBudget(uint64_t bytes);
uint64_t PixelBudget();

// ---- loading ----------------------------------------------------------------

// Format recognised from the first bytes of a file, kFormatUnknown if none.
int DetectFormat(const uint8_t* data, size_t size);
int DetectFileFormat(const char* path);

// Decodes frame `frame` (counted from 0; TIFF and GIF only, 0 for the others)
// of the file as `format`. When that fails and the first bytes say the file
// is of another known format, that format is tried once; when both fail the
// first failure's text stays in lastError. On success frameCount holds the
// number of frames in the file.
//
// A TIFF or GIF file stays open in the image after a load, with its decoder
// where the frame left it (the TIFF directory, the GIF canvas), so that
// loading its frames in order decodes each frame once. The next load uses
// it when it asks for the same file (same path, device, inode, size and
// modification time) at that frame or a later one; otherwise the file is
// opened again from the start.
bool Load(Image& img, const char* path, int format, int frame = 0);
bool LoadMemory(Image& img, const uint8_t* data, size_t size, int format, int frame = 0);
// Reads only what a JPEG or PNG header tells: width, height, the depth a
// load would give and the resolution; no pixels (IsValid stays false).
// Other formats are loaded whole.
bool LoadInfo(Image& img, const char* path, int format);

// One format only, no retry.
bool DecodeMemory(Image& img, const uint8_t* data, size_t size, int format, int frame = 0);

// Where a TIFF page's data can go into a PDF unchanged: one CCITT G4 strip.
struct CcittG4Strip {
  uint64_t offset = 0;    // of the strip in the file
  uint64_t length = 0;
  uint64_t fileSize = 0;  // of the whole file, to notice a change later
  uint32_t width = 0;
  uint32_t height = 0;
  bool minIsBlack = false;  // 0 bits are black (else 0 bits are white)
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
  int frameCount = 0;     // pages of the file
};

// True when frame `frame` of the TIFF file is a single CCITT G4 strip of
// MSB-first bits, top row first, that a PDF can decode as it stands. The
// form with an image uses (and leaves) the file open in it, as Load does,
// so that asking page by page walks the file once.
bool TiffCcittG4Strip(const char* path, int frame, CcittG4Strip* out);
bool TiffCcittG4Strip(Image& img, const char* path, int frame, CcittG4Strip* out);

// ---- operations ---------------------------------------------------------------

// Turns the image clockwise by 90, 180 or 270 degrees (negative angles and
// multiples of 360 are folded in); resolutions swap at 90 and 270.
bool Rotate(Image& img, double degrees);
bool Flip(Image& img);       // upside down
bool Mirror(Image& img);     // left to right
// Converts to grey: 8- and 24-bit images become 8-bit with the identity grey
// palette; 1- and 4-bit images keep their depth and get grey palette entries.
bool GrayScale(Image& img);
bool Negative(Image& img);   // inverts the colours (palette entries for palette images)
bool IncreaseBpp(Image& img, int bpp);  // to 4, 8 or 24; nothing to do at or above
// To 8 bits with a palette (exact when the image has at most 256 colours),
// 4 bits (exact up to 16 colours, else the 16 VGA colours) or 1 bit
// (luminance threshold, 0 black, 1 white).
bool DecreaseBpp(Image& img, int bpp);
// Bicubic resampling to a new size, edges repeated. Colour images come out at
// 24 bits, images whose palette is all grey at 8 bits grey.
bool Resample(Image& img, uint32_t width, uint32_t height);

// ---- encoders -------------------------------------------------------------------

// quality 1..100 (values outside are clamped), options kJpeg* bits. Alpha is
// dropped; grey palette images are written as grey JPEGs.
bool EncodeJpeg(Image& img, int quality, unsigned options, std::vector<uint8_t>& out);
// level 0..9, or -1 for zlib's default.
bool EncodePng(Image& img, int level, bool interlace, std::vector<uint8_t>& out);
bool SaveJpeg(Image& img, const char* path, int quality, unsigned options);
bool SavePng(Image& img, const char* path, int level, bool interlace);

// Saves as kFormatJpeg or kFormatPng with the image's encoder settings.
bool Save(Image& img, const char* path, int format);
void SetJpegQuality(Image& img, int quality);
void SetCodecOption(Image& img, unsigned options, int format);
unsigned GetCodecOption(const Image& img, int format);

// ---- imports ----------------------------------------------------------------------

// Copies a 24-bit (B,G,R) or 32-bit (B,G,R,X) pixel buffer; with keepAlpha the
// fourth byte of 32-bit pixels becomes the alpha plane.
bool FromPixels(Image& img, uint32_t width, uint32_t height, const uint8_t* pixels,
                size_t srcStride, int srcBpp, bool topDown, bool keepAlpha);

// Imports a device-independent bitmap: `info` holds a BITMAPINFOHEADER (or
// a later or OS/2 header) with its masks and colour table, `bits` the pixel
// array (BI_RGB, BI_RLE4, BI_RLE8, BI_BITFIELDS).
bool FromDib(Image& img, const uint8_t* info, size_t infoSize, const uint8_t* bits,
             size_t bitsSize);

}  // namespace imaging
