/*
 * Embeds PNG images by checking the file when the image is loaded and reading it again when the
 * document is written. InspectOpenFile reads the header through libpng, plans a PngLayout and
 * tests the image data; CheckOpenFile takes a matching verdict made ahead instead, if there is
 * one. LoadDelayedPngImage then builds the image dictionary and attaches a PngIdatSource, which
 * copies the IDAT data, or a PngDecodeSource, which delivers decoded rows; a soft mask gets a
 * second PngDecodeSource. The sources keep the path, size and header facts rather than an open
 * file, so they must be opened before they are read, and they fail if the file no longer matches.
 */
#include "pdfext/delayed_png.h"

#include "imaging/crc32.h"
#include "pdfext/delayed_stream.h"
#include "pdfext/pdfext_error.h"
#include "platform/files.h"
#include "pdfext/png_checks_ahead.h"

#include <hpdf_doc.h>
#include <hpdf_error.h>
#include <hpdf_objects.h>

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// libHaru keeps stream sizes in 32 bits.
constexpr std::uint64_t kMaxStreamBytes = 0xFFFFFFFFu;
// An interlaced image is decoded whole at save time; this bounds that buffer.
constexpr std::uint64_t kMaxInterlacedBytes = std::uint64_t{1} << 30;
// Offset of the first chunk after the IHDR chunk (signature 8, IHDR 8 + 13 + 4).
constexpr long kAfterIhdr = 33;

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG stores its integers with the high byte first: the bytes 00 00 01 02 give 258. Each byte is
// widened before the shift, so a first byte of 0x80 or more does not run into a sign bit.
std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ---- libpng in C-style frames ----
//
// PngReader is plain data. Each Png* step below sets the jump target itself
// and holds no object with a destructor, so libpng's error function may jump
// back into it; the step then returns -1 with the message kept in the reader.

enum PngTransform {
  kTransformNone,      // samples as stored (packed, up to 16 bits)
  kTransformScale16,   // 16-bit samples scaled to 8
  kTransformAlpha8,    // 8-bit samples with an alpha channel (tRNS expanded)
  kTransformIndex8,    // one byte per palette index
};

// Everything needed after the libpng state is gone is copied in here by PngBegin, so palette,
// transAlpha and message remain readable after PngDestroy.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[200] = {};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // Bit depth and colour type are those of the IHDR chunk, before any transform; channels and
  // rowBytes describe the row after it. A 16-bit RGB file read with kTransformScale16 keeps
  // bitDepth 16 here but has rowBytes of width * 3.
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  int numPalette = 0;
  png_color palette[256] = {};
  bool hasTrns = false;
  // May be smaller than numPalette: palette entries from numTrans on have no stored alpha and
  // count as opaque.
  int numTrans = 0;
  png_byte transAlpha[256] = {};
  png_color_16 transColor = {};
  png_uint_32 ppmX = 0;
  png_uint_32 ppmY = 0;
  int physUnit = 0;
  // 1 for a plain image, 7 for an interlaced one; every row must be read once per pass.
  int passes = 1;
  int channels = 0;
  std::size_t rowBytes = 0;
};

// libpng requires that its error function does not return, so this one keeps the text, cut to the
// size of message, and jumps to the setjmp of the step now running.
void PngErrorFn(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  if (r != nullptr) std::snprintf(r->message, sizeof r->message, "%s", msg != nullptr ? msg : "libpng error");
  png_longjmp(png, 1);
}

// Warnings are dropped on purpose: without a function of its own, libpng would print them to
// stderr.
void PngWarningFn(png_structp, png_const_charp) {}

// libpng keeps r as its error pointer, so the reader must stay at the same address until
// PngDestroy. On false, png may exist without info; the caller still has to run PngDestroy, which
// copes with either being null.
bool PngCreate(PngReader* r) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, PngErrorFn, PngWarningFn);
  if (r->png == nullptr) return false;
  r->info = png_create_info_struct(r->png);
  return r->info != nullptr;
}

// Clearing both pointers makes a second call do nothing, which InspectOpenFile relies on when it
// frees the state early and StartedReader's destructor runs later.
void PngDestroy(PngReader* r) {
  if (r->png != nullptr) png_destroy_read_struct(&r->png, r->info != nullptr ? &r->info : nullptr, nullptr);
  r->png = nullptr;
  r->info = nullptr;
}

// Reads the header chunks and sets up the transform; rowBytes is then the
// size of one row as png_read_row delivers it.
int PngBegin(PngReader* r, FILE* file, int transform) {
  // Errors in any of the calls below land here. The caller sees -1 and finds the reason in
  // r->message; the libpng state stays allocated until PngDestroy.
  if (setjmp(png_jmpbuf(r->png)) != 0) return -1;
  png_init_io(r->png, file);
  png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  // No chunk is read whole before libpng checks its length (a check that
  // only warns): the chunks it would read so, unused here, are skipped.
  static const png_byte kUnreadChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
  // The list holds 5 bytes for each name, four letters and a zero, so the count of 8 stands for 40
  // bytes; the last zero is the string literal's own. A name added to the list needs the count
  // raised too.
  png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, kUnreadChunks, 8);
  // Caps one chunk's memory at 8 * 2^20 = 8388608 bytes, so a small file cannot ask for a huge
  // buffer through a chunk.
  png_set_chunk_malloc_max(r->png, png_alloc_size_t{8} << 20);
  png_set_chunk_cache_max(r->png, 128);
  // With width and height at most 2^20 = 1048576, the 64-bit size products computed later from
  // them cannot overflow.
  png_set_user_limits(r->png, 1u << 20, 1u << 20);
  png_read_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &r->width, &r->height, &r->bitDepth, &r->colorType, &r->interlace, nullptr,
               nullptr);
  png_colorp palette = nullptr;
  int numPalette = 0;
  // The palette belongs to libpng and goes away with its state, hence the copy. The count is
  // capped at 256 because that is the size of the array here and of the lookup tables filled from
  // it.
  if (png_get_PLTE(r->png, r->info, &palette, &numPalette) != 0 && palette != nullptr) {
    if (numPalette > 256) numPalette = 256;
    r->numPalette = numPalette;
    std::memcpy(r->palette, palette, sizeof(png_color) * static_cast<std::size_t>(numPalette));
  }
  png_bytep transAlpha = nullptr;
  int numTrans = 0;
  png_color_16p transColor = nullptr;
  if (png_get_tRNS(r->png, r->info, &transAlpha, &numTrans, &transColor) != 0) {
    r->hasTrns = true;
    // For a palette image tRNS gives a list of alphas, for grey and RGB one key colour; both forms
    // are stored and PlanLayout picks by colour type.
    if (transAlpha != nullptr && numTrans > 0) {
      if (numTrans > 256) numTrans = 256;
      r->numTrans = numTrans;
      std::memcpy(r->transAlpha, transAlpha, static_cast<std::size_t>(numTrans));
    }
    if (transColor != nullptr) r->transColor = *transColor;
  }
  png_uint_32 resX = 0;
  png_uint_32 resY = 0;
  int unit = 0;
  if (png_get_pHYs(r->png, r->info, &resX, &resY, &unit) != 0) {
    r->ppmX = resX;
    r->ppmY = resY;
    r->physUnit = unit;
  }
  switch (transform) {
    case kTransformScale16:
      if (r->bitDepth == 16) png_set_scale_16(r->png);
      break;
    case kTransformAlpha8:
      // Only grey and RGB are expanded here. A palette image gets its alpha through
      // kTransformIndex8 and a table instead, so its rows stay one index per pixel.
      if (r->hasTrns && (r->colorType == PNG_COLOR_TYPE_GRAY || r->colorType == PNG_COLOR_TYPE_RGB)) {
        png_set_tRNS_to_alpha(r->png);
      }
      if (r->bitDepth == 16) png_set_scale_16(r->png);
      break;
    case kTransformIndex8:
      // Packed indexes of 1, 2 or 4 bits are spread to one byte each, so that ConvertRow can use
      // every byte directly as a table index.
      if (r->bitDepth < 8) png_set_packing(r->png);
      break;
    default:
      break;
  }
  // The order matters: all transforms and the interlace handling must be set before
  // png_read_update_info, and channels and rowBytes are right only after it.
  r->passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  r->channels = png_get_channels(r->png, r->info);
  r->rowBytes = png_get_rowbytes(r->png, r->info);
  return 0;
}

