#include "platform/temp_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string TempFolder(const char* configured) {
  std::string folder;
  if (configured && *configured) {
    folder = configured;
  } else if (const char* env = getenv("TMPDIR"); env && *env) {
    folder = env;
  } else {
    folder = "/tmp";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int CreateExclusiveFile(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string CreateUniqueTempFile(const std::string& folder, int mode) {
  static std::atomic<unsigned> counter{0};
  unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned number = (seed + counter++ * 40503u) & 0xFFFFFFu;
    char name[32];
    snprintf(name, sizeof name, "ZBR%X.TMP", number);
    std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}
