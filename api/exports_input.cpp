// Input typing, batch, image adjustment, output and OCR settings.
#include <cstring>

#include "core/image_list.h"
#include "api/setter_shapes.h"
#include "core/strings.h"
#include "core/trace.h"
#include "include/zembra.h"
#include "platform/ascii.h"

namespace {

// Checks and stores the settings for typing, adjusting and writing images, and for OCR text. The
// int helpers return 0 or a small code for the reason of a refusal, and they test their arguments
// before the first assignment, so a refusal by one of them changes nothing. The exported functions
// wrap them with trace and guard, and a long and a short name may share one helper and one field.
// The wildcard flags have to be set before the first image is added, since they are refused once
// the list holds one.
int SetWildcardUse(int flags) {
  if (ImageList.imageCount > 0) return 1;
  Settings.recurseDirectories = (flags & 1) ? 1 : 0;
  Settings.pdfPerDirectory = (flags & 2) ? 1 : 0;
  return 0;
}

int SetProgress(int width, int height) {
  if (width < 200) return 1;
  if (height < 100) return 2;
  Settings.progressWidth = width;
  return 0;
}

// 1 missing, 2 no leading dot, 3 not exactly four characters.
int CheckTypeExtension(const char* extension, int firstCode) {
  if (extension == nullptr) return firstCode;
  if (extension[0] != '.') return firstCode + 1;
  if (strlen(extension) != 4) return firstCode + 2;
  return 0;
}

// The array reference fixes the field at five bytes. A checked extension has exactly four
// characters, so copying five takes the terminator along.
int SetSingleExtensionAs(const char* extension, char (&field)[5]) {
  if (int code = CheckTypeExtension(extension, 1)) return code;
  memcpy(field, extension, 5);
  return 0;
}

int AddExtensionMapping(const char* extension, const char* treatAs) {
  if (extension == nullptr) return 1;
  // A row holds ten characters: a longer extension could never match
  // correctly once cut, so it is refused like a malformed one.
  if (extension[0] != '.' || strlen(extension) > 10) return 2;
  // With a first code of 3, treatAs yields 3, 4 or 5, between the codes 1 and 2 of the extension
  // and 6 for a full table.
  if (int code = CheckTypeExtension(treatAs, 3)) return code;
  if (Settings.extensionMapCount >= kExtensionMapRows) return 6;
  // The row is filled before the count rises, so rows below the count are complete. Nothing looks
  // for an earlier row with the same extension; a repeated one takes another row.
  ExtensionMapRow& row = ExtensionMapTable[Settings.extensionMapCount];
  CopyBoundedString(extension, row.extension, 10);
  memcpy(row.treatAs, treatAs, 5);
  ++Settings.extensionMapCount;
  return 0;
}

int SetMinImageSize(int width, int height) {
  if (width < 1) return 1;
  if (height < 1) return 2;
  Settings.minImageWidth = width;
  Settings.minImageHeight = height;
  return 0;
}

// An angle of 0 is refused as well, so this call cannot take back an earlier rotation.
int SetRotate(int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return 1;
  Settings.rotateAngle = degrees;
  return 0;
}

// Unlike SetRotate, this accepts no 180: (1, 180) gives 2.
int SetAutoRotate(int mode, int degrees) {
  if (mode != 1 && mode != 2) return 1;
  if (degrees != 90 && degrees != 270) return 2;
  Settings.autoRotateMode = mode;
  Settings.autoRotateAngle = degrees;
  return 0;
}

// The value is a pair of bits: 1 is mirror, 2 is flip, 3 is both. Both fields are written each
// time, so 2 after 1 leaves only flip on.
int SetFlip(int value) {
  if (!InRangeUnsigned(value, 1, 3)) return 1;
  Settings.mirror = (value & 1) ? 1 : 0;
  Settings.flip = (value & 2) ? 1 : 0;
  return 0;
}

// Steps 1 to 35 map to qualities 32 to 100. Step 0 does not mean the lowest quality: it turns
// recompression off and stores 90.
int SetJpegCompress(int step) {
  if (!InRangeUnsigned(step, 0, 35)) return 1;
  Settings.jpegRecompress = step == 0 ? 0 : 1;
  Settings.jpegQuality = step == 0 ? 90 : 2 * step + 30;
  return 0;
}

// The step is checked even for format 1, which does not use it, so (1, 36) gives 2. For formats 2
// and 3 a step of 0 is quality 30, not off as in SetJpegCompress.
int SetTempImageFormat(int format, int step) {
  if (!InRangeUnsigned(format, 1, 3)) return 1;
  if (!InRangeUnsigned(step, 0, 35)) return 2;
  if (format == 1) {
    Settings.tempImageFormat = kTempFormatPng;
  } else {
    Settings.tempImageFormat = format == 2 ? kTempFormatJpeg : kTempFormatAuto;
    Settings.tempJpegQuality = 2 * step + 30;
  }
  return 0;
}

// 1 missing or shorter than 2 characters, 2 longer than 260.
int SetFolder(const char* folder, char* field) {
  if (folder == nullptr || strlen(folder) < 2) return 1;
  if (strlen(folder) > kMaxPath) return 2;
  CopyBoundedString(folder, field, kMaxPath);
  return 0;
}

void SaveOcrText(const char* option) {
  if (Settings.traceCalls) {
    std::string text;
    AppendTraceArg(text, option);
    LogLine("ZBR_SaveTIFFOCRText(%s) -> (success)", text.c_str());
  }
  // Set before the option is looked at, so a null option is a valid call: it turns saving on and
  // leaves the separator as it was.
  Settings.saveOcrText = 1;
  if (option == nullptr) return;
  if (AsciiEqualNoCase(option, "FilePerPage")) {
    Settings.ocrFilePerPage = 1;
    return;
  }
  char* separator = Settings.ocrSeparator;
  // Works on the stored copy, since the option text belongs to the caller and is const.
  CopyBoundedString(option, separator, 256);
  // Turns each backslash followed by n into CR LF. Both are two bytes long, so nothing has to be
  // shifted and the text cannot outgrow the field; the extra step of p passes over the LF just
  // written.
  for (char* p = separator; p[0] != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      p[0] = '\r';
      p[1] = '\n';
      ++p;
    }
  }
}

}  // namespace

