// Regular-file reading for the metafile readers.
#include "gdi/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace gdi {

// Owns one descriptor: Open replaces any earlier one and checks file type and size cap, ReadAt
// then reads at given positions, and the destructor closes it.
RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::Open(const char* path, uint64_t maxBytes, char* error, size_t errorSize) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  if (path == nullptr || *path == '\0') {
    snprintf(error, errorSize, "no file name");
    return kFileErrOpen;
  }
  // The platform's open refuses folders, FIFOs and devices before a byte
  // is read, and never blocks.
  int fd = OpenRegularFileForRead(path);
  if (fd < 0) {
    if (errno == kNotRegularFile) {
      snprintf(error, errorSize, "not a regular file");
      return kFileErrNotFile;
    }
    snprintf(error, errorSize, "cannot open file: %s", OpenErrorText(errno));
    return kFileErrOpen;
  }
  // Stored before the size checks, so that when these fail the destructor or the next Open still
  // closes it.
  fd_ = fd;
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    snprintf(error, errorSize, "cannot read file");
    return kFileErrOpen;
  }
  size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size_ > maxBytes) {
    snprintf(error, errorSize, "file is too large (%llu bytes)", static_cast<unsigned long long>(size_));
    return kFileErrTooLarge;
  }
  return kFileOk;
}

bool RegularFile::ReadAt(uint64_t offset, uint8_t* out, size_t n) const {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < n) {
    // pread may deliver fewer bytes than asked, so the loop continues from done; 0 means the end
    // of the file and counts as failure, and out may then be partly filled.
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace gdi
