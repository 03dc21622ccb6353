// Run control: the image list exports, the log switches and ZBR_MakePDF.
#include <cstring>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "api/export_guard.h"
#include "core/trace.h"
#include "include/zembra.h"
#include "job/batch_driver.h"
#include "job/input_type.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Collects image paths in the shared ImageList and runs the conversion over them. A host adds
// paths first; ZBR_MakePDF then checks the output name, hands over to RunConversion and resets the
// settings, whether the run succeeded or not. The image count marks what belongs to the list: a
// slot is filled first and counted last, so an entry refused halfway is overwritten by the next
// one. Wildcards are expanded while adding only if ZBR_ResolveWildcardFilenames was called before;
// otherwise the pattern itself is stored.
constexpr int kLibraryVersion = 275;

bool HasWildcard(const char* path) { return strchr(path, '*') != nullptr || strchr(path, '?') != nullptr; }

// Only starts the trace line; the export finishes it through LogResult. A null path must not reach
// HasWildcard, because strchr needs a string.
void TraceAddCall(const char* name, const char* path, const char* text, bool withText) {
  if (!Settings.traceCalls) return;
  std::string line = name;
  line += '(';
  AppendTraceArg(line, path);
  if (withText) {
    line += ", ";
    AppendTraceArg(line, text);
  }
  line += ')';
  if (path != nullptr && HasWildcard(path)) line += " Note: wildcard character detected";
  LogCallStart("%s", line.c_str());
}

// Stores path into the next slot; 1 when it does not fit (not counted).
int StorePathInNextSlot(const char* path) {
  if (strlen(path) > kMaxPath) return 1;
  CopyBoundedString(path, ImageList.imagePaths[ImageList.imageCount], kMaxPath);
  // The slot may still hold the text of an earlier entry, so it is emptied here; AddImageBookmark
  // writes its text after this.
  ImageList.bookmarkTexts[ImageList.imageCount][0] = '\0';
  return 0;
}

int AddImage(const char* path) {
  if (path == nullptr) return 3;
  if (ImageList.imageCount >= kMaxImages) return 2;
  if (HasWildcard(path)) {
    if (Settings.resolveWildcards) return ExpandWildcardIntoImageList(path);
    if (!PassesImageTypeTest(path)) return 3;
  } else {
    if (!PassesImageTypeTest(path)) return 3;
    // Only a plain path is tested for existence, as an unresolved pattern names no single file.
    if (!FileExists(path)) return 4;
  }
  if (StorePathInNextSlot(path) != 0) return 1;
  ++ImageList.imageCount;
  return 0;
}

int AddImageBookmark(const char* path, const char* text) {
  if (path == nullptr) return 3;
  if (text == nullptr) return 4;
  if (ImageList.imageCount >= kMaxImages) return 2;
  bool wildcard = HasWildcard(path);
  if (wildcard && Settings.resolveWildcards) {
    // Index of the first slot the expansion will fill, and the only one that gets the text: with 5
    // images listed and 3 matches, the bookmark goes to slot 5.
    int before = ImageList.imageCount;
    ExpandWildcardIntoImageList(path);
    if (ImageList.imageCount == before) return 0;
    if (CopyBoundedString(text, ImageList.bookmarkTexts[before], 256) != 0) return 4;
    ImageList.hasBookmarks = 1;
    return 0;
  }
  if (!PassesImageTypeTest(path)) return 3;
  if (!wildcard && !FileExists(path)) return 5;
  if (StorePathInNextSlot(path) != 0) return 1;
  // Tested before the count rises, so a text over 256 characters refuses the whole entry and its
  // slot is used again.
  if (strlen(text) > 256) return 4;
  CopyBoundedString(text, ImageList.bookmarkTexts[ImageList.imageCount], 256);
  ImageList.hasBookmarks = 1;
  ++ImageList.imageCount;
  return 0;
}

// The name the worker writes: ".pdf" added when the name lacks it.
std::string PdfNameAsWritten(const char* output) {
  std::string name = output;
  if (!EndsWithNoCase(output, ".pdf")) name += ".pdf";
  return name;
}

// True for *.pdf with or without a folder before it. The length of five leaves room for the star
// and the extension alone, so a*.pdf is an ordinary name.
bool IsBatchOutput(const char* output) {
  const char* file = FileNamePart(output);
  return strlen(file) == 5 && file[0] == '*' && EndsWithNoCase(file, ".pdf");
}

// With tracing on, the error continues the line of the traced call; otherwise it gets a line of
// its own.
void ReportRunError(const char* message) {
  if (Settings.traceCalls) {
    LogAppend("ERROR: %s", message);
  } else {
    LogLine("ERROR: %s", message);
  }
}

// The one writer of the last-error text: every failure reaches the host
// through it.
int Fail(int code, const std::string& message) {
  SetLastErrorMessage("%s", message.c_str());
  return code;
}

// A failed run's text into the caller's buffer, when one was given.
bool CopyRunError(char* errorText, unsigned int errorTextSize) {
  // A size of 1 has room for the terminator only, so no text can be delivered and the caller
  // returns 1 instead of 3.
  if (errorText == nullptr || errorTextSize <= 1) return false;
  // strncpy adds no terminator when it cuts; the zeroed last byte provides it.
  memset(errorText, 0, errorTextSize);
  strncpy(errorText, LastErrorMessage(), errorTextSize - 1);
  return true;
}