// In an interlaced image a pass fills in only its own pixels of the row, so a caller that wants
// the picture must hand in the same buffer for the same row in every pass.
int PngReadRow(PngReader* r, png_bytep row) {
  if (setjmp(png_jmpbuf(r->png)) != 0) return -1;
  png_read_row(r->png, row, nullptr);
  return 0;
}

// Reads what follows the image data up to IEND, so that a file cut off or damaged after its last
// row is noticed too. All rows of all passes must have been read before.
int PngReadEnd(PngReader* r) {
  if (setjmp(png_jmpbuf(r->png)) != 0) return -1;
  png_read_end(r->png, nullptr);
  return 0;
}

// Owns a PngReader and its libpng state.
struct PngReaderGuard {
  PngReader* reader;
  explicit PngReaderGuard(PngReader* r) : reader(r) {}
  // Frees the libpng state but not the PngReader itself, so the palette and alphas copied into it
  // outlive the guard.
  ~PngReaderGuard() { PngDestroy(reader); }
  PngReaderGuard(const PngReaderGuard&) = delete;
  PngReaderGuard& operator=(const PngReaderGuard&) = delete;
};

// ---- layout ----

// Works out how the PNG is embedded, from its header.
void PlanLayout(const PngReader& r, PngLayout* out) {
  PngLayout l;
  l.width = r.width;
  l.height = r.height;
  l.bitDepth = r.bitDepth;
  l.colorType = r.colorType;
  l.interlaced = r.interlace != PNG_INTERLACE_NONE;
  l.paletteSize = r.numPalette;
  l.hasTrns = r.hasTrns;
  l.ppmX = r.ppmX;
  l.ppmY = r.ppmY;
  l.physUnit = r.physUnit;

  const bool alphaChannel = (r.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  const bool deep = r.bitDepth == 16;
  // A palette image counts as one colour because its samples are indexes, although the palette
  // entries are RGB.
  l.outColors = (r.colorType & PNG_COLOR_MASK_COLOR) != 0 && r.colorType != PNG_COLOR_TYPE_PALETTE ? 3 : 1;
  l.outBits = deep || alphaChannel ? 8 : r.bitDepth;
  // Only data whose rows a PDF can use as they stand is copied. Interlaced data is ordered by
  // pass, 16-bit samples are written as 8, and an alpha channel is mixed into the colour samples
  // while a PDF wants it in a separate mask.
  l.passThrough = !l.interlaced && !deep && !alphaChannel;

  if (alphaChannel) {
    l.mask = PngMaskKind::kSoftMask;
  } else if (r.hasTrns && r.colorType == PNG_COLOR_TYPE_PALETTE) {
    // A single run of fully transparent entries among opaque ones is exact as
    // a colour key; anything else needs the soft mask.
    int first = -1;
    int last = -1;
    bool binary = true;
    bool contiguous = true;
    // Finds the run of zero alphas. Alphas 255 0 0 255 give first 1 and last 2, so the key range
    // is 1 to 2. Alphas 0 255 0 break the run at index 2, because last is still 0, and a single
    // alpha of 128 clears binary; both cases lead to the soft mask.
    for (int i = 0; i < r.numTrans; ++i) {
      png_byte a = r.transAlpha[i];
      if (a == 0) {
        if (first < 0) {
          first = i;
        } else if (last != i - 1) {
          contiguous = false;
        }
        last = i;
      } else if (a != 255) {
        binary = false;
      }
    }
    if (!binary || !contiguous) {
      l.mask = PngMaskKind::kSoftMask;
    } else if (first >= 0) {
      // If no entry is transparent, first is still -1 and no mask is set, although the file has a
      // tRNS chunk.
      l.mask = PngMaskKind::kColorKey;
      l.keyCount = 2;
      l.keyRanges[0] = static_cast<std::uint32_t>(first);
      l.keyRanges[1] = static_cast<std::uint32_t>(last);
    }
  } else if (r.hasTrns && deep) {
    // The key colour cannot be matched exactly once the samples are scaled.
    l.mask = PngMaskKind::kSoftMask;
  } else if (r.hasTrns) {
    // A key above the largest sample matches no pixel, so it is ignored. At 4 bits the limit is
    // 15: a grey key of 7 becomes the range 7 to 7, a key of 20 makes no mask.
    const std::uint32_t maxSample = (1u << r.bitDepth) - 1;
    if (r.colorType == PNG_COLOR_TYPE_GRAY) {
      if (r.transColor.gray <= maxSample) {
        l.mask = PngMaskKind::kColorKey;
        l.keyCount = 2;
        l.keyRanges[0] = l.keyRanges[1] = r.transColor.gray;
      }
    } else if (r.transColor.red <= maxSample && r.transColor.green <= maxSample &&
               r.transColor.blue <= maxSample) {
      l.mask = PngMaskKind::kColorKey;
      l.keyCount = 6;
      l.keyRanges[0] = l.keyRanges[1] = r.transColor.red;
      l.keyRanges[2] = l.keyRanges[3] = r.transColor.green;
      l.keyRanges[4] = l.keyRanges[5] = r.transColor.blue;
    }
  }
  *out = l;
}

// Transform that delivers the rows of the colour stream when it is decoded.
int ColorTransform(const PngLayout& l) {
  // LoadDelayedPngImage drops the last channel of the row whenever this returns kTransformAlpha8,
  // so it may be returned only where the row does get an alpha channel. A 16-bit image without one
  // has a soft mask only because of tRNS, which PngBegin expands to alpha.
  if ((l.colorType & PNG_COLOR_MASK_ALPHA) != 0 || (l.bitDepth == 16 && l.mask == PngMaskKind::kSoftMask)) {
    return kTransformAlpha8;
  }
  return l.bitDepth == 16 ? kTransformScale16 : kTransformNone;
}

// Either way the result leads to one alpha byte per pixel: looked up by palette index, or taken
// from the row's last channel.
int MaskTransform(const PngLayout& l) {
  return l.colorType == PNG_COLOR_TYPE_PALETTE ? kTransformIndex8 : kTransformAlpha8;
}

// Rounds up to whole bytes, since each row starts on a byte boundary: 10 grey pixels of 1 bit take
// (10 + 7) / 8 = 2 bytes, 5 RGB pixels of 8 bits take 15.
std::uint64_t ColorRowBytes(const PngLayout& l) {
  return (std::uint64_t{l.width} * static_cast<std::uint64_t>(l.outColors * l.outBits) + 7) / 8;
}

// Walks the chunks after the signature: adds up the IDAT data and checks that
// IHDR comes first and IEND ends the file's chunks. 0 or -1.
int SumIdat(FILE* file, std::uint64_t* total, unsigned char ihdr[13]) {
  // Starts after the 8 signature bytes, which the caller has checked. Only IHDR's contents are
  // read; for other chunks the length and type are enough.
  if (std::fseek(file, 8, SEEK_SET) != 0) return -1;
  std::uint64_t sum = 0;
  bool first = true;
  for (;;) {
    unsigned char head[8];
    if (std::fread(head, 1, 8, file) != 8) return -1;
    std::uint32_t length = Be32(head);
    // PNG limits a chunk length to 2^31 - 1; larger values are refused before they are used as a
    // seek distance.
    if (length > 0x7FFFFFFFu) return -1;
    if (first) {
      if (std::memcmp(head + 4, "IHDR", 4) != 0 || length != 13) return -1;
      if (std::fread(ihdr, 1, 13, file) != 13 || std::fseek(file, 4, SEEK_CUR) != 0) return -1;
      first = false;
      continue;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) sum += length;
    // Skips the data and the 4 CRC bytes. A seek beyond the end of the file may succeed, but then
    // the next header read fails, so a truncated chunk still gives -1.
    if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) return -1;
  }
  *total = sum;
  return 0;
}

