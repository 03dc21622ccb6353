#include "platform/temp_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

namespace {

// A number nobody can predict: from the kernel's random source, or from
// /dev/urandom where getrandom is not available.
bool RandomNumber(std::uint32_t* number) {
  for (;;) {
    ssize_t got = getrandom(number, sizeof *number, 0);
    if (got == static_cast<ssize_t>(sizeof *number)) return true;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = read(fd, number, sizeof *number) == static_cast<ssize_t>(sizeof *number);
  close(fd);
  return ok;
}

}  // namespace

std::string CreateUniqueTempFile(const std::string& folder, int mode, int* openFd) {
  if (openFd != nullptr) *openFd = -1;
  // Names planted in the folder are passed over; a few hundred in a row
  // taken means something else is wrong.
  constexpr int kAttempts = 256;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::uint32_t number;
    if (!RandomNumber(&number)) return std::string();
    char name[32];
    snprintf(name, sizeof name, "ZBR%08X.TMP", static_cast<unsigned>(number));
    std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (openFd != nullptr) {
        *openFd = fd;
      } else {
        close(fd);
      }
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
  errno = EEXIST;
  return std::string();
}
