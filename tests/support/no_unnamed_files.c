/* Preloaded into a program, makes it see a file system without unnamed
   files: every open with O_TMPFILE fails as such a file system fails it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*OpenFunction)(const char*, int, ...);

static int Refused(int flags) {
  if ((flags & __O_TMPFILE) != __O_TMPFILE) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

static int Forward(const char* name, const char* path, int flags, mode_t mode) {
  OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, name);
  if (real == 0) {
    errno = ENOSYS;
    return -1;
  }
  return real(path, flags, mode);
}

static mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Refused(flags) ? -1 : Forward("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Refused(flags) ? -1 : Forward("open64", path, flags, mode);
}