// The check of a PNG whose data goes into the PDF as it stands, without
// decoding it: from the first IDAT chunk on only IDAT chunks and then IEND,
// every CRC right, and a zlib stream (checksum included) that inflates to
// exactly the image's filtered rows, each starting with one of the five
// filter types. Such data decodes row by row without a fault, so libpng's
// verdict is known; 0 then, and -1 for anything else, which is then decoded
// for libpng's own verdict and text.
int CheckIdatWithoutDecoding(FILE* file, const PngLayout& l, int channels) {
  // Each filtered row is one filter byte and the packed samples. For 10 RGB pixels of 8 bits and
  // 20 rows, rowBytes is 30, stride 31 and expected 620.
  const std::uint64_t rowBytes = (std::uint64_t{l.width} * static_cast<std::uint64_t>(channels * l.bitDepth) + 7) / 8;
  const std::uint64_t stride = rowBytes + 1;
  const std::uint64_t expected = stride * l.height;
  if (std::fseek(file, 8, SEEK_SET) != 0) return -1;
  unsigned char head[8];
  // Past the chunks that libpng has read already, to the first IDAT.
  for (;;) {
    if (std::fread(head, 1, 8, file) != 8) return -1;
    const std::uint32_t length = Be32(head);
    if (length > 0x7FFFFFFFu) return -1;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) break;
    if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) return -1;
  }
  z_stream zs{};
  if (inflateInit2(&zs, 0) != Z_OK) return -1;  // the window the stream's header names
  // Ends the zlib state on every return below. It is declared only after inflateInit2 succeeded,
  // so there is always a state to end.
  struct InflateEnd {
    z_stream* zs;
    ~InflateEnd() { inflateEnd(zs); }
  } end{&zs};
  constexpr std::size_t kChunk = 1u << 16;
  std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[kChunk]);
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kChunk]);
  if (!in || !out) return -1;
  std::uint64_t inflated = 0;
  bool streamEnded = false;
  for (;;) {
    // head holds the header of an IDAT chunk.
    std::uint32_t left = Be32(head);
    // A chunk's CRC covers its type and data but not its length, so it starts with the four type
    // bytes and is carried on over the data.
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    while (left > 0) {
      const std::size_t n = left < kChunk ? left : kChunk;
      if (std::fread(in.get(), 1, n, file) != n) return -1;
      crc = imaging::Crc32(static_cast<std::uint32_t>(crc), in.get(), n);
      left -= static_cast<std::uint32_t>(n);
      // An empty IDAT chunk after the end of the stream is still accepted, because this loop does
      // not run for it.
      if (streamEnded) return -1;  // data after the end of the zlib stream
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
      // A single input block can inflate to many output blocks, so the output buffer is reused
      // until the input is used up or the stream ends.
      while (zs.avail_in > 0 && !streamEnded) {
        zs.next_out = out.get();
        zs.avail_out = static_cast<uInt>(kChunk);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END) return -1;
        // The loop below starts at the first row start inside this block. With stride 31 and 65536
        // bytes already inflated, 65536 % 31 is 2, so the next filter byte is at 29, which is byte
        // 65565 = 31 * 2115 of the whole.
        const std::uint64_t produced = kChunk - zs.avail_out;
        // Filter bytes stand at every multiple of the stride.
        for (std::uint64_t at = (stride - inflated % stride) % stride; at < produced; at += stride) {
          if (out[at] > 4) return -1;
        }
        inflated += produced;
        // Stops as soon as there is more than the image needs, so a small file that inflates
        // without end costs little.
        if (inflated > expected) return -1;
        streamEnded = ret == Z_STREAM_END;
      }
      // Input left over here means that the zlib stream ended in the middle of the block.
      if (zs.avail_in > 0) return -1;
    }
    unsigned char crcBytes[4];
    if (std::fread(crcBytes, 1, 4, file) != 4 || Be32(crcBytes) != static_cast<std::uint32_t>(crc)) return -1;
    if (std::fread(head, 1, 8, file) != 8) return -1;
    if (std::memcmp(head + 4, "IDAT", 4) != 0) break;
    if (Be32(head) > 0x7FFFFFFFu) return -1;
  }
  // Only IEND may follow: anything else after the image data is left to libpng.
  static const unsigned char kIendCrc[4] = {0xAE, 0x42, 0x60, 0x82};
  unsigned char crcBytes[4];
  // IEND carries no data, so its CRC is the same in every file and can be compared with a
  // constant.
  if (std::memcmp(head + 4, "IEND", 4) != 0 || Be32(head) != 0 || std::fread(crcBytes, 1, 4, file) != 4 ||
      std::memcmp(crcBytes, kIendCrc, 4) != 0)
    return -1;
  // Too few rows or a stream without its end give -1 as well; the price of that is only a full
  // decode, which then decides.
  return streamEnded && inflated == expected ? 0 : -1;
}

