// Image XObjects from decoded pixels. The samples are deflated row by row
// into a spill file as soon as the image is made, and the document copies
// that data unchanged when it is written: the pixels themselves are freed by
// the caller right after the call, and memory stays bounded by one row and
// zlib's window whatever the number or size of the images.
#include "pdfext/pdfext.h"

#include <hpdf_doc.h>
#include <hpdf_error.h>
#include <hpdf_objects.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "pdfext/delayed_stream.h"
#include "pdfext/pdfext_error.h"
#include "platform/temp_names.h"

namespace {

// libHaru keeps stream lengths in 32 bits.
constexpr std::uint64_t kMaxStreamBytes = 0xFFFFFFFFu;
constexpr std::size_t kOutChunk = 64 * 1024;

enum ColorModel { kGray, kIndexed, kRgb };

struct Layout {
  ColorModel model = kRgb;
  int bits = 8;                // BitsPerComponent of the colour stream
  std::size_t rowBytes = 0;    // of one colour stream row
  std::size_t maskRowBytes = 0;
};

// True when palette entry i is the grey i * 255 / (2^bpp - 1) for every
// index of the depth: the samples then are the grey levels themselves.
bool IsGreyRamp(const imaging::Image& image) {
  const int entries = 1 << image.bpp;
  for (int i = 0; i < entries; ++i) {
    const int level = i * 255 / (entries - 1);
    const imaging::PaletteEntry& e = image.palette[i];
    if (e.red != level || e.green != level || e.blue != level) return false;
  }
  return true;
}

// Owns the spill file's descriptor and removes the file unless kept.
struct SpillFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  ~SpillFile() {
    if (fd >= 0) close(fd);
    if (!keep && !path.empty()) unlink(path.c_str());
  }
};

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One deflate stream written to the spill file.
class DeflateWriter {
 public:
  DeflateWriter(int fd, int level) : fd_(fd) {
    ok_ = deflateInit(&z_, level) == Z_OK;
    started_ = ok_;
  }
  ~DeflateWriter() {
    if (started_) deflateEnd(&z_);
  }
  DeflateWriter(const DeflateWriter&) = delete;
  DeflateWriter& operator=(const DeflateWriter&) = delete;

  bool Add(const unsigned char* data, std::size_t size) { return Run(data, size, Z_NO_FLUSH); }
  bool Finish() { return Run(nullptr, 0, Z_FINISH); }
  std::uint64_t written() const { return written_; }
  bool ok() const { return ok_; }

 private:
  bool Run(const unsigned char* data, std::size_t size, int flush) {
    if (!ok_) return false;
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    do {
      z_.next_out = out_;
      z_.avail_out = sizeof out_;
      int ret = deflate(&z_, flush);
      if (ret == Z_STREAM_ERROR) return ok_ = false;
      std::size_t produced = sizeof out_ - z_.avail_out;
      if (produced > 0 && !WriteAll(fd_, out_, produced)) return ok_ = false;
      written_ += produced;
      if (flush == Z_FINISH && ret == Z_STREAM_END) return true;
    } while (z_.avail_out == 0 || (flush == Z_FINISH));
    return true;
  }

  int fd_;
  z_stream z_ = {};
  bool ok_ = false;
  bool started_ = false;
  std::uint64_t written_ = 0;
  unsigned char out_[kOutChunk];
};

// One colour stream row, top row first (y counts from the top).
void ColorRow(const imaging::Image& image, const Layout& l, std::uint32_t y, unsigned char* out) {
  const std::uint8_t* in = imaging::Row(image, image.height - 1 - y);
  if (l.model != kRgb) {
    std::memcpy(out, in, l.rowBytes);
    return;
  }
  for (std::uint32_t x = 0; x < image.width; ++x) {
    out[x * 3] = in[x * 3 + 2];
    out[x * 3 + 1] = in[x * 3 + 1];
    out[x * 3 + 2] = in[x * 3];
  }
}

