/*
 * Gives an image that could not be read its configured treatment: a copy, a move, then a
 * placeholder page or a skip. HandleFailedImage drives it with the global Settings, and its result
 * tells the caller whether to carry on or end the run. Copying and moving only log their failures,
 * while a libHaru error on the placeholder page throws JobAbort. That page expands its text,
 * converts it to WinAnsi and counts itself in Document.PageCounter.
 */
#include "job/failure_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "job/bates.h"
#include "job/document_state.h"
#include "job/error_handler.h"
#include "job/job_state.h"
#include "pdfext/pdfext.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {


// A name in the folder that does not exist yet: name, name-1, name-2 ...
std::string FreeTargetIn(const char* folder, const char* fileName) {
  std::string first = TargetIn(folder, fileName);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link whose target is gone still counts as taken.
  if (lstat(first.c_str(), &st) != 0) return first;
  std::string name = fileName;
  size_t dot = name.rfind('.');
  // The number goes before the last dot: "scan.v2.tif" gives "scan.v2-1.tif". Without a dot, or
  // with only a leading one, the whole name is the stem, so ".tif" gives ".tif-1".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = stem.size() == name.size() ? std::string() : name.substr(dot);
  for (int k = 1; k < 100000; ++k) {
    std::string candidate = TargetIn(folder, (stem + "-" + std::to_string(k) + extension).c_str());
    if (lstat(candidate.c_str(), &st) != 0) return candidate;
  }
  // Empty tells the caller that every number up to 99999 is taken.
  return std::string();
}


void CopyFailedImage(const char* path, const char* fileName) {
  // The result is not checked: the folder usually exists already, and if it cannot be made the
  // copy fails and logs that.
  mkdir(Settings.failCopyDir, 0777);
  std::string target = TargetIn(Settings.failCopyDir, fileName);
  if (target.size() > kMaxPath) {
    LogLine("ERROR: Failed image did not copy to [%s], error=%d", target.c_str(), ENAMETOOLONG);
    return;
  }
  if (CopyFileReplacing(path, target.c_str())) {
    LogLine("Failed image copied to [%s]", target.c_str());
  } else {
    LogLine("ERROR: Failed image did not copy to [%s], error=%d", target.c_str(), errno);
  }
}

// A move never replaces a file already in the folder: an earlier failed
// image of the same name is kept and this one gets a numbered name.
void MoveFailedImage(const char* path, const char* fileName) {
  mkdir(Settings.failMoveDir, 0777);
  std::string target = FreeTargetIn(Settings.failMoveDir, fileName);
  if (target.empty() || target.size() > kMaxPath) {
    LogLine("ERROR: Failed image did not move to [%s], error=%d", TargetIn(Settings.failMoveDir, fileName).c_str(),
            target.empty() ? EEXIST : ENAMETOOLONG);
    return;
  }
  // link() refuses an existing name; across file systems the file is copied.
  bool moved = link(path, target.c_str()) == 0 || (errno == EXDEV && CopyToNewFile(path, target.c_str()));
  // The source is removed only after the link or copy reported success, so a failed move leaves it
  // where it was.
  if (moved) {
    unlink(path);
    LogLine("Failed image moved to [%s]", target.c_str());
  } else {
    LogLine("ERROR: Failed image did not move to [%s], error=%d", target.c_str(), errno);
  }
}

void AddFailedImagePage(HPDF_Doc doc, const char* fileName) {
  HPDF_Page page = HPDF_AddPage(doc);
  CheckPdf();
  if (Settings.outlineEnabled && Document.OutlineRootItem != nullptr) {
    HPDF_Outline item = CreateOutlineItem(doc, Document.OutlineRootItem, fileName);
    HPDF_Destination destination = HPDF_Page_CreateDestination(page);
    CheckPdf();
    if (item != nullptr && destination != nullptr) HPDF_Outline_SetDestination(item, destination);
    CheckPdf();
  }
  const float width = Settings.failPageWidth, height = Settings.failPageHeight;
  HPDF_Page_SetWidth(page, width);
  HPDF_Page_SetHeight(page, height);
  const RgbColor& c = Settings.failPageColor;
  HPDF_Page_SetRGBFill(page, c.red, c.green, c.blue);
  HPDF_Page_Rectangle(page, 0, 0, width, height);
  HPDF_Page_Fill(page);
  CheckPdf();
  char text[761];
  ExpandFailedImageText(text, fileName);
  std::string winAnsi;
  Utf8ToWinAnsi(text, winAnsi);
  ApplyFontBlock(page, Settings.failPageFont);
  HPDF_Page_BeginText(page);
  {
    // Text that does not fit is left out; that is not an error of the run.
    ErrorHandlerRemoved removed(doc);
    // The text box spans the page width, from two thirds of the height down to the bottom edge.
    HPDF_STATUS status =
        HPDF_Page_TextRect(page, 0, height * 2 / 3, width, 0, winAnsi.c_str(), HPDF_TALIGN_CENTER, nullptr);
    if (status == HPDF_PAGE_INSUFFICIENT_SPACE || HPDF_GetError(doc) == HPDF_PAGE_INSUFFICIENT_SPACE)
      HPDF_ResetError(doc);
    if (HPDF_GetError(doc) != HPDF_OK) {
      // Both codes are read before the reset, which clears them.
      HPDF_STATUS code = HPDF_GetError(doc), detail = HPDF_GetErrorDetail(doc);
      HPDF_ResetError(doc);
      RaisePdfError(code, detail);
    }
  }
  HPDF_Page_EndText(page);
  CheckPdf();
  // Reached only when every check passed, so a page that failed halfway is not counted.
  ++Document.PageCounter;
}

}  // namespace

void ExpandFailedImageText(char* out, const char* fileName) {
  memset(out, 0, 761);
  size_t room = 760, length = 0;
  const size_t nameLength = strlen(fileName);
  for (const char* p = Settings.failPageText; *p && room >= 1;) {
    if (strncmp(p, "FN-NAME", 7) == 0) {
      p += 7;
      // A name longer than the space left is cut to fit, and the expansion ends there. The byte at
      // index 760 stays for the terminator.
      size_t n = nameLength <= room ? nameLength : room;
      memcpy(out + length, fileName, n);
      length += n;
      room -= n;
      if (n < nameLength) break;
    } else {
      out[length++] = *p++;
      --room;
    }
  }
  out[length] = '\0';
}

bool HandleFailedImage(HPDF_Doc doc, const char* path, const char* reason) {
  const char* fileName = FileNamePart(path);
  // The copy comes first because a successful move removes the file at path. Both happen even when
  // the function then returns false.
  if (Settings.failCopyDir[0] != '\0') CopyFailedImage(path, fileName);
  if (Settings.failMoveDir[0] != '\0') MoveFailedImage(path, fileName);
  // With both set, the placeholder text wins over the skip.
  const bool taken = Settings.failPageText[0] != '\0' || Settings.failSkip;
  if (!taken) return false;
  // The reason names the image it is about (the input, not a frame or
  // temporary file made from it).
  const char* image = ImageInProgressPath();
  const std::string named = reason != nullptr ? NamingImage(reason, image != nullptr ? image : path) : std::string();
  if (Settings.failPageText[0] == '\0') LogLine("Skipping over failed image");
  if (reason != nullptr) LogLine("ERROR: %s", named.c_str());
  // Must precede the placeholder page: a load error still standing would be taken there for an
  // error of the text and end the run.
  HPDF_ResetError(doc);
  if (Settings.failPageText[0] != '\0') AddFailedImagePage(doc, fileName);
  return true;
}
