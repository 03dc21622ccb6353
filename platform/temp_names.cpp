#include "platform/temp_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/exit_cleanup.h"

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
  TerminatingSignalsHeld held;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) TrackCreatedFile(path);
  return fd;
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
    TerminatingSignalsHeld held;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      TrackCreatedFile(path.c_str());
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

namespace {

// Links an unnamed file to name; fails with EEXIST when the name is taken.
bool LinkUnnamed(int fd, const char* name) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return true;
  int error = errno;
  if (error == EEXIST) return false;
  // Without /proc, the privileged form.
  if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = error;
  return false;
}

// Links an unnamed file to a fresh ZBR....TMP in its folder.
bool LinkUnnamedToTempName(NewFile* file) {
  for (int attempt = 0; attempt < 256; ++attempt) {
    std::uint32_t number;
    if (!RandomBytes(&number, sizeof number)) return false;
    char name[32];
    snprintf(name, sizeof name, "ZBR%08X.TMP", static_cast<unsigned>(number));
    std::string path = file->folder + "/" + name;
    TerminatingSignalsHeld held;
    if (LinkUnnamed(file->fd, path.c_str())) {
      file->path = path;
      TrackCreatedFile(path.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Where an unnamed file cannot be linked, its bytes go to a named one.
bool CopyIntoNamedFile(NewFile* file) {
  int named = -1;
  std::string path = CreateUniqueTempFile(file->folder, 0600, &named);
  if (path.empty()) return false;
  struct stat st;
  bool ok = fstat(file->fd, &st) == 0 && fchmod(named, st.st_mode & 07777) == 0;
  char buffer[65536];
  off_t at = 0;
  while (ok) {
    ssize_t n = pread(file->fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(named, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        ok = false;
      }
      done += w > 0 ? w : 0;
    }
    at += n;
  }
  int error = errno;
  close(file->fd);
  file->fd = named;
  file->path = path;
  errno = error;
  return ok;
}

}  // namespace

NewFile::~NewFile() {
  if (fd >= 0) close(fd);
  if (!path.empty()) {
    unlink(path.c_str());
    ForgetCreatedFile(path.c_str());
  }
}

bool CreateNewFile(const std::string& folder, int mode, NewFile* file) {
  file->folder = folder;
  file->path.clear();
  file->fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (file->fd >= 0) return true;
  // File systems without unnamed files get a named one.
  file->path = CreateUniqueTempFile(folder, mode, &file->fd);
  return !file->path.empty();
}

bool PlaceNewFile(NewFile* file, const char* name, bool replace) {
  bool direct = false;
  if (file->path.empty()) {
    // Straight to its name when that is free; otherwise through a
    // temporary name, so that the old file stays until the rename.
    direct = LinkUnnamed(file->fd, name);
    if (!direct) {
      if (errno == EEXIST && !replace) return false;
      if (!(errno == EEXIST && LinkUnnamedToTempName(file)) && !CopyIntoNamedFile(file)) return false;
    }
  }
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0) {
    int error = errno;
    if (direct) unlink(name);
    errno = error;
    return false;
  }
  if (direct) return true;
  if (replace) {
    if (rename(file->path.c_str(), name) != 0) return false;
  } else {
    // link() fails when the name exists, so a file that appeared
    // meanwhile is never overwritten.
    if (link(file->path.c_str(), name) != 0) return false;
    unlink(file->path.c_str());
  }
  ForgetCreatedFile(file->path.c_str());
  file->path.clear();
  return true;
}
