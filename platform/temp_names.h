// Unique temporary names: "ZBRxxxxxxxx.TMP" created exclusively in a folder.
#pragma once

#include <cstddef>
#include <string>

// Creates an empty, new file named ZBR<8 hex digits>.TMP in folder (mode
// 0600 unless given; the umask applies) and returns its path, or "" with
// errno set when no name could be made. The digits are random, so no name
// can be planted in advance; a name that exists is passed over. The file
// is tracked for removal on a signal (platform/exit_cleanup.h). With
// `openFd`, the file is left open for reading and writing there (-1 on
// failure).
std::string CreateUniqueTempFile(const std::string& folder, int mode = 0600, int* openFd = nullptr);

// tempPath when set, else $TMPDIR, else /tmp (without a trailing '/').
std::string TempFolder(const char* configured);

// Creates path exclusively (O_EXCL | O_NOFOLLOW, mode 0600) for writing and
// tracks it for removal on a signal; returns the descriptor or -1.
int CreateExclusiveFile(const char* path);

// Fills out with bytes nobody can predict: the kernel's random source, or
// /dev/urandom where getrandom is not available. False when neither gives.
bool RandomBytes(void* out, size_t size);

// A file being written that takes its name only when complete.
struct NewFile {
  int fd = -1;
  std::string folder;
  std::string path;  // its name while unfinished; "" for an unnamed file
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // An unfinished file is closed and removed.
  ~NewFile();
};

// Creates a new file for reading and writing in folder (mode under the
// umask): unnamed where the file system allows it, so that nothing is left
// when the process dies before the file is complete, else a tracked
// ZBR....TMP. False with errno set.
bool CreateNewFile(const std::string& folder, int mode, NewFile* file);

// Closes the complete file and gives it `name` in its folder. With replace
// a file under that name is replaced in one step (it stays until then);
// without, the call fails with EEXIST when the name is taken. False with
// errno set; the file is then removed.
bool PlaceNewFile(NewFile* file, const char* name, bool replace);