// One mask row, top row first: the alpha plane as it is, or a stencil bit
// that is set (not painted) where alpha is below 128.
void MaskRow(const imaging::Image& image, PixelMaskKind kind, std::uint32_t y, unsigned char* out) {
  const std::uint8_t* in = imaging::AlphaRow(image, image.height - 1 - y);
  if (kind == PixelMaskKind::kSoftMask) {
    std::memcpy(out, in, image.width);
    return;
  }
  std::memset(out, 0, (image.width + 7) / 8);
  for (std::uint32_t x = 0; x < image.width; ++x) {
    if (in[x] < 128) out[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
  }
}

// Writes one deflate stream of height rows made by `row`; its length, or 0
// on failure.
template <typename RowFn>
std::uint64_t DeflateRows(int fd, int level, std::uint32_t height, std::size_t rowBytes, RowFn row) {
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[rowBytes]);
  std::unique_ptr<DeflateWriter> writer(new (std::nothrow) DeflateWriter(fd, level));
  if (!buffer || !writer || !writer->ok()) return 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    row(y, buffer.get());
    if (!writer->Add(buffer.get(), rowBytes)) return 0;
  }
  if (!writer->Finish() || writer->written() > kMaxStreamBytes) return 0;
  return writer->written();
}

HPDF_STATUS WriteFlateFilter(HPDF_Dict, HPDF_Stream stream) {
  return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

HPDF_STATUS AddIndexedSpace(HPDF_Doc pdf, HPDF_Dict dict, const imaging::Image& image) {
  HPDF_Array cs = HPDF_Array_New(pdf->mmgr);
  if (cs == nullptr) return HPDF_FAILD_TO_ALLOC_MEM;
  HPDF_STATUS ret = HPDF_Dict_Add(dict, "ColorSpace", cs);
  const int entries = 1 << image.bpp;
  if (ret == HPDF_OK) ret = HPDF_Array_AddName(cs, "Indexed");
  if (ret == HPDF_OK) ret = HPDF_Array_AddName(cs, "DeviceRGB");
  if (ret == HPDF_OK) ret = HPDF_Array_AddNumber(cs, entries - 1);
  if (ret != HPDF_OK) return ret;
  // Every index of the depth has an entry (unused ones as the image keeps
  // them), so no sample can fall outside the table.
  HPDF_BYTE lookup[256 * 3];
  for (int i = 0; i < entries; ++i) {
    lookup[i * 3] = image.palette[i].red;
    lookup[i * 3 + 1] = image.palette[i].green;
    lookup[i * 3 + 2] = image.palette[i].blue;
  }
  HPDF_Binary table = HPDF_Binary_New(pdf->mmgr, lookup, static_cast<HPDF_UINT>(entries * 3));
  if (table == nullptr) return HPDF_FAILD_TO_ALLOC_MEM;
  return HPDF_Array_Add(cs, table);
}

// Points dict's stream at [offset, offset + length) of the spill file,
// already deflated.
HPDF_STATUS AttachSpill(HPDF_Dict dict, const char* path, std::uint64_t fileSize, std::uint64_t offset,
                        std::uint64_t length) {
  dict->filter = HPDF_STREAM_FILTER_NONE;
  dict->write_fn = WriteFlateFilter;
  return AttachFileRange(dict, "image data", path, fileSize, offset, length, nullptr);
}

HPDF_STATUS Fail(PdfExtError* err, HPDF_Doc pdf, HPDF_STATUS ret, const char* what) {
  HPDF_STATUS code = HPDF_Error_GetCode(&pdf->error);
  if (code == HPDF_OK) code = ret != HPDF_OK ? ret : HPDF_FAILD_TO_ALLOC_MEM;
  return SetPdfExtError(err, code, "%s", what);
}

}  // namespace

