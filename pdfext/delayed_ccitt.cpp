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
  HPDF_Dict image = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
  if (image == nullptr) {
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
    SetPdfExtError(err, ret, "cannot fill the image object");
    return nullptr;
  }
  image->filter = HPDF_STREAM_FILTER_CCITT_DECODE;
  ret = AttachFileRange(image, "TIFF", source.path, source.fileSize, source.offset, source.length, nullptr, 0,
                        HPDF_INVALID_IMAGE);
  if (ret != HPDF_OK) {
    SetPdfExtError(err, ret, "cannot attach the CCITT data");
    return nullptr;
  }
  return image;
}
