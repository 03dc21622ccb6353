/*
 * Reduces libHaru errors and the job's own failures to one logged message per document and a
 * JobAbort exception. The first error sets Document.errorRecorded, which holds until
 * ResetDocumentState; later ones are not recorded. PdfErrorHandler, called from inside libHaru,
 * only records, and CheckPdf throws afterwards from the job's code, while RaiseJobError and
 * RaisePdfError record and throw at once. ImageInProgress scopes supply the image path that
 * messages name.
 */
#include "job/error_handler.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "job/document_state.h"
#include "metafile/converter.h"
#include "platform/files.h"


namespace {

struct PdfErrorNameRow {
  const char* name;
  uint32_t code;
};

// The row with the null name ends the search in PdfErrorName and must stay last. Spellings follow
// libHaru's own constants, so they can be searched for as they are.
const PdfErrorNameRow kPdfErrorNames[] = {
    {"ARRAY_COUNT_ERR", 0x1001}, {"ARRAY_ITEM_NOT_FOUND", 0x1002}, {"ARRAY_ITEM_UNEXPECTED_TYPE", 0x1003},
    {"BINARY_LENGTH_ERR", 0x1004}, {"CANNOT_GET_PALLET", 0x1005}, {"DICT_COUNT_ERR", 0x1007},
    {"DICT_ITEM_NOT_FOUND", 0x1008}, {"DICT_ITEM_UNEXPECTED_TYPE", 0x1009},
    {"DICT_STREAM_LENGTH_NOT_FOUND", 0x100A}, {"DOC_ENCRYPTDICT_NOT_FOUND", 0x100B},
    {"DOC_INVALID_OBJECT", 0x100C}, {"DUPLICATE_REGISTRATION", 0x100E}, {"EXCEED_JWW_CODE_NUM_LIMIT", 0x100F},
    {"ENCRYPT_INVALID_PASSWORD", 0x1011}, {"ERR_UNKNOWN_CLASS", 0x1013}, {"EXCEED_GSTATE_LIMIT", 0x1014},
    {"FAILD_TO_ALLOC_MEM", 0x1015}, {"FILE_IO_ERROR", 0x1016}, {"FILE_OPEN_ERROR", 0x1017},
    {"FONT_EXISTS", 0x1019}, {"FONT_INVALID_WIDTHS_TABLE", 0x101A}, {"INVALID_AFM_HEADER", 0x101B},
    {"INVALID_ANNOTATION", 0x101C}, {"INVALID_BIT_PER_COMPONENT", 0x101E}, {"INVALID_CHAR_MATRICS_DATA", 0x101F},
    {"INVALID_COLOR_SPACE", 0x1020}, {"INVALID_COMPRESSION_MODE", 0x1021}, {"INVALID_DATE_TIME", 0x1022},
    {"INVALID_DESTINATION", 0x1023}, {"INVALID_DOCUMENT", 0x1025}, {"INVALID_DOCUMENT_STATE", 0x1026},
    {"INVALID_ENCODER", 0x1027}, {"INVALID_ENCODER_TYPE", 0x1028}, {"INVALID_ENCODING_NAME", 0x102B},
    {"INVALID_ENCRYPT_KEY_LEN", 0x102C}, {"INVALID_FONTDEF_DATA", 0x102D}, {"INVALID_FONTDEF_TYPE", 0x102E},
    {"INVALID_FONT_NAME", 0x102F}, {"INVALID_IMAGE", 0x1030}, {"INVALID_JPEG_DATA", 0x1031},
    {"INVALID_N_DATA", 0x1032}, {"INVALID_OBJECT", 0x1033}, {"INVALID_OBJ_ID", 0x1034},
    {"INVALID_OPERATION", 0x1035}, {"INVALID_OUTLINE", 0x1036}, {"INVALID_PAGE", 0x1037},
    {"INVALID_PAGES", 0x1038}, {"INVALID_PARAMETER", 0x1039}, {"INVALID_PNG_IMAGE", 0x103B},
    {"INVALID_STREAM", 0x103C}, {"INVALID_TTC_FILE", 0x103F}, {"INVALID_TTC_INDEX", 0x1040},
    {"INVALID_WX_DATA", 0x1041}, {"ITEM_NOT_FOUND", 0x1042}, {"LIBPNG_ERROR", 0x1043},
    {"NAME_INVALID_VALUE", 0x1044}, {"NAME_OUT_OF_RANGE", 0x1045}, {"PAGE_INVALID_PARAM_COUNT", 0x1048},
    {"PAGES_MISSING_KIDS_ENTRY", 0x1049}, {"PAGE_CANNOT_FIND_OBJECT", 0x104A},
    {"PAGE_CANNOT_GET_ROOT_PAGES", 0x104B}, {"PAGE_CANNOT_RESTORE_GSTATE", 0x104C},
    {"PAGE_CANNOT_SET_PARENT", 0x104D}, {"PAGE_FONT_NOT_FOUND", 0x104E}, {"PAGE_INVALID_FONT", 0x104F},
    {"PAGE_INVALID_FONT_SIZE", 0x1050}, {"PAGE_INVALID_GMODE", 0x1051}, {"PAGE_INVALID_INDEX", 0x1052},
    {"PAGE_INVALID_ROTATE_VALUE", 0x1053}, {"PAGE_INVALID_SIZE", 0x1054}, {"PAGE_INVALID_XOBJECT", 0x1055},
    {"PAGE_OUT_OF_RANGE", 0x1056}, {"REAL_OUT_OF_RANGE", 0x1057}, {"STREAM_EOF", 0x1058},
    {"STREAM_READLN_CONTINUE", 0x1059}, {"STRING_OUT_OF_RANGE", 0x105B}, {"THIS_FUNC_WAS_SKIPPED", 0x105C},
    {"TTF_CANNOT_EMBEDDING_FONT", 0x105D}, {"TTF_INVALID_CMAP", 0x105E}, {"TTF_INVALID_FOMAT", 0x105F},
    {"TTF_MISSING_TABLE", 0x1060}, {"UNSUPPORTED_FONT_TYPE", 0x1061}, {"UNSUPPORTED_FUNC", 0x1062},
    {"UNSUPPORTED_JPEG_FORMAT", 0x1063}, {"UNSUPPORTED_TYPE1_FONT", 0x1064}, {"XREF_COUNT_ERR", 0x1065},
    {"ZLIB_ERROR", 0x1066}, {"INVALID_PAGE_INDEX", 0x1067}, {"INVALID_URI", 0x1068},
    {"PAGE_LAYOUT_OUT_OF_RANGE", 0x1069}, {"PAGE_MODE_OUT_OF_RANGE", 0x1070},
    {"PAGE_NUM_STYLE_OUT_OF_RANGE", 0x1071}, {"ANNOT_INVALID_ICON", 0x1072},
    {"ANNOT_INVALID_BORDER_STYLE", 0x1073}, {"PAGE_INVALID_DIRECTION", 0x1074}, {"INVALID_FONT", 0x1075},
    {"PAGE_INSUFFICIENT_SPACE", 0x1076}, {nullptr, 0}};

// Empty means that no image is being worked on.
std::string ImageInProgressName;

// Builds one log line in pieces. The system's error text goes into the log only;
// Document.errorMessage keeps the bare message.
void RecordJobError(const char* message) {
  LogCallStart("Error: %s", message);
  if (Document.LastWindowsError != 0) {
    char text[512];
    SystemErrorText(static_cast<int>(Document.LastWindowsError), text, sizeof text);
    // System messages usually end in a line break, which would split the log line, so trailing
    // control characters are cut off.
    size_t length = strlen(text);
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) < 32) text[--length] = '\0';
    // A text that reports success says nothing about the failure and is left out.
    if (length > 0 && strstr(text, "completed successfully") == nullptr) LogAppend(" - %s", text);
  }
  LogAppendLine("%s", "");
  Document.errorMessage = message;
}

