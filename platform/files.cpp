#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

void SystemErrorText(int error, char* message, size_t size) {
  if (size == 0) return;
  char text[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  const char* described = strerror_r(error, text, sizeof text);
  snprintf(message, size, "%s\n", described);
}

bool DeleteFileWithMessage(const char* path, char* message, size_t size) {
  struct stat st;
  // A folder is not deleted as a file, as the system refuses it.
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    SystemErrorText(EISDIR, message, size);
    return false;
  }
  if (unlink(path) == 0) return true;
  SystemErrorText(errno, message, size);
  return false;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyFileReplacing(const char* source, const char* target) {
  FILE* in = fopen(source, "rbe");
  if (in == nullptr) return false;
  std::string temporary = std::string(target) + ".zbrcopy";
  FILE* out = fopen(temporary.c_str(), "wbxe");
  if (out == nullptr) {
    fclose(in);
    return false;
  }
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
  return ok;
}

bool FileExists(const char* path) {
  struct stat st;
  return path != nullptr && *path != '\0' && stat(path, &st) == 0;
}

bool CopyToNewFile(const char* source, const char* target) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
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
