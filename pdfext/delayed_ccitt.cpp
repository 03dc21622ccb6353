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
#include "pdfext/pdfext_error.h"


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
  HPDF_STATUS ret = HPDF_OK;
  HPDF_Dict image = NewImageObject(pdf, source.width, source.height, 1, &ret);
  if (image == nullptr) {
    SetPdfExtError(err, ret, "cannot create the image object");
    return nullptr;
  }
  ret = HPDF_Dict_AddName(image, "ColorSpace", "DeviceGray");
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
    SetPdfExtError(err, ret, "cannot fill the image object");
    return nullptr;
  }
  image->filter = HPDF_STREAM_FILTER_CCITT_DECODE;
  ret = AttachFileRange(image, "TIFF", source.path, source.fileSize, source.offset, source.length, nullptr);
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot attach the CCITT data");
    return nullptr;
  }
  return image;
}

HPDF_Image LoadPackedBilevelImage(HPDF_Doc pdf, const std::uint8_t* rows, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t bytesPerRow, bool topRowFirst,
                                  PdfExtError* err) {
  ClearPdfExtError(err);
  if (!HPDF_HasDoc(pdf)) {
    SetPdfExtError(err, HPDF_INVALID_DOCUMENT, "no document");
    return nullptr;
  }
  // libHaru dereferences the image it failed to make: nothing it could
  // refuse is passed to it.
  if (rows == nullptr || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
      bytesPerRow != (static_cast<std::uint64_t>(width) + 7) / 8) {
    SetPdfExtError(err, HPDF_INVALID_PARAMETER, "no 1-bit rows");
    return nullptr;
  }
  // With black_is1 false libHaru's CCITT data renders inverted; 0 bits are
  // black here, so they are passed as "black is 1".
  HPDF_Image image = HPDF_Image_LoadRaw1BitImageFromMem(pdf, rows, width, height, bytesPerRow, HPDF_TRUE,
                                                        topRowFirst ? HPDF_TRUE : HPDF_FALSE);
  if (image == nullptr) {
    HPDF_STATUS code = HPDF_Error_GetCode(&pdf->error);
    SetPdfExtError(err, code != HPDF_OK ? code : HPDF_INVALID_IMAGE, "cannot code the 1-bit rows");
    return nullptr;
  }
  // libHaru keeps the decode parameters beside the image and hands them to
  // it only when the image is written, so a document freed unsaved (a run
  // that fails) leaks them. They go into the image now.
  HPDF_Dict parms = image->filterParams;
  image->filterParams = nullptr;
  if (parms == nullptr) return image;
  HPDF_Array parmsArray = HPDF_Array_New(pdf->mmgr);
  HPDF_STATUS ret =
      parmsArray != nullptr ? HPDF_Dict_Add(image, "DecodeParms", parmsArray) : HPDF_FAILD_TO_ALLOC_MEM;
  if (ret != HPDF_OK) {
    HPDF_Dict_Free(parms);
  } else {
    // The array frees the parameters when it cannot take them.
    ret = HPDF_Array_Add(parmsArray, parms);
  }
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot add the decode parameters");
    return nullptr;
  }
  return image;
}
