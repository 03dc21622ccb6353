/*
 * Decides whether a file counts as a requested image type through the extension options.
 * IsSupportedImageFile tries the numeric-extension option, then the .tmp option, then the
 * extension map, and the first match answers true. Of these, only map rows marked "...." look
 * inside the file: PassesContentTest then checks its leading bytes, mostly fetched by ReadHead,
 * against the requested type.
 */
#include "job/input_type.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace {

// Reads the first count bytes of a regular file; FIFOs and devices are never
// opened, so a type test cannot block or consume a stream.
bool ReadHead(const char* path, unsigned char* bytes, size_t count) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<unsigned long long>(st.st_size) < count) return false;
  // The path may have been replaced since stat; with O_NONBLOCK, opening a FIFO for reading
  // returns at once instead of waiting for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  size_t got = 0;
  // read may deliver fewer bytes than asked, so the loop resumes at got; end of file or an error
  // leaves got below count and the result false.
  while (got < count) {
    ssize_t r = read(fd, bytes + got, count - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return got == count;
}

// Assembled byte by byte, so host byte order and alignment do not matter: 09 00 gives 9.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool IsPlainWmf(const char* path) {
  unsigned char h[18];
  if (!ReadHead(path, h, sizeof h)) return false;
  uint16_t type = Le16(h), headerWords = Le16(h + 2), version = Le16(h + 4);
  return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

bool IsEnhancedMetafile(const char* path) {
  unsigned char h[88];
  if (!ReadHead(path, h, sizeof h)) return false;
  // EMR_HEADER first, with the " EMF" signature at offset 40.
  return Le32(h) == 1 && Le32(h + 4) >= 88 && Le32(h + 40) == 0x464D4520u;
}

bool PassesContentTest(const char* path, const char* extension) {
  unsigned char h[128];
  if (AsciiEqualNoCase(extension, ".tif")) return IsTiffFile(path);
  if (AsciiEqualNoCase(extension, ".wmf")) return IsPlaceableWmf(path) || IsPlainWmf(path);
  if (AsciiEqualNoCase(extension, ".emf")) return IsEnhancedMetafile(path);
  if (AsciiEqualNoCase(extension, ".bmp")) return ReadHead(path, h, 16) && h[0] == 'B' && h[1] == 'M';
  if (AsciiEqualNoCase(extension, ".png")) return ReadHead(path, h, 8) && png_sig_cmp(h, 0, 8) == 0;
  if (AsciiEqualNoCase(extension, ".pcx"))
    return ReadHead(path, h, 128) && h[0] == 0x0A && h[1] <= 5 && h[2] == 1;
  // No signature is compared here; type, depth, width and height must all be plausible together.
  if (AsciiEqualNoCase(extension, ".tga")) {
    if (!ReadHead(path, h, 18)) return false;
    static const unsigned char kTypes[] = {1, 2, 3, 9, 10, 11, 32, 33};
    static const unsigned char kDepths[] = {8, 15, 16, 24, 32};
    bool typeOk = memchr(kTypes, h[2], sizeof kTypes) != nullptr;
    bool depthOk = memchr(kDepths, h[16], sizeof kDepths) != nullptr;
    return typeOk && depthOk && Le16(h + 12) > 0 && Le16(h + 14) > 0;
  }
  if (AsciiEqualNoCase(extension, ".gif"))
    return ReadHead(path, h, 6) && memcmp(h, "GIF8", 4) == 0;
  if (AsciiEqualNoCase(extension, ".jpg")) return ReadHead(path, h, 6) && h[0] == 0xFF && h[1] == 0xD8;
  // An extension without a test above, such as .jpeg, gives false.
  return false;
}

}  // namespace

bool IsPlaceableWmf(const char* path) {
  unsigned char h[22];
  return ReadHead(path, h, sizeof h) && Le32(h) == 0x9AC6CDD7u;
}

bool IsSupportedImageFile(const char* path, const char* extension) {
  if (path == nullptr || extension == nullptr) return false;

  const char* dot = strrchr(path, '.');
  // Only the first character after the last dot must be a digit, so scan.001 and scan.1a both
  // qualify. An empty numericExtAs turns the option off.
  if (dot && dot[1] >= '0' && dot[1] <= '9' && Settings.numericExtAs[0] &&
      AsciiEqualNoCase(extension, Settings.numericExtAs))
    return true;

  if (EndsWithNoCase(path, ".tmp") && Settings.tmpExtAs[0] && AsciiEqualNoCase(extension, Settings.tmpExtAs))
    return true;

  for (int i = 0; i < Settings.extensionMapCount && i < kExtensionMapRows; ++i) {
    const ExtensionMapRow& row = ExtensionMapTable[i];
    if (!EndsWithNoCase(path, row.extension)) continue;
    // Four dots leave the decision to the content. A failed test does not end the search: a later
    // row for the same extension can still match.
    if (strcmp(row.treatAs, "....") == 0) {
      if (FileExists(path) && PassesContentTest(path, extension)) return true;
    } else if (AsciiEqualNoCase(extension, row.treatAs)) {
      return true;
    }
  }
  return false;
}