// A reader at the image data, the header chunks read from the file's start.
struct StartedReader {
  std::unique_ptr<PngReader> reader;
  StartedReader() = default;
  StartedReader(const StartedReader&) = delete;
  StartedReader& operator=(const StartedReader&) = delete;
  // The destructor's body runs before the members are destroyed, so libpng is shut down while the
  // reader it points to still exists.
  ~StartedReader() {
    if (reader) PngDestroy(reader.get());
  }
};

// Rewinds first, so it can be called wherever an earlier check left the file. On failure out still
// owns the reader, and its destructor frees whatever was created.
HPDF_STATUS StartReader(FILE* file, const char* name, StartedReader* out, PdfExtError* err) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return SetPdfExtError(err, HPDF_FILE_IO_ERROR, "cannot read %s", name);
  out->reader.reset(new (std::nothrow) PngReader);
  if (!out->reader || !PngCreate(out->reader.get()))
    return SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
  if (PngBegin(out->reader.get(), file, kTransformNone) != 0) {
    return SetPdfExtError(err, HPDF_LIBPNG_ERROR, "invalid PNG file %s: %s", name, out->reader->message);
  }
  return HPDF_OK;
}

// Decodes every row with libpng from the start of the file, so that a
// damaged file fails here and not while the document is written.
HPDF_STATUS DecodeEveryRow(FILE* file, const char* name, PdfExtError* err) {
  StartedReader started;
  HPDF_STATUS ret = StartReader(file, name, &started, err);
  if (ret != HPDF_OK) return ret;
  PngReader* reader = started.reader.get();
  std::vector<png_byte> row;
  try {
    // One row is enough even for an interlaced image: the pixels are thrown away and only libpng's
    // errors count.
    row.resize(reader->rowBytes);
  } catch (...) {
    return SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
  }
  for (int pass = 0; pass < reader->passes; ++pass) {
    for (png_uint_32 y = 0; y < reader->height; ++y) {
      if (PngReadRow(reader, row.data()) != 0) {
        return SetPdfExtError(err, HPDF_LIBPNG_ERROR, "invalid PNG file %s: %s", name, reader->message);
      }
    }
  }
  if (PngReadEnd(reader) != 0) {
    return SetPdfExtError(err, HPDF_LIBPNG_ERROR, "invalid PNG file %s: %s", name, reader->message);
  }
  return HPDF_OK;
}

// The signature is read from the current position, so the file must be at its start. layout and
// ihdr may be null and are written only on success.
HPDF_STATUS InspectOpenFile(FILE* file, const char* name, PngLayout* layout, unsigned char ihdr[13],
                            PdfExtError* err) {
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, file) != 8 || std::memcmp(sig, kPngSignature, 8) != 0) {
    return SetPdfExtError(err, HPDF_INVALID_PNG_IMAGE, "not a PNG file: %s", name);
  }
  StartedReader started;
  HPDF_STATUS ret = StartReader(file, name, &started, err);
  if (ret != HPDF_OK) return ret;
  PngReader* reader = started.reader.get();
  PngLayout l;
  PlanLayout(*reader, &l);
  if (l.width == 0 || l.height == 0) return SetPdfExtError(err, HPDF_INVALID_PNG_IMAGE, "PNG has no pixels: %s", name);
  const std::uint64_t colorBytes = ColorRowBytes(l) * l.height;
  const std::uint64_t maskBytes = std::uint64_t{l.width} * l.height;
  // An 8-bit RGB image of 40000 by 40000 needs 4800000000 bytes, more than 4294967295, and is
  // refused. The mask counts one byte per pixel. DecodeSize depends on this limit for its 32-bit
  // result.
  if (colorBytes > kMaxStreamBytes || (l.mask == PngMaskKind::kSoftMask && maskBytes > kMaxStreamBytes)) {
    return SetPdfExtError(err, HPDF_INVALID_PNG_IMAGE, "PNG image too large: %s", name);
  }
  if (l.interlaced) {
    // Decoded whole at save time, with up to 4 samples of 8 bits.
    std::uint64_t whole = std::uint64_t{l.width} * 4 * l.height;
    // 16384 by 16384 pixels make exactly 2^30 bytes and pass; one more column does not.
    if (whole > kMaxInterlacedBytes) {
      return SetPdfExtError(err, HPDF_INVALID_PNG_IMAGE, "interlaced PNG image too large: %s", name);
    }
  }
  // Data copied as it stands is checked without decoding when it is sound;
  // all else is decoded whole.
  const int channels = reader->channels;
  // Frees libpng's memory before the checks that follow, which need the file but not this reader.
  PngDestroy(reader);
  if (!(l.passThrough && CheckIdatWithoutDecoding(file, l, channels) == 0)) {
    ret = DecodeEveryRow(file, name, err);
    if (ret != HPDF_OK) return ret;
  }
  unsigned char header[13];
  if (SumIdat(file, &l.idatBytes, header) != 0) {
    return SetPdfExtError(err, HPDF_INVALID_PNG_IMAGE, "invalid PNG chunk layout: %s", name);
  }
  // Image data beyond 32 bits cannot be one copied stream, so it is decoded and compressed again
  // instead. SumIdat has to run before this decision.
  if (l.passThrough && (l.idatBytes == 0 || l.idatBytes > kMaxStreamBytes)) l.passThrough = false;
  if (ihdr != nullptr) std::memcpy(ihdr, header, 13);
  if (layout != nullptr) *layout = l;
  return HPDF_OK;
}

// ---- save-time source 1: the IDAT data, unchanged ----

struct PngIdatSource {
  std::string path;
  std::uint64_t fileSize = 0;
  // The IHDR contents seen at load time, compared by IdatOpen to notice a replaced file.
  unsigned char ihdr[13] = {};
  std::uint64_t idatTotal = 0;
  FILE* file = nullptr;
  std::unique_ptr<char[]> readBuffer;  // outlives file: its stdio buffer
  // Data bytes of the current IDAT chunk not yet read; 0 means that the file stands at a chunk
  // header.
  std::uint64_t chunkLeft = 0;
  uLong crc = 0;
  std::uint32_t storedCrc = 0;
  // Data bytes handed out since the last rewind; must reach idatTotal exactly by IEND.
  std::uint64_t emitted = 0;
  bool done = false;
};

// Keeps a text with the file's path next to the numeric code, and returns the error status so that
// callers can return it directly.
HPDF_STATUS IdatFail(PngIdatSource* src, HPDF_Error error, HPDF_STATUS code, const char* what) {
  RecordDelayedWriteText("%s: %s", what, src->path.c_str());
  return RecordDelayedError(error, code, 0);
}

