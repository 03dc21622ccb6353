// Unique temporary names: "ZBRxxxxxxxx.TMP" created exclusively in a folder.
#pragma once

#include <cstddef>
#include <string>

// Creates an empty, new file named ZBR<8 hex digits>.TMP in folder (mode
// 0600 unless given; the umask applies) and returns its path, or "" with
// errno set when no name could be made. The digits are random, so no name
// can be planted in advance; a name that exists is passed over. With
// `openFd`, the file is left open for writing there (-1 on failure).
std::string CreateUniqueTempFile(const std::string& folder, int mode = 0600, int* openFd = nullptr);

// tempPath when set, else $TMPDIR, else /tmp (without a trailing '/').
std::string TempFolder(const char* configured);

// Creates path exclusively (O_EXCL | O_NOFOLLOW, mode 0600) for writing;
// returns the descriptor or -1.
int CreateExclusiveFile(const char* path);

// Fills out with bytes nobody can predict: the kernel's random source, or
// /dev/urandom where getrandom is not available. False when neither gives.
bool RandomBytes(void* out, size_t size);