// For error 0x1017 with detail 2, what "a.jpg" and image "b.tif", the text becomes "0x1017 (2)
// FILE_OPEN_ERROR: a.jpg in [b.tif]". A null image falls back to the one in progress.
void RecordPdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, const char* what, const char* image) {
  const char* name = PdfErrorName(static_cast<uint32_t>(errorNo));
  char code[160];
  snprintf(code, sizeof code, "0x%04x (%u) %s", static_cast<unsigned>(errorNo), static_cast<unsigned>(detailNo), name);
  std::string text = code;
  if (what != nullptr && what[0] != '\0') text += std::string(": ") + what;
  text = NamingImage(text, image != nullptr ? image : ImageInProgressPath());
  LogLine("PDF Error %s", text.c_str());
  Document.errorMessage = text;
}

}  // namespace

// Codes outside the table give "UNKNOWN", so the result is never null.
const char* PdfErrorName(uint32_t code) {
  for (const PdfErrorNameRow* row = kPdfErrorNames; row->name; ++row)
    if (row->code == code) return row->name;
  return "UNKNOWN";
}

// Keeps the outer name in previous_, so scopes can nest: after an inner scope for b.png ends,
// errors name a.png again. A null path suspends the naming for its scope.
ImageInProgress::ImageInProgress(const char* path) : previous_(ImageInProgressName) {
  ImageInProgressName = path != nullptr ? path : "";
}