// Clearing emitted is essential: a second pass would otherwise exceed idatTotal. crc needs no
// reset, since each IDAT header starts it afresh.
HPDF_STATUS IdatRewind(void* state, HPDF_Error error) {
  auto* src = static_cast<PngIdatSource*>(state);
  if (src->file == nullptr || std::fseek(src->file, kAfterIhdr, SEEK_SET) != 0) {
    return IdatFail(src, error, HPDF_FILE_IO_ERROR, "PNG file cannot be read");
  }
  src->chunkLeft = 0;
  src->emitted = 0;
  src->done = false;
  return HPDF_OK;
}

HPDF_STATUS IdatOpen(void* state, HPDF_Error error) {
  auto* src = static_cast<PngIdatSource*>(state);
  HPDF_STATUS ret = OpenUnchangedFile("PNG", src->path.c_str(), src->fileSize, &src->readBuffer, &src->file, error);
  if (ret != HPDF_OK) return ret;
  unsigned char head[33];
  // The 33 bytes are the signature at 0, the IHDR length at 8, the type at 12 and the 13 header
  // bytes at 16.
  if (std::fread(head, 1, sizeof head, src->file) != sizeof head || std::memcmp(head, kPngSignature, 8) != 0 ||
      Be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 || std::memcmp(head + 16, src->ihdr, 13) != 0) {
    return IdatFail(src, error, HPDF_INVALID_PNG_IMAGE, "PNG file changed since it was loaded");
  }
  return IdatRewind(state, error);
}

// Fills buf with IDAT data across chunk borders, leaving out headers and CRCs. With room for 4096
// bytes and a chunk of 5000, the first call returns 4096 and leaves chunkLeft at 904; the next
// call goes on from there. The last bytes may come together with HPDF_STREAM_EOF, so size counts
// there too.
HPDF_STATUS IdatRead(void* state, HPDF_BYTE* buf, HPDF_UINT* size, HPDF_Error error) {
  auto* src = static_cast<PngIdatSource*>(state);
  const HPDF_UINT capacity = *size;
  HPDF_UINT filled = 0;
  *size = 0;
  if (src->file == nullptr) return RecordDelayedError(error, HPDF_INVALID_STREAM, 0);
  while (filled < capacity && !src->done) {
    if (src->chunkLeft > 0) {
      std::uint64_t n = src->chunkLeft;
      if (n > capacity - filled) n = capacity - filled;
      if (std::fread(buf + filled, 1, static_cast<std::size_t>(n), src->file) != n) {
        return IdatFail(src, error, HPDF_FILE_IO_ERROR, "PNG file shrank while the PDF was written");
      }
      src->crc = imaging::Crc32(static_cast<std::uint32_t>(src->crc), buf + filled, static_cast<std::size_t>(n));
      filled += static_cast<HPDF_UINT>(n);
      src->chunkLeft -= n;
      src->emitted += n;
      if (src->emitted > src->idatTotal) {
        return IdatFail(src, error, HPDF_INVALID_PNG_IMAGE, "PNG file changed since it was loaded");
      }
      // Data is left only when buf is full, so the loop ends here and the CRC waits for a later
      // call.
      if (src->chunkLeft > 0) continue;
    } else {
      unsigned char head[8];
      if (std::fread(head, 1, 8, src->file) != 8) {
        return IdatFail(src, error, HPDF_INVALID_PNG_IMAGE, "PNG file changed since it was loaded");
      }
      std::uint32_t length = Be32(head);
      if (length > 0x7FFFFFFFu) return IdatFail(src, error, HPDF_INVALID_PNG_IMAGE, "invalid PNG chunk");
      if (std::memcmp(head + 4, "IEND", 4) == 0) {
        src->done = true;
        break;
      }
      if (std::memcmp(head + 4, "IDAT", 4) != 0) {
        if (std::fseek(src->file, static_cast<long>(length) + 4, SEEK_CUR) != 0) {
          return IdatFail(src, error, HPDF_FILE_IO_ERROR, "PNG file cannot be read");
        }
        // Chunks of other types are passed over without reading their data.
        continue;
      }
      src->chunkLeft = length;
      src->crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
      // An empty IDAT chunk goes straight on to its CRC.
      if (length > 0) continue;
    }
    // End of an IDAT chunk's data: its CRC follows.
    unsigned char crcBytes[4];
    if (std::fread(crcBytes, 1, 4, src->file) != 4 || Be32(crcBytes) != static_cast<std::uint32_t>(src->crc)) {
      return IdatFail(src, error, HPDF_INVALID_PNG_IMAGE, "PNG data damaged since it was loaded");
    }
  }
  *size = filled;
  if (!src->done) return HPDF_OK;
  // Ending with fewer bytes than were counted at load is an error, even if every chunk's CRC was
  // right.
  if (src->emitted != src->idatTotal) {
    *size = 0;
    return IdatFail(src, error, HPDF_INVALID_PNG_IMAGE, "PNG file changed since it was loaded");
  }
  return HPDF_STREAM_EOF;
}

void IdatClose(void* state) {
  auto* src = static_cast<PngIdatSource*>(state);
  if (src->file != nullptr) {
    // The file is closed before its buffer is released, because stdio may use the buffer until
    // then.
    std::fclose(src->file);
    src->file = nullptr;
    src->readBuffer.reset();
  }
}

void IdatDestroy(void* state) { delete static_cast<PngIdatSource*>(state); }

HPDF_UINT32 IdatSize(void* state) {
  // Fits in 32 bits: InspectOpenFile turns passThrough off for larger totals.
  return static_cast<HPDF_UINT32>(static_cast<PngIdatSource*>(state)->idatTotal);
}

// The functions are matched to the members of DelayedSourceOps by position, so their order has to
// follow that type.
const DelayedSourceOps kIdatOps = {IdatOpen, IdatRead, IdatRewind, IdatClose, IdatDestroy, IdatSize};

// ---- save-time source 2: decoded samples ----

enum RowOutput {
  kOutCopy,        // the decoded row as it is
  kOutDropAlpha,   // colour samples of an 8-bit row with alpha
  kOutTakeAlpha,   // alpha samples of an 8-bit row with alpha
  kOutIndexAlpha,  // alpha of each palette index (one byte per index)
};

// transform, output and outRowBytes are set together by LoadDelayedPngImage before the source is
// opened, and must fit each other: the transform decides what the decoded row holds, output what
// is taken from it.
struct PngDecodeSource {
  std::string path;
  std::uint64_t fileSize = 0;
  PngLayout layout;
  int transform = kTransformNone;
  int output = kOutCopy;
  // Has an entry for every byte value, so no index in a damaged file can read outside it.
  png_byte indexAlpha[256] = {};
  std::size_t outRowBytes = 0;

  FILE* file = nullptr;
  std::unique_ptr<char[]> readBuffer;  // outlives file: its stdio buffer
  PngReader* reader = nullptr;
  std::vector<png_byte> row;    // one decoded row (non-interlaced)
  std::vector<png_byte> image;  // every decoded row (interlaced)
  std::vector<png_byte> out;    // the current output row
  // Next byte of out to deliver; equal to outRowBytes when out is used up and another row is due.
  std::size_t outPos = 0;
  png_uint_32 nextRow = 0;
  bool finished = false;
};

