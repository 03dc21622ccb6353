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

bool RandomBytes(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done == size) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  done = 0;
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return done == size;
}

std::string CreateUniqueTempFile(const std::string& folder, int mode, int* openFd) {
  if (openFd != nullptr) *openFd = -1;
  // Names planted in the folder are passed over; a few hundred in a row
  // taken means something else is wrong.
  constexpr int kAttempts = 256;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::uint32_t number;
    if (!RandomBytes(&number, sizeof number)) return std::string();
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
