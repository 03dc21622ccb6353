// libFuzzer target: the JPEG header reader and the delayed JPEG image
// (loaded from a file, copied into a document saved to memory).
#include "pdfext/delayed_jpeg.h"

#include <hpdf.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One scratch file per fuzzing process, removed when it exits.
struct TempFile {
  std::string path;
  TempFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zbr-fuzz-jpeg-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) {
      close(fd);
      path = name.data();
    }
  }
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

const std::string& TempPath() {
  static const TempFile file;
  return file.path;
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JpegHeaderInfo info;
  PdfExtError err;
  if (ReadJpegHeaderFromMemory(data, size, &info, &err) != HPDF_OK) return 0;
  // Only files whose header reads get as far as a document.
  if (info.width > 100000 || info.height > 100000) return 0;
  if (TempPath().empty() || !WriteAll(TempPath(), data, size)) return 0;
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (pdf == nullptr) return 0;
  HPDF_Image image = LoadDelayedJpegImage(pdf, TempPath().c_str(), &err);
  if (image != nullptr) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_DrawImage(page, image, 0, 0, 100, 100);
    HPDF_SaveToStream(pdf);
  }
  HPDF_Free(pdf);
  return 0;
}
