/*
 * Turns an image list into one PDF, or into a batch when the output name is "*.pdf". A batch makes
 * either one PDF per folder matched by a single wildcard, or one per image, with list entries that
 * may be names or wildcards. Both ways go through the shared Settings.outputPath and ImageList: an
 * output name and image paths are stored there, then ConvertImagesToPDF is called with an
 * inclusive range of slots. Folder recursion runs through a Walk handed down the calls, and the
 * first non-zero result code ends the batch.
 */
#include "job/batch_driver.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/job_state.h"
#include "job/run_outputs.h"
#include "job/worker.h"
#include "platform/ascii.h"
#include "platform/dir_search.h"
#include "platform/paths.h"

namespace {

// Folder part of the batch output name, set by RunConversion before any walk starts. When empty,
// as for plain "*.pdf", the PDFs go beside their images.
std::string BatchFolder;

// kAttrLink is not in the mask, so a link to a file still counts as an image unless another of
// these bits is set.
constexpr unsigned kExcluded = kAttrDirectory | kAttrHidden | kAttrSystem | kAttrSparse | kAttrOffline | kAttrEncrypted;

bool HasWildcard(const char* text) { return strchr(text, '*') || strchr(text, '?'); }

// Stores an output name, refusing one that does not fit rather than cutting.
JobResult SetOutputPath(const std::string& name) {
  // A name of exactly kMaxPath characters passes, and the copy below then moves kMaxPath + 1
  // bytes, terminator included.
  if (name.size() > kMaxPath) {
    LogLine("ERROR: Output name [%s] is longer than 260 characters", name.c_str());
    return JobResult{1, "PDF output filename is longer than 260 characters"};
  }
  memcpy(Settings.outputPath, name.c_str(), name.size() + 1);
  return JobResult{};
}

// The text after the last '.' becomes "pdf", or ".pdf" is appended.
std::string WithPdfExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/scan" becomes "a.b/scan.pdf", while
  // "a.b/scan.tif" becomes "a.b/scan.pdf" by replacement.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".pdf";
  return name.substr(0, dot + 1) + "pdf";
}

std::string FilePartOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folders one recursive walk has entered. A folder is entered once,
// whatever names lead to it, and links to folders are not followed: a link
// to "." would otherwise repeat the walk until the names grew too long.
struct Walk {
  std::set<FileIdentity> entered;

  // Starts the walk at a pattern's own folder.
  explicit Walk(const std::string& pattern) {
    FileIdentity root;
    std::string folder = FolderPart(pattern.c_str());
    if (IdentityOf(folder, &root)) entered.insert(root);
  }
};

// Sub-folders of a pattern's folder that the walk has not entered yet, each
// as its sub-pattern; they count as entered from here on.
std::vector<std::string> SubPatterns(const std::string& pattern, Walk& walk) {
  std::string folder = FolderPart(pattern.c_str());
  std::string filePart = pattern.substr(folder.size());
  std::vector<std::string> result;
  std::string search = folder + "*";
  for (const FoundEntry& entry : FindMatchingEntries(search.c_str())) {
    // Links are skipped before the insert, so meeting a link first does not mark its target as
    // entered and hide the real folder. Hidden and system folders are still walked, since
    // kExcluded is not applied here.
    if (!(entry.attributes & kAttrDirectory) || (entry.attributes & kAttrLink)) continue;
    if (!walk.entered.insert(entry.identity).second) continue;
    result.push_back(folder + entry.name + "/" + filePart);
  }
  return result;
}

// Adds one for a folder however many images match, hence the break. It uses up its Walk, so the
// conversion needs a fresh one.
void CountDirectoriesWithMatches(const std::string& pattern, int* count, Walk& walk) {
  for (const FoundEntry& entry : FindMatchingEntries(pattern.c_str())) {
    if (!(entry.attributes & kExcluded)) {
      ++*count;
      break;
    }
  }
  if (Settings.recurseDirectories)
    for (const std::string& sub : SubPatterns(pattern, walk)) CountDirectoriesWithMatches(sub, count, walk);
}

void CountWildcardMatches(const std::string& pattern, int* count, Walk& walk) {
  for (const FoundEntry& entry : FindMatchingEntries(pattern.c_str()))
    if (!(entry.attributes & kExcluded)) ++*count;
  if (Settings.recurseDirectories)
    for (const std::string& sub : SubPatterns(pattern, walk)) CountWildcardMatches(sub, count, walk);
}

// Calls back into the converter that called it, which makes the walk depth-first. The sub-folders
// of one level are listed and marked as entered before the first of them is converted.
JobResult RecurseInto(const std::string& pattern, JobResult (*convert)(const std::string&, int, Walk&), int slot,
                      Walk& walk) {
  LogLine("Checking for sub-directories to recurse into");
  bool entered = false;
  for (const std::string& sub : SubPatterns(pattern, walk)) {
    entered = true;
    LogLine("Recursing into directory [%s]", sub.c_str());
    JobResult r = convert(sub, slot, walk);
    if (r.code != 0) return r;
  }
  if (!entered) LogLine("No sub-directories to recurse into");
  return JobResult{};
}