ZBR_SWITCH(ZBR_Grayscale, Settings.grayscale = 1)
ZBR_SWITCH(ZBR_Negative, Settings.negative = 1)
ZBR_SWITCH(ZBR_DeleteImagesOnConvert, Settings.deleteImagesOnConvert = 1)
ZBR_SWITCH(ZBR_PreventPDFOverwrite, Settings.preventPdfOverwrite = 1)
ZBR_SWITCH(ZBR_IncludeTIFFOCRText, Settings.includeOcrText = 1)

ZBR_SETTER(ZBR_WildcardFilenameUse, Call, (int flags), (flags), SetWildcardUse(flags))
ZBR_SETTER(ZBR_SetProgress, Call, (const char* title, int width, int height, unsigned int parent),
           (title, width, height, WindowHandleArg{parent}), SetProgress(width, height))
ZBR_SETTER(ZBR_TreatImageNumericExtensionAs, Call, (const char* extension), (extension),
           SetSingleExtensionAs(extension, Settings.numericExtAs))
ZBR_SETTER(ZBR_TreatImageNumericExtAs, Call, (const char* extension), (extension),
           SetSingleExtensionAs(extension, Settings.numericExtAs))
ZBR_SETTER(ZBR_TreatImageTmpExtensionAs, Call, (const char* extension), (extension),
           SetSingleExtensionAs(extension, Settings.tmpExtAs))
ZBR_SETTER(ZBR_TreatImageTmpExtAs, Call, (const char* extension), (extension),
           SetSingleExtensionAs(extension, Settings.tmpExtAs))
ZBR_SETTER(ZBR_TreatImageExtensionAs, Call, (const char* extension, const char* treatAs), (extension, treatAs),
           AddExtensionMapping(extension, treatAs))
ZBR_SETTER(ZBR_TreatImageExtAs, Call, (const char* extension, const char* treatAs), (extension, treatAs),
           AddExtensionMapping(extension, treatAs))
ZBR_SETTER(ZBR_MinImageSize, Call, (int width, int height), (width, height), SetMinImageSize(width, height))
ZBR_SETTER(ZBR_Rotate, Call, (int degrees), (degrees), SetRotate(degrees))
ZBR_SETTER(ZBR_AutoRotate, Call, (int mode, int degrees), (mode, degrees), SetAutoRotate(mode, degrees))
ZBR_SETTER(ZBR_Flip, Call, (int value), (value), SetFlip(value))
ZBR_SETTER(ZBR_JpegCompress, Call, (int step), (step), SetJpegCompress(step))
ZBR_SETTER(ZBR_NonIntrinsicImageFormat, Call, (int format, int step), (format, step),
           SetTempImageFormat(format, step))
ZBR_SETTER(ZBR_SaveFailureBackupPDF, Call, (const char* path), (path),
           StorePathOrOff(path, Settings.backupPdfPath, kMaxPath))
ZBR_SETTER(ZBR_SaveExtractedImages, Call, (const char* folder), (folder),
           SetFolder(folder, Settings.extractedImagesPath))
ZBR_SETTER(ZBR_TempPath, Call, (const char* folder), (folder), SetFolder(folder, Settings.tempPath))

extern "C" ZBR_API void ZBR_SaveTIFFOCRText(const char* option) {
  GuardedExportVoid([&] { SaveOcrText(option); });
}
