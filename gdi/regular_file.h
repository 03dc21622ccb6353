// Reading metafiles from disk: only regular files, opened without blocking
// (a FIFO or device named by mistake can neither hang the open nor be read),
// with a size cap checked before anything is allocated. Shared by the
// metafile readers of gdi/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gdi {

enum : int {
  kFileOk = 0,
  kFileErrOpen = 1,      // open, fstat or read failed
  kFileErrNotFile = 2,   // not a regular file
  kFileErrTooLarge = 3,  // larger than the cap
};

// An open regular file; closed by the destructor.
class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Opens path read-only; on failure returns a kFileErr code and writes a
  // short text into error.
  int Open(const char* path, uint64_t maxBytes, char* error, size_t errorSize);
  uint64_t size() const { return size_; }
  // Reads exactly n bytes at offset; false on an error or a short read (the
  // file shrank since it was opened).
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace gdi