HPDF_Image LoadPixelImage(HPDF_Doc pdf, const imaging::Image& image, PixelMaskKind mask, int level,
                          const char* spillPath, PdfExtError* err) {
  ClearPdfExtError(err);
  if (!HPDF_HasDoc(pdf)) {
    SetPdfExtError(err, HPDF_INVALID_DOCUMENT, "no document");
    return nullptr;
  }
  if (spillPath == nullptr || spillPath[0] == '\0') {
    SetPdfExtError(err, HPDF_INVALID_PARAMETER, "no file for the image data");
    return nullptr;
  }
  const int bpp = image.bpp;
  if (!imaging::IsValid(image) || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) || image.width == 0 ||
      image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF ||
      image.stride != imaging::StrideFor(image.width, bpp) ||
      image.pixels.size() < std::uint64_t{image.stride} * image.height) {
    SetPdfExtError(err, HPDF_INVALID_IMAGE, "no pixels to embed");
    return nullptr;
  }
  if (level < -1 || level > 9) level = -1;
  if (!imaging::HasAlpha(image) || image.alpha.size() < std::uint64_t{image.width} * image.height) {
    mask = PixelMaskKind::kNone;
  }

  Layout l;
  if (bpp == 24) {
    l.model = kRgb;
    l.bits = 8;
    l.rowBytes = std::size_t{image.width} * 3;
  } else {
    l.model = IsGreyRamp(image) ? kGray : kIndexed;
    l.bits = bpp;
    l.rowBytes = (std::size_t{image.width} * static_cast<std::size_t>(bpp) + 7) / 8;
  }
  l.maskRowBytes = mask == PixelMaskKind::kSoftMask ? std::size_t{image.width} : (std::size_t{image.width} + 7) / 8;

  // The data first, so that a failure makes no object.
  SpillFile spill;
  try {
    spill.path = spillPath;
  } catch (...) {
    SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
    return nullptr;
  }
  spill.fd = CreateExclusiveFile(spillPath);
  if (spill.fd < 0) {
    int e = errno;
    spill.path.clear();  // not ours: nothing to remove
    SetPdfExtError(err, HPDF_FILE_OPEN_ERROR, "cannot create %s: %s", spillPath, std::strerror(e));
    return nullptr;
  }
  const std::uint64_t colorLength =
      DeflateRows(spill.fd, level, image.height, l.rowBytes,
                  [&](std::uint32_t y, unsigned char* out) { ColorRow(image, l, y, out); });
  std::uint64_t maskLength = 0;
  if (colorLength != 0 && mask != PixelMaskKind::kNone) {
    maskLength = DeflateRows(spill.fd, level, image.height, l.maskRowBytes,
                             [&](std::uint32_t y, unsigned char* out) { MaskRow(image, mask, y, out); });
  }
  if (colorLength == 0 || (mask != PixelMaskKind::kNone && maskLength == 0)) {
    SetPdfExtError(err, HPDF_FILE_IO_ERROR, "cannot write the image data to %s", spillPath);
    return nullptr;
  }
  const int fd = spill.fd;
  spill.fd = -1;
  if (close(fd) != 0) {
    SetPdfExtError(err, HPDF_FILE_IO_ERROR, "cannot write the image data to %s", spillPath);
    return nullptr;
  }
  const std::uint64_t fileSize = colorLength + maskLength;

  HPDF_STATUS ret = HPDF_OK;
  HPDF_Dict dict = NewImageObject(pdf, image.width, image.height, l.bits, &ret);
  if (dict == nullptr) {
    Fail(err, pdf, ret, "cannot create the image object");
    return nullptr;
  }
  if (l.model == kIndexed) {
    ret = AddIndexedSpace(pdf, dict, image);
  } else {
    ret = HPDF_Dict_AddName(dict, "ColorSpace", l.model == kRgb ? "DeviceRGB" : "DeviceGray");
  }
  if (ret == HPDF_OK) ret = AttachSpill(dict, spillPath, fileSize, 0, colorLength);
  if (ret != HPDF_OK) {
    Fail(err, pdf, ret, "cannot fill the image object");
    return nullptr;
  }

  if (mask != PixelMaskKind::kNone) {
    HPDF_Dict maskDict =
        NewImageObject(pdf, image.width, image.height, mask == PixelMaskKind::kSoftMask ? 8 : 1, &ret);
    if (mask == PixelMaskKind::kSoftMask) {
      if (ret == HPDF_OK) ret = HPDF_Dict_AddName(maskDict, "ColorSpace", "DeviceGray");
      if (ret == HPDF_OK) ret = HPDF_Dict_Add(dict, "SMask", maskDict);
    } else {
      if (ret == HPDF_OK) ret = HPDF_Dict_AddBoolean(maskDict, "ImageMask", HPDF_TRUE);
      if (ret == HPDF_OK) ret = HPDF_Dict_Add(dict, "Mask", maskDict);
    }
    if (ret == HPDF_OK) ret = AttachSpill(maskDict, spillPath, fileSize, colorLength, maskLength);
    if (ret != HPDF_OK) {
      Fail(err, pdf, ret, "cannot fill the image's mask");
      return nullptr;
    }
    // Soft masks came with PDF 1.4, explicit masks with 1.3.
    const HPDF_PDFVer need = mask == PixelMaskKind::kSoftMask ? HPDF_VER_14 : HPDF_VER_13;
    RequirePdfVersion(pdf, need);
  }
  spill.keep = true;
  return dict;
}