int MakePdf(const char* output, int options, char* errorText, unsigned int errorTextSize) {
  Settings.openInViewer = options & 1;
  // A null name is treated as an empty one, so strlen is valid and both end in the same error
  // below.
  if (output == nullptr) output = "";
  if (strlen(output) > kMaxPath) {
    // A cut name would write (and first delete) some other file.
    ReportRunError("PDF output filename is longer than 260 characters");
    return Fail(1, "PDF output filename is longer than 260 characters");
  }
  CopyBoundedString(output, Settings.outputPath, kMaxPath);
  if (Settings.outputPath[0] == '\0') {
    ReportRunError("No PDF output filename specified");
    return Fail(1, "No PDF output filename specified");
  }
  if (ImageList.imageCount == 0) {
    ReportRunError("No image files specified");
    return Fail(5, "No image files specified");
  }
  if (!Settings.preventPdfOverwrite && !IsBatchOutput(Settings.outputPath)) {
    // The old PDF is replaced only by the save of the new one, so a failed
    // run leaves it in place; here it is only checked that it can be.
    std::string target = PdfNameAsWritten(Settings.outputPath);
    if (FileExists(target.c_str())) {
      char message[1024];
      if (!CanReplaceFile(target.c_str(), message, sizeof message)) {
        if (errorText != nullptr && errorTextSize >= 1) {
          memset(errorText, 0, errorTextSize);
          strncpy(errorText, message, errorTextSize - 1);
        }
        return 4;
      }
    }
  }
  JobResult run = RunConversion();
  // Code 1 is the one that comes with a message. Fail has to record it before CopyRunError reads
  // it back; 3 then tells the caller that its buffer holds the text.
  if (run.code != 1) return run.code;
  Fail(1, run.message);
  return CopyRunError(errorText, errorTextSize) ? 3 : 1;
}

}  // namespace

extern "C" ZBR_API int ZBR_GetDLLVersion(void) {
  return GuardedExport(kLibraryVersion, [] {
    if (Settings.traceCalls) LogCallStart("ZBR_GetDLLVersion()");
    return LogResultSuccess(kLibraryVersion);
  });
}

extern "C" ZBR_API int ZBR_CountImages(void) {
  // The count is also the failure value, so the caller gets it even when the tracing throws.
  return GuardedExport(ImageList.imageCount, [] {
    if (Settings.traceCalls) LogCallStart("ZBR_CountImages");
    return LogResultSuccess(ImageList.imageCount);
  });
}

extern "C" ZBR_API void ZBR_Reset(void) {
  GuardedExportVoid([] {
    LogCallNoArgs("ZBR_Reset");
    ResetSettings(1);
  });
}

extern "C" ZBR_API void ZBR_ResolveWildcardFilenames(void) {
  GuardedExportVoid([] {
    LogCallNoArgs("ZBR_ResolveWildcardFilenames");
    Settings.resolveWildcards = 1;
  });
}

extern "C" ZBR_API int ZBR_AddImage(const char* path) {
  return GuardedExport(1, [&] {
    TraceAddCall("ZBR_AddImage", path, nullptr, false);
    return LogResult(AddImage(path));
  });
}

extern "C" ZBR_API int ZBR_AddImageBookmark(const char* path, const char* text) {
  return GuardedExport(1, [&] {
    TraceAddCall("ZBR_AddImageBookmark", path, text, true);
    return LogResult(AddImageBookmark(path, text));
  });
}

extern "C" ZBR_API int ZBR_MakePDF(const char* output, int options, char* errorText, unsigned int errorTextSize) {
  int result;
  // Written out because GuardedExport can only return a fixed code, and here the handler has to
  // fill the caller's buffer before the code is known.
  try {
    TraceCall(TraceStart::Call, "ZBR_MakePDF", output, options, static_cast<const void*>(errorText), errorTextSize);
    result = MakePdf(output, options, errorText, errorTextSize);
  } catch (...) {
    // What the run could not hold back (out of memory ...) fails it like
    // any other error, with its text.
    ReportExportException();
    result = CopyRunError(errorText, errorTextSize) ? 3 : 1;
  }
  // Reached after a normal and after a throwing run. It has its own guard, so an exception from
  // the reset cannot change the result.
  GuardedExportVoid([&] { ResetSettings(options & 2); });
  return GuardedExport(result, [&] { return LogResult(result); });
}

extern "C" ZBR_API int ZBR_Log(const char* path, int flags) {
  return GuardedExport(1, [&] {
    if (path == nullptr || strlen(path) > kMaxPath) return 1;
    // Ends keeping the old log open before the path changes; the new choice is applied once the
    // new path is stored.
    SetLogKeepOpen(0);
    CopyBoundedString(path, Settings.logPath, kMaxPath);
    Settings.logImageDetails = (flags & 1) ? 1 : 0;
    Settings.logFontDetails = (flags & 2) ? 1 : 0;
    Settings.logBatesNumber = (flags & 8) ? 1 : 0;
    Settings.logGlyphs = (flags & 16) ? 1 : 0;
    Settings.traceCalls = (flags & 32) ? 1 : 0;
    SetLogKeepOpen((flags & 64) ? 1 : 0);
    LogLine("Zembra Dynamic Link Library %s", "v2.75");
    LogSystemInfo();
    // Traced at the end, since this very call may be the one that turns tracing on.
    if (Settings.traceCalls) LogLine("ZBR_Log(\"%s\", %d) -> 0 (success)", path, flags);
    return 0;
  });
}

extern "C" ZBR_API void ZBR_SilentRunning(void) {
  GuardedExportVoid([] {
    LogCallNoArgs("ZBR_SilentRunning");
    Settings.silentRunning = 1;
  });
}