// Works on a source that was never opened or only partly opened, as DecodeDestroy and failed opens
// may leave it.
void DecodeClose(void* state) {
  auto* src = static_cast<PngDecodeSource*>(state);
  if (src->reader != nullptr) {
    PngDestroy(src->reader);
    delete src->reader;
    src->reader = nullptr;
  }
  if (src->file != nullptr) {
    std::fclose(src->file);
    src->file = nullptr;
    src->readBuffer.reset();
  }
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<png_byte>().swap(src->row);
  std::vector<png_byte>().swap(src->image);
  std::vector<png_byte>().swap(src->out);
}

HPDF_STATUS DecodeFail(PngDecodeSource* src, HPDF_Error error, HPDF_STATUS code, const char* what) {
  if (src->reader != nullptr && src->reader->message[0] != '\0') {
    RecordDelayedWriteText("%s: %s (%s)", what, src->path.c_str(), src->reader->message);
  } else {
    RecordDelayedWriteText("%s: %s", what, src->path.c_str());
  }
  return RecordDelayedError(error, code, 0);
}

// Reads one decoded row and writes outRowBytes bytes. DecodeOpen has checked that the row is long
// enough for the chosen output.
void ConvertRow(const PngDecodeSource* src, const png_byte* in, png_byte* outRow) {
  const std::uint32_t width = src->layout.width;
  const int channels = src->reader->channels;
  switch (src->output) {
    case kOutDropAlpha: {
      // For RGBA, channels is 4 and colors 3: pixel 2 is copied from in[8..10] to outRow[6..8],
      // and its alpha in[11] is left out.
      const int colors = channels - 1;
      for (std::uint32_t x = 0; x < width; ++x) {
        for (int c = 0; c < colors; ++c) outRow[x * colors + c] = in[x * channels + c];
      }
      break;
    }
    case kOutTakeAlpha:
      for (std::uint32_t x = 0; x < width; ++x) outRow[x] = in[x * channels + channels - 1];
      break;
    case kOutIndexAlpha:
      for (std::uint32_t x = 0; x < width; ++x) outRow[x] = src->indexAlpha[in[x]];
      break;
    default:
      std::memcpy(outRow, in, src->outRowBytes);
      break;
  }
}

// A plain image is only started here and decoded row by row in DecodeRead. An interlaced one is
// decoded whole, since its rows are complete only after the last pass.
HPDF_STATUS DecodeOpen(void* state, HPDF_Error error) {
  auto* src = static_cast<PngDecodeSource*>(state);
  HPDF_STATUS ret = OpenUnchangedFile("PNG", src->path.c_str(), src->fileSize, &src->readBuffer, &src->file, error);
  if (ret != HPDF_OK) return ret;
  src->reader = new (std::nothrow) PngReader;
  if (src->reader == nullptr || !PngCreate(src->reader)) {
    return DecodeFail(src, error, HPDF_FAILD_TO_ALLOC_MEM, "out of memory for PNG");
  }
  PngReader* r = src->reader;
  if (PngBegin(r, src->file, src->transform) != 0) {
    return DecodeFail(src, error, HPDF_LIBPNG_ERROR, "PNG file cannot be decoded");
  }
  const PngLayout& l = src->layout;
  // The layout was planned for these values, and the buffer sizes and the 2^30 limit rest on them,
  // so a differing header must stop here, before anything is allocated.
  if (r->width != l.width || r->height != l.height || r->bitDepth != l.bitDepth || r->colorType != l.colorType ||
      (r->interlace != PNG_INTERLACE_NONE) != l.interlaced) {
    return DecodeFail(src, error, HPDF_INVALID_PNG_IMAGE, "PNG file changed since it was loaded");
  }
  // The decoded row must hold what the conversion reads.
  std::uint64_t need = src->outRowBytes;
  if (src->output == kOutDropAlpha || src->output == kOutTakeAlpha) {
    need = std::uint64_t{l.width} * static_cast<std::uint64_t>(r->channels);
    // Without a colour channel beside the alpha there is nothing to split; the largest value makes
    // the test below fail for certain.
    if (r->channels < 2) need = ~std::uint64_t{0};
  } else if (src->output == kOutIndexAlpha) {
    need = l.width;
  }
  if (r->rowBytes < need) return DecodeFail(src, error, HPDF_INVALID_PNG_IMAGE, "unexpected PNG row layout");
  try {
    src->out.assign(src->outRowBytes, 0);
    if (l.interlaced) {
      src->image.assign(r->rowBytes * r->height, 0);
    } else {
      src->row.assign(r->rowBytes, 0);
    }
  } catch (...) {
    return DecodeFail(src, error, HPDF_FAILD_TO_ALLOC_MEM, "out of memory for PNG");
  }
  if (l.interlaced) {
    for (int pass = 0; pass < r->passes; ++pass) {
      for (png_uint_32 y = 0; y < r->height; ++y) {
        if (PngReadRow(r, src->image.data() + std::size_t{y} * r->rowBytes) != 0) {
          return DecodeFail(src, error, HPDF_LIBPNG_ERROR, "PNG file cannot be decoded");
        }
      }
    }
  }
  src->nextRow = 0;
  // Marks out as used up, so that the first read produces row 0 instead of delivering the zeros.
  src->outPos = src->outRowBytes;
  src->finished = false;
  return HPDF_OK;
}

HPDF_STATUS DecodeRewind(void* state, HPDF_Error error) {
  auto* src = static_cast<PngDecodeSource*>(state);
  if (src->reader == nullptr) return RecordDelayedError(error, HPDF_INVALID_STREAM, 0);
  // Only the writer's initial rewind is possible: rows already decoded are gone.
  if (src->nextRow != 0) return DecodeFail(src, error, HPDF_INVALID_OPERATION, "PNG data cannot be read twice");
  return HPDF_OK;
}

// Delivers the output rows as one run of bytes, whatever the size of buf. With rows of 3000 bytes
// and room for 4096, a call returns row 0 and 1096 bytes of row 1; outPos keeps the place for the
// next call.
HPDF_STATUS DecodeRead(void* state, HPDF_BYTE* buf, HPDF_UINT* size, HPDF_Error error) {
  auto* src = static_cast<PngDecodeSource*>(state);
  const HPDF_UINT capacity = *size;
  HPDF_UINT filled = 0;
  *size = 0;
  PngReader* r = src->reader;
  if (r == nullptr) return RecordDelayedError(error, HPDF_INVALID_STREAM, 0);
  while (filled < capacity) {
    if (src->outPos < src->outRowBytes) {
      std::size_t n = src->outRowBytes - src->outPos;
      if (n > capacity - filled) n = capacity - filled;
      std::memcpy(buf + filled, src->out.data() + src->outPos, n);
      src->outPos += n;
      filled += static_cast<HPDF_UINT>(n);
      continue;
    }
    // All rows have been produced and out is empty, so there is nothing more to deliver.
    if (src->nextRow >= src->layout.height) break;
    const png_byte* in;
    if (src->layout.interlaced) {
      in = src->image.data() + std::size_t{src->nextRow} * r->rowBytes;
    } else {
      if (PngReadRow(r, src->row.data()) != 0) {
        return DecodeFail(src, error, HPDF_LIBPNG_ERROR, "PNG file cannot be decoded");
      }
      in = src->row.data();
    }
    ConvertRow(src, in, src->out.data());
    src->outPos = 0;
    ++src->nextRow;
  }
  *size = filled;
  if (src->nextRow < src->layout.height || src->outPos < src->outRowBytes) return HPDF_OK;
  // Runs once, after the last row: libpng reads the rest of the file, so a damaged tail makes the
  // write fail.
  if (!src->finished) {
    src->finished = true;
    if (PngReadEnd(r) != 0) {
      *size = 0;
      return DecodeFail(src, error, HPDF_LIBPNG_ERROR, "PNG file cannot be decoded");
    }
  }
  return HPDF_STREAM_EOF;
}

