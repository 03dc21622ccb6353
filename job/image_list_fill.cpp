// Filling the image list: the image-type test and wildcard expansion.
#include <cstring>
#include <string>
#include <vector>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/input_type.h"
#include "platform/ascii.h"
#include "platform/dir_search.h"

namespace {

// The order does not affect the result, as one match is enough. The endings are compared without
// case, so "A.JPG" matches ".jpg".
const char* const kImageExtensions[] = {".jpg", ".png", ".gif", ".bmp", ".tga", ".tif", ".pcx", ".wmf", ".emf"};

void Note(const char* format, const char* text) {
  if (Settings.traceCalls) LogAppend(format, text);
}

}  // namespace

// IsSupportedImageFile is asked about an extension only when the path does not end with it.
bool PassesImageTypeTest(const char* path) {
  for (const char* extension : kImageExtensions)
    if (EndsWithNoCase(path, extension) || IsSupportedImageFile(path, extension)) return true;
  return false;
}

// Appends the matches to whatever the list already holds, without looking for duplicates, so a
// file matched by two patterns is listed twice. The result is 0 on every path, including a full
// list; callers see what was added from ImageList.imageCount.
int ExpandWildcardIntoImageList(const char* pattern) {
  Note("  Looking for images using wildcard match [%s]", pattern);
  std::vector<FoundEntry> entries = FindMatchingEntries(pattern);
  std::string folder = FolderPart(pattern);
  for (const FoundEntry& entry : entries) {
    // Checked before the slot is touched, so the index used below stays under kMaxImages.
    if (ImageList.imageCount >= kMaxImages) {
      if (Settings.traceCalls) LogAppend("  Max images (%d) in image list - stopping further matching", kMaxImages);
      return 0;
    }
    const char* name = entry.name.c_str();
    const unsigned skipMask = kAttrDirectory | kAttrHidden | kAttrSystem | kAttrSparse | kAttrOffline | kAttrEncrypted;
    // One of these attributes is enough to reject the entry; the tests below only name those that
    // are set for the trace.
    if (entry.attributes & skipMask) {
      Note("  Ignoring found file [%s] as has attributes set:", name);
      if (entry.attributes & kAttrDirectory) Note("%s", " directory");
      if (entry.attributes & kAttrEncrypted) Note("%s", " encrypted");
      if (entry.attributes & kAttrHidden) Note("%s", " hidden");
      if (entry.attributes & kAttrOffline) Note("%s", " offline");
      if (entry.attributes & kAttrSparse) Note("%s", " sparse");
      if (entry.attributes & kAttrSystem) Note("%s", " system");
      continue;
    }
    // No separator is added here, so a folder part that is not empty has to end with its own.
    std::string joined = folder + entry.name;
    if (joined.size() > kMaxPath) {
      // Never stored cut: a cut path would name another file.
      Note("  Ignoring found file [%s] as its path is longer than 260 characters", name);
      continue;
    }
    // The path is written into the next free slot before the type test, but imageCount moves only
    // after the entry has passed. A rejected entry therefore leaves no gap, and the next one
    // reuses the slot.
    char* slot = ImageList.imagePaths[ImageList.imageCount];
    memcpy(slot, joined.c_str(), joined.size() + 1);
    // Clears a text left from earlier use of this slot, so that it does not attach to the new
    // image.
    ImageList.bookmarkTexts[ImageList.imageCount][0] = '\0';
    if (!PassesImageTypeTest(slot)) {
      Note("  Ignoring found file [%s] as not an expected image extension", name);
      slot[0] = '\0';
      continue;
    }
    // Slots count from 0 and the trace from 1: with imageCount at 4 the file is in slot 4 and is
    // reported as image 5.
    if (Settings.traceCalls) LogAppend("  Found image file %d [%s]", ImageList.imageCount + 1, name);
    ++ImageList.imageCount;
  }
  if (Settings.traceCalls) LogAppend("  Wildcard match finished");
  return 0;
}
