#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exit_cleanup.h"
#include "platform/paths.h"

void SystemErrorText(int error, char* message, size_t size) {
  if (size == 0) return;
  char text[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  const char* described = strerror_r(error, text, sizeof text);
  snprintf(message, size, "%s\n", described);
}

namespace {

// The inode flags that forbid replacing or removing a name; 0 when the
// file system keeps none.
bool LockedByFlags(const char* path, bool folder) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) return false;
  int flags = 0;
  bool locked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  close(fd);
  return locked;
}

// The errno a rename over path would meet, or 0.
int ReplaceError(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  std::string folder = FolderOf(path);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0) return errno;
  // In a sticky folder only the owner of the file or of the folder may
  // replace it (or a privileged user).
  const uid_t user = geteuid();
  if ((dir.st_mode & S_ISVTX) && user != 0 && st.st_uid != user && dir.st_uid != user) return EPERM;
  if (LockedByFlags(folder.c_str(), true) || (S_ISREG(st.st_mode) && LockedByFlags(path, false))) return EPERM;
  return 0;
}

}  // namespace

bool CanReplaceFile(const char* path, char* message, size_t size) {
  int error = ReplaceError(path);
  if (error == 0) return true;
  SystemErrorText(error, message, size);
  return false;
}

int OpenRegularFileForRead(const char* path) {
  struct stat st;
  // Tested before the open too, so that no device is ever opened.
  if (stat(path, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = kNotRegularFile;
    return -1;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name may have changed hands between the two tests.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = kNotRegularFile;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FILE* OpenRegularStreamForRead(const char* path) {
  int fd = OpenRegularFileForRead(path);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

const char* OpenErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  thread_local char text[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  return strerror_r(error, text, sizeof text);
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyFileReplacing(const char* source, const char* target) {
  FILE* in = OpenRegularStreamForRead(source);
  if (in == nullptr) return false;
  std::string temporary = std::string(target) + ".zbrcopy";
  FILE* out = nullptr;
  {
    TerminatingSignalsHeld held;
    out = fopen(temporary.c_str(), "wbxe");
    if (out != nullptr) TrackCreatedFile(temporary.c_str());
  }
  if (out == nullptr) {
    fclose(in);
    return false;
  }
  // The copy keeps the permissions of what it copies.
  struct stat st;
  if (fstat(fileno(in), &st) == 0) fchmod(fileno(out), st.st_mode & 0777);
  char buffer[65536];
  bool ok = true;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, n, out) != n) {
      ok = false;
      break;
    }
  }
  if (ferror(in)) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  if (ok && rename(temporary.c_str(), target) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  ForgetCreatedFile(temporary.c_str());
  return ok;
}

bool FileExists(const char* path) {
  struct stat st;
  return path != nullptr && *path != '\0' && stat(path, &st) == 0;
}

bool CopyToNewFile(const char* source, const char* target) {
  int in = OpenRegularFileForRead(source);
  if (in < 0) return false;
  int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    int saved = errno;
    close(in);
    errno = saved;
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  int saved = errno;
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(target);
    errno = saved != 0 ? saved : EIO;
  }
  return ok;
}