JobResult ConvertWildcardPerDirectory(const std::string& pattern, int /*unused*/, Walk& walk) {
  LogLine("Wildcard image file [%s]", pattern.c_str());
  std::string folder = FolderPart(pattern.c_str());
  std::vector<FoundEntry> entries = FindMatchingEntries(pattern.c_str());
  // Each folder refills the image list from slot 0, overwriting the previous folder's paths and
  // the caller's pattern.
  ImageList.imageCount = 0;
  for (const FoundEntry& entry : entries) {
    if (entry.attributes & kExcluded) continue;
    // Checked before the copy, so no slot past the array is written. The folder that overflows
    // gets no PDF, though earlier folders have already been converted.
    if (ImageList.imageCount >= kMaxImages) return JobResult{4, ""};
    std::string path = folder + entry.name;
    if (path.size() > kMaxPath) {
      LogLine("Note: Ignoring [%s] as its path is longer than 260 characters", path.c_str());
      continue;
    }
    memcpy(ImageList.imagePaths[ImageList.imageCount], path.c_str(), path.size() + 1);
    ++ImageList.imageCount;
  }
  if (!entries.empty()) {
    // Drops the trailing slash but keeps the root: "scans/" gives "scans", "/" stays "/", and an
    // empty folder becomes ".".
    std::string folderPath = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder.empty() ? std::string(".") : std::string("/");
    std::string folderName = FilePartOf(folderPath);
    // These folders have no name to lend the PDF. With no batch folder, the pattern "*.tif" ends
    // up as "./images.pdf".
    if (folderName.empty() || folderName == "." || folderName == "..") folderName.assign("images");
    std::string output = !BatchFolder.empty() ? BatchFolder + folderName
                                        : folderPath + (folderPath == "/" ? "" : "/") + folderName + ".pdf";
    JobResult r = SetOutputPath(output);
    if (r.code == 0) r = ConvertImagesToPDF(0, ImageList.imageCount - 1);
    if (r.code != 0) return r;
  }
  if (Settings.recurseDirectories) return RecurseInto(pattern, ConvertWildcardPerDirectory, 0, walk);
  return JobResult{};
}

// Reuses the one slot for each match in turn, so the number of matches is not bounded by
// kMaxImages and later list entries stay intact.
JobResult ConvertWildcardPerImage(const std::string& pattern, int slot, Walk& walk) {
  LogLine("Wildcard image file [%s]", pattern.c_str());
  std::string folder = FolderPart(pattern.c_str());
  for (const FoundEntry& entry : FindMatchingEntries(pattern.c_str())) {
    if (entry.attributes & kExcluded) continue;
    std::string path = folder + entry.name;
    if (path.size() > kMaxPath) {
      LogLine("Note: Ignoring [%s] as its path is longer than 260 characters", path.c_str());
      continue;
    }
    memcpy(ImageList.imagePaths[slot], path.c_str(), path.size() + 1);
    // With batch folder "out/", "scans/may/a.tif" becomes "out/a.pdf": the sub-folder is not
    // carried over. Without one it becomes "scans/may/a.pdf".
    std::string output = WithPdfExtension(!BatchFolder.empty() ? BatchFolder + entry.name : path);
    JobResult r = SetOutputPath(output);
    if (r.code == 0) r = ConvertImagesToPDF(slot, slot);
    if (r.code != 0) return r;
  }
  if (Settings.recurseDirectories) return RecurseInto(pattern, ConvertWildcardPerImage, slot, walk);
  return JobResult{};
}

bool IsBatchName(const char* output) {
  const char* file = FileNamePart(output);
  return strlen(file) == 5 && file[0] == '*' && EndsWithNoCase(file, ".pdf");
}

}  // namespace

JobResult RunConversion() {
  PdfsProduced = 0;
  BatchFolder.clear();
  StartRunOutputs();
  if (!IsBatchName(Settings.outputPath)) return ConvertImagesToPDF(0, ImageList.imageCount - 1);

  std::string folder = FolderPart(Settings.outputPath);
  // Must be taken now, because SetOutputPath overwrites Settings.outputPath for each PDF.
  BatchFolder = folder;

  if (Settings.pdfPerDirectory) {
    if (ImageList.imageCount > 1) return JobResult{2, ""};
    // Copied because the walk rewrites imagePaths from slot 0.
    std::string pattern = ImageList.imagePaths[0];
    if (!HasWildcard(pattern.c_str())) return JobResult{3, ""};
    if (Settings.progressWidth > 0) {
      int n = 0;
      Walk counting(pattern);
      CountDirectoriesWithMatches(pattern, &n, counting);
      LogLine("Estimate that %d PDFs will be produced (one per directory)", n);
    }
    Walk walk(pattern);
    JobResult r = ConvertWildcardPerDirectory(pattern, 0, walk);
    if (r.code == 0) LogLine("%li PDFs produced", PdfsProduced);
    return r;
  }

  if (Settings.progressWidth > 0) {
    int n = 0;
    for (int i = 0; i < ImageList.imageCount; ++i) {
      if (HasWildcard(ImageList.imagePaths[i])) {
        // A new Walk per entry, as in the conversion loop below: two patterns on the same folder
        // are both counted in full.
        Walk counting(ImageList.imagePaths[i]);
        CountWildcardMatches(ImageList.imagePaths[i], &n, counting);
      } else {
        ++n;
      }
    }
    LogLine("Estimate that %d PDFs will be produced (one per image)", n);
  }
  JobResult r;
  // The per-image walk leaves imageCount alone, so this stays the number of list entries, not of
  // PDFs.
  int count = ImageList.imageCount;
  for (int i = 0; i < count && r.code == 0; ++i) {
    // The pattern is copied before the walk rewrites its slot.
    std::string entry = ImageList.imagePaths[i];
    if (HasWildcard(entry.c_str())) {
      Walk walk(entry);
      r = ConvertWildcardPerImage(entry, i, walk);
    } else {
      std::string output = WithPdfExtension(!BatchFolder.empty() ? BatchFolder + FilePartOf(entry) : entry);
      r = SetOutputPath(output);
      if (r.code == 0) r = ConvertImagesToPDF(i, i);
    }
  }
  // Logged after a failure too, unlike the per-directory total.
  LogLine("%li PDFs produced", PdfsProduced);
  return r;
}
