#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
