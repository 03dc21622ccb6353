// Fuzzes the TIFF OCR reader: the header test, the directory walk to the
// first frames, the text clean-up and reading the frame text back as the
// page step does. The reader works on paths, so each input goes to a file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "job/ocr_text.h"
#include "job/temp_files.h"

// The settings store's own file would bring the whole API layer along; the
// reader reads only a few fields. Weak, so a build that links the store
// uses the real one.
__attribute__((weak)) JobSettings Settings;

namespace {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zbr-fuzz-ocr-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) abort();
    return std::string(made);
  }();
  static const bool removeAtExit = [] { return atexit([] { rmdir(folder.c_str()); }) == 0; }();
  (void)removeAtExit;
  return folder;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  return done == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = ScratchFolder();
  std::string input = folder + "/in.tif";
  if (!WriteInput(input, data, size)) return 0;

  Settings.includeOcrText = 1;
  Settings.saveOcrText = 0;
  IsTiffFile(input.c_str());
  for (int frame = 0; frame < 4; ++frame) {
    std::string framePath = folder + "/ZBRF00" + (frame == 0 ? "" : "-" + std::to_string(frame)) + ".png";
    SaveTiffOCRText(input.c_str(), frame, framePath.c_str());
    std::string text;
    ReadPageOcrText(framePath.c_str(), &text);
  }
  // One directory far down the chain, which loops must not make endless.
  SaveTiffOCRText(input.c_str(), 1 << 30, (folder + "/ZBRF00-99.png").c_str());
  DeleteTempFiles();
  unlink(input.c_str());
  return 0;
}
