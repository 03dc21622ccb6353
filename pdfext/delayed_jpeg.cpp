#include "pdfext/delayed_jpeg.h"

#include "pdfext/delayed_stream.h"
#include "pdfext/pdfext_error.h"
#include "platform/files.h"

#include <hpdf_doc.h>
#include <hpdf_error.h>
#include <hpdf_objects.h>

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// libjpeg needs FILE declared first.
#include <jpeglib.h>

namespace {

// Longest file we embed: libHaru keeps stream lengths in 32-bit signed numbers.
constexpr std::uint64_t kMaxJpegFileSize = 0x7FFFFFFFu;

// pub has to stay the first member: libjpeg knows only the address of pub, and JpegErrorExit casts
// it back to the whole struct.
struct JpegErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// message is formatted before the jump, while the decompressor it describes still exists.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* mgr = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, mgr->message);
  std::longjmp(mgr->jump, 1);
}

// The default handler prints to stderr; warnings are dropped here instead.
void JpegSilentOutput(j_common_ptr) {}

// C-style frame around libjpeg: no object with a destructor lives here, so the
// error exit may jump back into it. Returns 0, or -1 with mgr->message set.
int ReadHeaderGuarded(jpeg_decompress_struct* cinfo, JpegErrorMgr* mgr, FILE* file,
                      const unsigned char* mem, unsigned long memSize, JpegHeaderInfo* info) {
  // The handlers and the jump target must be in place before jpeg_create_decompress, which can
  // already report an error.
  cinfo->err = jpeg_std_error(&mgr->pub);
  mgr->pub.error_exit = JpegErrorExit;
  mgr->pub.output_message = JpegSilentOutput;
  mgr->message[0] = '\0';
  if (setjmp(mgr->jump) != 0) {
    jpeg_destroy_decompress(cinfo);
    return -1;
  }
  jpeg_create_decompress(cinfo);
  if (file != nullptr) {
    jpeg_stdio_src(cinfo, file);
  } else {
    jpeg_mem_src(cinfo, mem, memSize);
  }
  // TRUE makes a stream that holds only tables an error. Decompression is never started, so no
  // pixels are decoded, and the fields must be copied out before the destroy call.
  jpeg_read_header(cinfo, TRUE);
  info->width = cinfo->image_width;
  info->height = cinfo->image_height;
  info->components = cinfo->num_components;
  info->bitsPerComponent = cinfo->data_precision;
  info->adobeMarker = cinfo->saw_Adobe_marker != 0;
  // Without a JFIF marker the file states no density of this kind, and the three fields keep the
  // values info came with.
  if (cinfo->saw_JFIF_marker) {
    info->densityUnit = cinfo->density_unit;
    info->xDensity = cinfo->X_density;
    info->yDensity = cinfo->Y_density;
  }
  jpeg_destroy_decompress(cinfo);
  return 0;
}

HPDF_STATUS ReadHeader(FILE* file, const unsigned char* mem, std::size_t memSize, JpegHeaderInfo* info,
                       PdfExtError* err) {
  ClearPdfExtError(err);
  JpegHeaderInfo local;
  // Only the memory source has a length to test; a file that is too short fails inside libjpeg.
  if (file == nullptr && memSize < 2) {
    return SetPdfExtError(err, HPDF_INVALID_JPEG_DATA, "not a JPEG file (too short)");
  }
  // The libjpeg state is plain data, so a jump out of libjpeg leaves nothing behind.
  std::unique_ptr<jpeg_decompress_struct> cinfo(new (std::nothrow) jpeg_decompress_struct);
  std::unique_ptr<JpegErrorMgr> mgr(new (std::nothrow) JpegErrorMgr);
  if (!cinfo || !mgr) return SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
  // The error path destroys the decompressor even if creating it failed, so it must not hold stray
  // pointers.
  std::memset(cinfo.get(), 0, sizeof *cinfo);
  // unsigned long has 32 bits on some platforms, so a larger buffer is cut to the longest length
  // it can hold instead of wrapping round.
  unsigned long memLen = memSize > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(memSize);
  if (ReadHeaderGuarded(cinfo.get(), mgr.get(), file, mem, memLen, &local) != 0) {
    return SetPdfExtError(err, HPDF_INVALID_JPEG_DATA, "invalid JPEG data: %s", mgr->message);
  }
  if (local.width == 0 || local.height == 0) {
    return SetPdfExtError(err, HPDF_INVALID_JPEG_DATA, "JPEG image has no pixels");
  }
  if (local.bitsPerComponent != 8) {
    return SetPdfExtError(err, HPDF_UNSUPPORTED_JPEG_FORMAT, "JPEG with %d bits per component is not supported",
                          local.bitsPerComponent);
  }
  // The component count alone picks the colour space, so a file with two components is refused.
  switch (local.components) {
    case 1: local.colorSpace = "DeviceGray"; break;
    case 3: local.colorSpace = "DeviceRGB"; break;
    case 4: local.colorSpace = "DeviceCMYK"; break;
    default:
      return SetPdfExtError(err, HPDF_UNSUPPORTED_JPEG_FORMAT, "JPEG with %d components is not supported",
                            local.components);
  }
  // The caller's struct is written only on success; after an error it still holds what it held
  // before. Null is accepted for a mere check.
  if (info != nullptr) *info = local;
  return HPDF_OK;
}

