#include "pdfext/delayed_ccitt.h"

#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "pdfext/delayed_stream.h"

namespace {

struct CcittFileSource {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t fileSize = 0;
  FILE* file = nullptr;
  std::unique_ptr<char[]> readBuffer;  // outlives file: its stdio buffer
  std::uint64_t done = 0;
};

HPDF_STATUS CcittOpen(void* state, HPDF_Error error) {
  auto* src = static_cast<CcittFileSource*>(state);
  src->file = OpenForDelayedRead(src->path.c_str(), src->readBuffer);
  if (src->file == nullptr) {
    int e = errno;
    SetLastDelayedWriteError("TIFF file cannot be opened: %s (%s)", src->path.c_str(), std::strerror(e));
    return RecordDelayedError(error, HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(e));
  }
  struct stat st;
  if (fstat(fileno(src->file), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != src->fileSize) {
    SetLastDelayedWriteError("TIFF file changed since it was loaded: %s", src->path.c_str());
    return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
  }
  if (fseeko(src->file, static_cast<off_t>(src->offset), SEEK_SET) != 0)
    return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
  src->done = 0;
  return HPDF_OK;
}

HPDF_STATUS CcittRewind(void* state, HPDF_Error error) {
  auto* src = static_cast<CcittFileSource*>(state);
  if (src->file == nullptr || fseeko(src->file, static_cast<off_t>(src->offset), SEEK_SET) != 0)
    return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
  src->done = 0;
  return HPDF_OK;
}

HPDF_STATUS CcittRead(void* state, HPDF_BYTE* buf, HPDF_UINT* size, HPDF_Error error) {
  auto* src = static_cast<CcittFileSource*>(state);
  if (src->file == nullptr) return RecordDelayedError(error, HPDF_INVALID_STREAM, 0);
  std::uint64_t want = src->length - src->done;
  if (want > *size) want = *size;
  std::size_t got = std::fread(buf, 1, static_cast<std::size_t>(want), src->file);
  if (got != want) {
    *size = 0;
    SetLastDelayedWriteError("TIFF file shrank while the PDF was written: %s", src->path.c_str());
    return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
  }
  src->done += got;
  *size = static_cast<HPDF_UINT>(got);
  return src->done == src->length ? HPDF_STREAM_EOF : HPDF_OK;
}

void CcittClose(void* state) {
  auto* src = static_cast<CcittFileSource*>(state);
  if (src->file != nullptr) {
    std::fclose(src->file);
    src->file = nullptr;
    src->readBuffer.reset();
  }
}

void CcittDestroy(void* state) { delete static_cast<CcittFileSource*>(state); }

HPDF_UINT32 CcittSize(void* state) {
  return static_cast<HPDF_UINT32>(static_cast<CcittFileSource*>(state)->length);
}

const DelayedSourceOps kCcittOps = {CcittOpen, CcittRead, CcittRewind, CcittClose, CcittDestroy, CcittSize};

}  // namespace

HPDF_Image LoadDelayedCcittImage(HPDF_Doc pdf, const CcittStripSource& source, PdfExtError* err) {
  ClearPdfExtError(err);
  if (!HPDF_HasDoc(pdf)) {
    SetPdfExtError(err, HPDF_INVALID_DOCUMENT, "no document");
    return nullptr;
  }
  if (source.path == nullptr || source.length == 0 || source.length > 0xFFFFFFFFu || source.width == 0 ||
      source.height == 0 || source.width > 0x7FFFFFFF || source.height > 0x7FFFFFFF) {
    SetPdfExtError(err, HPDF_INVALID_PARAMETER, "no CCITT data");
    return nullptr;
  }
  auto* src = new (std::nothrow) CcittFileSource;
  if (src == nullptr) {
    SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
    return nullptr;
  }
  try {
    src->path = source.path;
  } catch (...) {
    delete src;
    SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
    return nullptr;
  }
  src->offset = source.offset;
  src->length = source.length;
  src->fileSize = source.fileSize;

  HPDF_Dict image = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
  if (image == nullptr) {
    delete src;
    HPDF_STATUS code = HPDF_Error_GetCode(&pdf->error);
    SetPdfExtError(err, code != HPDF_OK ? code : HPDF_FAILD_TO_ALLOC_MEM, "cannot create the image object");
    return nullptr;
  }
  image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
  HPDF_STATUS ret = HPDF_Dict_AddName(image, "Type", "XObject");
  if (ret == HPDF_OK) ret = HPDF_Dict_AddName(image, "Subtype", "Image");
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(image, "Width", static_cast<HPDF_INT32>(source.width));
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(image, "Height", static_cast<HPDF_INT32>(source.height));
  if (ret == HPDF_OK) ret = HPDF_Dict_AddName(image, "ColorSpace", "DeviceGray");
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(image, "BitsPerComponent", 1);
  HPDF_Dict parms = ret == HPDF_OK ? HPDF_Dict_New(pdf->mmgr) : nullptr;
  if (ret == HPDF_OK && parms == nullptr) ret = HPDF_FAILD_TO_ALLOC_MEM;
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "K", -1);
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "Columns", static_cast<HPDF_INT32>(source.width));
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(parms, "Rows", static_cast<HPDF_INT32>(source.height));
  // The coded runs say which pixels are black; the flag picks the bit each
  // run decodes to, so that the decoded bits match the TIFF's photometry.
  if (ret == HPDF_OK && source.minIsBlack) ret = HPDF_Dict_AddBoolean(parms, "BlackIs1", HPDF_FALSE);
  if (ret == HPDF_OK && source.minIsBlack) {
    HPDF_Array decode = HPDF_Array_New(pdf->mmgr);
    ret = decode != nullptr ? HPDF_Dict_Add(image, "Decode", decode) : HPDF_FAILD_TO_ALLOC_MEM;
    if (ret == HPDF_OK) ret = HPDF_Array_AddNumber(decode, 1);
    if (ret == HPDF_OK) ret = HPDF_Array_AddNumber(decode, 0);
  }
  // libHaru writes the filter as a one-element array, so the parameters go
  // into an array of the same length.
  HPDF_Array parmsArray = ret == HPDF_OK ? HPDF_Array_New(pdf->mmgr) : nullptr;
  if (ret == HPDF_OK && parmsArray == nullptr) ret = HPDF_FAILD_TO_ALLOC_MEM;
  if (ret == HPDF_OK) ret = HPDF_Array_Add(parmsArray, parms);
  if (ret == HPDF_OK) ret = HPDF_Dict_Add(image, "DecodeParms", parmsArray);
  if (ret != HPDF_OK) {
    delete src;
    SetPdfExtError(err, ret, "cannot fill the image object");
    return nullptr;
  }
  image->filter = HPDF_STREAM_FILTER_CCITT_DECODE;
  ret = AttachDelayedSource(image, &kCcittOps, src);
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot attach the CCITT data");
    return nullptr;
  }
  return image;
}