void DecodeDestroy(void* state) {
  DecodeClose(state);
  delete static_cast<PngDecodeSource*>(state);
}

HPDF_UINT32 DecodeSize(void* state) {
  auto* src = static_cast<PngDecodeSource*>(state);
  // The size before compression: 1000 by 500 RGB pixels give 3000 * 500 = 1500000.
  return static_cast<HPDF_UINT32>(src->outRowBytes * src->layout.height);
}

const DelayedSourceOps kDecodeOps = {DecodeOpen, DecodeRead, DecodeRewind, DecodeClose, DecodeDestroy, DecodeSize};

// ---- objects ----

// Writes the filter of a stream whose data is already compressed: libHaru
// only names filters that it applies itself.
HPDF_STATUS WritePassThroughFilter(HPDF_Dict, HPDF_Stream stream) {
  return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

// Grey and RGB need only a name. A palette becomes an Indexed space over RGB, with the highest
// index and a table: 16 entries give 15 and 48 bytes.
HPDF_STATUS AddColorSpace(HPDF_Doc pdf, HPDF_Dict image, const PngLayout& l, const png_color* palette) {
  if (l.colorType != PNG_COLOR_TYPE_PALETTE) {
    return HPDF_Dict_AddName(image, "ColorSpace", l.outColors == 3 ? "DeviceRGB" : "DeviceGray");
  }
  HPDF_Array cs = HPDF_Array_New(pdf->mmgr);
  if (cs == nullptr) return HPDF_Error_GetCode(&pdf->error);
  HPDF_STATUS ret = HPDF_Dict_Add(image, "ColorSpace", cs);
  if (ret != HPDF_OK) return ret;
  ret = HPDF_Array_AddName(cs, "Indexed");
  if (ret == HPDF_OK) ret = HPDF_Array_AddName(cs, "DeviceRGB");
  if (ret == HPDF_OK) ret = HPDF_Array_AddNumber(cs, l.paletteSize - 1);
  if (ret != HPDF_OK) return ret;
  HPDF_BYTE lookup[256 * 3];
  for (int i = 0; i < l.paletteSize; ++i) {
    lookup[i * 3] = palette[i].red;
    lookup[i * 3 + 1] = palette[i].green;
    lookup[i * 3 + 2] = palette[i].blue;
  }
  HPDF_Binary table = HPDF_Binary_New(pdf->mmgr, lookup, static_cast<HPDF_UINT>(l.paletteSize * 3));
  if (table == nullptr) return HPDF_Error_GetCode(&pdf->error);
  return HPDF_Array_Add(cs, table);
}

// The copied rows still begin with their PNG filter types, so whoever reads the PDF must undo the
// filters and needs the row's shape for it. For copied data outColors and outBits equal the file's
// own values; other values would shift every row.
HPDF_STATUS AddDecodeParms(HPDF_Doc pdf, HPDF_Dict image, const PngLayout& l) {
  HPDF_Dict parms = HPDF_Dict_New(pdf->mmgr);
  if (parms == nullptr) return HPDF_Error_GetCode(&pdf->error);
  HPDF_STATUS ret = HPDF_Dict_Add(image, "DecodeParms", parms);
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "Predictor", 15);
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "Colors", l.outColors);
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "BitsPerComponent", l.outBits);
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "Columns", static_cast<HPDF_INT32>(l.width));
  return ret;
}

// Returns null when memory runs out. The caller still has to set transform, output and
// outRowBytes.
PngDecodeSource* NewDecodeSource(const char* path, std::uint64_t fileSize, const PngLayout& l) {
  auto* src = new (std::nothrow) PngDecodeSource;
  if (src == nullptr) return nullptr;
  try {
    src->path = path;
  } catch (...) {
    delete src;
    return nullptr;
  }
  src->fileSize = fileSize;
  src->layout = l;
  return src;
}

// Prefers the error that libHaru recorded in the document; if there is none, the failure is
// reported as lack of memory, so the result is never HPDF_OK.
HPDF_STATUS Fail(PdfExtError* err, HPDF_Doc pdf, const char* what) {
  HPDF_STATUS code = HPDF_Error_GetCode(&pdf->error);
  return SetPdfExtError(err, code != HPDF_OK ? code : HPDF_FAILD_TO_ALLOC_MEM, "%s", what);
}

// The check of an open file, or the verdict made ahead for it when the file
// has not changed since.
HPDF_STATUS CheckOpenFile(FILE* file, const char* path, PngLayout* layout, unsigned char ihdr[13], PdfExtError* err) {
  struct stat st;
  PngVerdict verdict;
  // If the file's state cannot be read or no verdict matches it, the full check runs.
  if (fstat(fileno(file), &st) != 0 || !TakeVerdictMadeAhead(path, st, &verdict))
    return InspectOpenFile(file, path, layout, ihdr, err);
  if (verdict.status == HPDF_OK) {
    if (layout != nullptr) *layout = verdict.layout;
    if (ihdr != nullptr) std::memcpy(ihdr, verdict.ihdr, 13);
  }
  // Copied for good and bad verdicts alike, so the caller sees the same error text as from a check
  // made now.
  if (err != nullptr) *err = verdict.err;
  return verdict.status;
}

}  // namespace

HPDF_STATUS InspectPngStream(FILE* file, const char* name, PngLayout* layout, unsigned char ihdr[13],
                             PdfExtError* err) {
  // Always runs the check itself, without looking for a verdict made ahead. Unlike the two
  // functions below, it does not clear err first.
  return InspectOpenFile(file, name, layout, ihdr, err);
}

HPDF_STATUS InspectPngFile(const char* path, PngLayout* layout, PdfExtError* err) {
  ClearPdfExtError(err);
  if (path == nullptr) return SetPdfExtError(err, HPDF_INVALID_PARAMETER, "no file name");
  FilePtr file(OpenRegularStreamForRead(path));
  if (!file) return SetPdfExtError(err, HPDF_FILE_OPEN_ERROR, "cannot open %s: %s", path, OpenErrorText(errno));
  return CheckOpenFile(file.get(), path, layout, nullptr, err);
}