// What the save checks again: the frame's size, components and bits.
constexpr std::size_t kJpegSummarySize = 10;

void SummariseJpeg(const JpegHeaderInfo& info, unsigned char* summary) {
  // Width and height are stored high byte first: a width of 1920 becomes 0, 0, 7, 128. The layout
  // must match between loading and saving, which is why both use this function.
  for (int i = 0; i < 4; ++i) {
    summary[i] = static_cast<unsigned char>(info.width >> (24 - 8 * i));
    summary[4 + i] = static_cast<unsigned char>(info.height >> (24 - 8 * i));
  }
  summary[8] = static_cast<unsigned char>(info.components);
  summary[9] = static_cast<unsigned char>(info.bitsPerComponent);
}

// The summary of the file as it is when the document is written: a JPEG of
// the same length swapped in meanwhile must not go in under the old size.
bool ReadJpegSummary(FILE* file, unsigned char* summary, std::size_t size) {
  JpegHeaderInfo info;
  // The size is compared first because SummariseJpeg writes ten bytes without looking at the room.
  // A file that no longer has a readable header gives false.
  if (size != kJpegSummarySize || ReadHeader(file, nullptr, 0, &info, nullptr) != HPDF_OK) return false;
  SummariseJpeg(info, summary);
  return true;
}

}  // namespace

HPDF_STATUS ReadJpegHeaderFromFile(const char* path, JpegHeaderInfo* info, PdfExtError* err) {
  if (path == nullptr) return SetPdfExtError(err, HPDF_INVALID_PARAMETER, "no file name");
  FilePtr file(OpenRegularStreamForRead(path));
  if (!file) return SetPdfExtError(err, HPDF_FILE_OPEN_ERROR, "cannot open %s: %s", path, OpenErrorText(errno));
  return ReadHeader(file.get(), nullptr, 0, info, err);
}

HPDF_STATUS ReadJpegHeaderFromMemory(const std::uint8_t* data, std::size_t size, JpegHeaderInfo* info,
                                     PdfExtError* err) {
  // A null pointer becomes an empty buffer, which ReadHeader refuses as too short.
  if (data == nullptr) size = 0;
  return ReadHeader(nullptr, data, size, info, err);
}

HPDF_Image LoadDelayedJpegImage(HPDF_Doc pdf, const char* path, PdfExtError* err) {
  // Everything about the file is checked before any object is made, so a
  // failure leaves the document as it was.
  std::uint64_t fileSize = 0;
  FilePtr file(OpenImageForLoad(pdf, path, &fileSize, err));
  if (!file) return nullptr;
  if (fileSize > kMaxJpegFileSize) {
    SetPdfExtError(err, HPDF_UNSUPPORTED_JPEG_FORMAT, "JPEG file too large: %s", path);
    return nullptr;
  }
  JpegHeaderInfo info;
  if (ReadHeader(file.get(), nullptr, 0, &info, err) != HPDF_OK) return nullptr;
  file.reset();

  HPDF_STATUS ret = HPDF_OK;
  HPDF_Dict image = NewImageObject(pdf, info.width, info.height, 8, &ret);
  if (image == nullptr) {
    SetPdfExtError(err, ret, "cannot create the image object");
    return nullptr;
  }
  ret = HPDF_Dict_AddName(image, "ColorSpace", info.colorSpace);
  if (ret == HPDF_OK && info.components == 4) {
    // Four-component JPEGs store inverted ink values (Adobe's convention).
    HPDF_Array decode = HPDF_Array_New(pdf->mmgr);
    ret = decode != nullptr ? HPDF_Dict_Add(image, "Decode", decode) : HPDF_FAILD_TO_ALLOC_MEM;
    for (int i = 0; ret == HPDF_OK && i < 8; ++i) ret = HPDF_Array_AddNumber(decode, i % 2 == 0 ? 1 : 0);
  }
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot fill the image object");
    return nullptr;
  }
  image->filter = HPDF_STREAM_FILTER_DCT_DECODE;
  FileSummary summary;
  summary.read = ReadJpegSummary;
  summary.size = kJpegSummarySize;
  summary.badKindCode = HPDF_INVALID_JPEG_DATA;
  SummariseJpeg(info, summary.expected);
  ret = AttachFileRange(image, "JPEG", path, fileSize, 0, fileSize, &summary);
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot attach the JPEG data");
    return nullptr;
  }
  return image;
}