// Swapping allocates nothing, so the destructor cannot throw, even while a JobAbort is passing
// through.
ImageInProgress::~ImageInProgress() { ImageInProgressName.swap(previous_); }

// The pointer refers to the shared string and holds only until the next ImageInProgress starts or
// ends.
const char* ImageInProgressPath() { return ImageInProgressName.empty() ? nullptr : ImageInProgressName.c_str(); }

// A text that already contains the path is returned unchanged, so that no message names the same
// image twice.
std::string NamingImage(const std::string& text, const char* image) {
  if (image == nullptr || image[0] == '\0') return text;
  if (text.find(image) != std::string::npos) return text;
  return text + " in [" + image + "]";
}

void PdfErrorHandler(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData) {
  // Only the first error of a document is reported: libHaru raises further
  // errors while it unwinds its own call.
  if (Document.errorRecorded) return;
  // Set before the recording starts, so an error raised during it cannot lead to a second report.
  Document.errorRecorded = true;
  // Called from libHaru: nothing may be thrown back into it.
  try {
    // The job's own errors can arrive here too, marked by kJobErrorCode in both numbers, with the
    // message passed as userData.
    if (errorNo == kJobErrorCode && detailNo == kJobErrorCode && userData != nullptr) {
      RecordJobError(static_cast<const char*>(userData));
    } else {
      RecordPdfError(errorNo, detailNo, nullptr, nullptr);
    }
  } catch (...) {
    // Short enough for the string's own storage: no allocation.
    Document.errorMessage = "Out of memory";
  }
  ResetMetaConverter();
}

// Does not return. Without a file the message is used as it is; with one, the image in progress is
// named in preference to that file, which may be only a converted copy of it.
void RaiseJobError(const char* message, const char* file) {
  if (!Document.errorRecorded) {
    Document.errorRecorded = true;
    const char* image = ImageInProgressPath();
    RecordJobError(file == nullptr ? message : NamingImage(message, image ? image : file).c_str());
    ResetMetaConverter();
  }
  // Carries the recorded message, so when an earlier error exists, that one is reported and not
  // the message passed in.
  throw JobAbort{Document.errorMessage, file ? file : ""};
}

void RaisePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, const char* what, const char* image) {
  if (!Document.errorRecorded) {
    Document.errorRecorded = true;
    RecordPdfError(errorNo, detailNo, what, image);
    ResetMetaConverter();
  }
  throw JobAbort{Document.errorMessage, ""};
}

// Call it only inside a catch block: the bare throw raises the current exception again to sort it
// by type, and without one the program terminates. The static buffer needs no allocation, which
// matters when memory has run out, but the next call overwrites it.
const char* CaughtExceptionText() noexcept {
  static char text[300];
  try {
    // The specific types below derive from std::exception, so their handlers must stand before the
    // general one.
    throw;
  } catch (const std::bad_alloc&) {
    snprintf(text, sizeof text, "%s", "Out of memory");
  } catch (const std::length_error&) {
    // A size beyond what can be allocated.
    snprintf(text, sizeof text, "%s", "Out of memory");
  } catch (const std::system_error& e) {
    snprintf(text, sizeof text, "System resources exhausted: %s", e.what());
  } catch (const std::exception& e) {
    snprintf(text, sizeof text, "Unexpected failure: %s", e.what());
  } catch (...) {
    snprintf(text, sizeof text, "%s", "Unexpected failure");
  }
  return text;
}

// Exceptions must not cross libHaru's C code, so its handler just leaves a record and this turns
// it into a throw. Call it after libHaru calls and before relying on their results.
void CheckPdf() {
  if (Document.errorRecorded) throw JobAbort{Document.errorMessage, ""};
}

// Lets callers ask for the state without the throw of CheckPdf.
bool DocumentErrorRecorded() { return Document.errorRecorded; }
