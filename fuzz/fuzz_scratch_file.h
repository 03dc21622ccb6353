// A scratch file per fuzzing process, for targets whose code under test
// reads a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zbrfuzz {

// Made on first use with the given name stem, removed when the process exits.
inline const std::string& ScratchPath(const char* stem) {
  struct ScratchFile {
    std::string path;
    explicit ScratchFile(const char* name) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
      std::vector<char> buffer(pattern.begin(), pattern.end());
      buffer.push_back('\0');
      int fd = mkstemp(buffer.data());
      if (fd >= 0) {
        close(fd);
        path = buffer.data();
      }
    }
    ~ScratchFile() {
      if (!path.empty()) unlink(path.c_str());
    }
  };
  static const ScratchFile file(stem);
  return file.path;
}

// Replaces the file's contents; false when it cannot be written.
inline bool WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace zbrfuzz