HPDF_STATUS InspectPngMemory(const std::uint8_t* data, std::size_t size, PngLayout* layout, PdfExtError* err) {
  ClearPdfExtError(err);
  if (data == nullptr || size < 8) return SetPdfExtError(err, HPDF_INVALID_PNG_IMAGE, "not a PNG file (too short)");
  // Opened for reading only, so the data behind the const_cast is not written. It has to stay
  // valid only during this call.
  FilePtr file(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
  if (!file) return SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "cannot read PNG data from memory");
  return InspectOpenFile(file.get(), "(memory)", layout, nullptr, err);
}

HPDF_Image LoadDelayedPngImage(HPDF_Doc pdf, const char* path, PdfExtError* err) {
  // The whole file is checked before any object is made, so a failure leaves
  // the document as it was.
  std::uint64_t fileSize = 0;
  FilePtr file(OpenImageForLoad(pdf, path, &fileSize, err));
  if (!file) return nullptr;
  PngLayout l;
  unsigned char ihdr[13];
  if (CheckOpenFile(file.get(), path, &l, ihdr, err) != HPDF_OK) return nullptr;
  // The palette is needed for the colour space; read it again cheaply.
  std::unique_ptr<PngReader> reader(new (std::nothrow) PngReader);
  if (!reader) {
    SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
    return nullptr;
  }
  {
    PngReaderGuard guard(reader.get());
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || !PngCreate(reader.get()) ||
        PngBegin(reader.get(), file.get(), kTransformNone) != 0) {
      SetPdfExtError(err, HPDF_LIBPNG_ERROR, "invalid PNG file %s: %s", path, reader->message);
      return nullptr;
    }
  }
  // The file need not stay open: the sources keep its path and open it again when the document is
  // written.
  file.reset();

  // Sources first, so that an allocation failure makes no object.
  PngIdatSource* idat = nullptr;
  PngDecodeSource* color = nullptr;
  PngDecodeSource* alpha = nullptr;
  // Frees the sources not yet handed over. Each pointer is set to null before its source is
  // attached, so what was handed over is not freed twice.
  auto freeSources = [&]() {
    delete idat;
    delete color;
    if (alpha != nullptr) DecodeDestroy(alpha);
    idat = nullptr;
    color = nullptr;
    alpha = nullptr;
  };
  if (l.passThrough) {
    idat = new (std::nothrow) PngIdatSource;
    if (idat != nullptr) {
      try {
        idat->path = path;
      } catch (...) {
        delete idat;
        idat = nullptr;
      }
    }
    if (idat == nullptr) {
      SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
      return nullptr;
    }
    idat->fileSize = fileSize;
    std::memcpy(idat->ihdr, ihdr, 13);
    idat->idatTotal = l.idatBytes;
  } else {
    color = NewDecodeSource(path, fileSize, l);
    if (color == nullptr) {
      SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
      return nullptr;
    }
    color->transform = ColorTransform(l);
    color->output = color->transform == kTransformAlpha8 ? kOutDropAlpha : kOutCopy;
    color->outRowBytes = static_cast<std::size_t>(ColorRowBytes(l));
  }
  if (l.mask == PngMaskKind::kSoftMask) {
    alpha = NewDecodeSource(path, fileSize, l);
    if (alpha == nullptr) {
      freeSources();
      SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
      return nullptr;
    }
    alpha->transform = MaskTransform(l);
    alpha->output = alpha->transform == kTransformIndex8 ? kOutIndexAlpha : kOutTakeAlpha;
    alpha->outRowBytes = l.width;
    // Fills in the entries that tRNS leaves out: with stored alphas 0 and 128, indexes 0 and 1 get
    // those values and 2 to 255 become opaque.
    for (int i = 0; i < 256; ++i) alpha->indexAlpha[i] = i < reader->numTrans ? reader->transAlpha[i] : 255;
  }

  HPDF_STATUS ret = HPDF_OK;
  HPDF_Dict image = NewImageObject(pdf, l.width, l.height, l.outBits, &ret);
  if (image == nullptr) {
    freeSources();
    SetPdfExtError(err, ret, "cannot create the image object");
    return nullptr;
  }
  ret = AddColorSpace(pdf, image, l, reader->palette);
  if (ret == HPDF_OK && l.mask == PngMaskKind::kColorKey) {
    HPDF_Array key = HPDF_Array_New(pdf->mmgr);
    ret = key != nullptr ? HPDF_Dict_Add(image, "Mask", key) : HPDF_FAILD_TO_ALLOC_MEM;
    // One pair of lowest and highest value per colour component: 2 numbers for grey or palette, 6
    // for RGB.
    for (int i = 0; ret == HPDF_OK && i < l.keyCount; ++i) {
      ret = HPDF_Array_AddNumber(key, static_cast<HPDF_INT32>(l.keyRanges[i]));
    }
  }
  // Decoded rows have had their PNG filters undone, so only copied data gets these parameters.
  if (ret == HPDF_OK && l.passThrough) ret = AddDecodeParms(pdf, image, l);
  if (ret != HPDF_OK) {
    freeSources();
    Fail(err, pdf, "cannot fill the image object");
    return nullptr;
  }

  if (alpha != nullptr) {
    HPDF_Dict smask = NewImageObject(pdf, l.width, l.height, 8, &ret);
    if (ret == HPDF_OK) ret = HPDF_Dict_AddName(smask, "ColorSpace", "DeviceGray");
    if (ret == HPDF_OK) ret = HPDF_Dict_Add(image, "SMask", smask);
    if (ret != HPDF_OK) {
      freeSources();
      Fail(err, pdf, "cannot create the soft mask");
      return nullptr;
    }
    // This source delivers plain alpha bytes, so libHaru has to compress them, unlike copied IDAT
    // data.
    smask->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    PngDecodeSource* owned = alpha;
    alpha = nullptr;
    ret = AttachDelayedSource(smask, &kDecodeOps, owned);
    if (ret != HPDF_OK) {
      freeSources();
      SetPdfExtError(err, ret, "cannot attach the soft mask data");
      return nullptr;
    }
    // Soft masks came with PDF 1.4.
    RequirePdfVersion(pdf, HPDF_VER_14);
  }

  if (idat != nullptr) {
    // IDAT data is already deflated: a filter here would compress it twice. libHaru then writes no
    // filter entry, so write_fn adds it.
    image->filter = HPDF_STREAM_FILTER_NONE;
    image->write_fn = WritePassThroughFilter;
    PngIdatSource* owned = idat;
    idat = nullptr;
    ret = AttachDelayedSource(image, &kIdatOps, owned);
  } else {
    image->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    PngDecodeSource* owned = color;
    color = nullptr;
    ret = AttachDelayedSource(image, &kDecodeOps, owned);
  }
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot attach the PNG data");
    return nullptr;
  }
  return image;
}
