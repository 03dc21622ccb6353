// File services: tests, delete with the system's error text.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>

// Closes a stdio stream when its owner goes.
struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) fclose(file);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// True when a new file can take the name of the existing one at path by a
// rename. Otherwise false, with the system's message for the error the
// rename would meet (with a line end, as the system gives it) in message:
// path is a folder, its folder takes no new names, or a flag locks it.
bool CanReplaceFile(const char* path, char* message, size_t size);

// The system's message text for an error number.
void SystemErrorText(int error, char* message, size_t size);

// True for an existing regular file (not a folder, FIFO or device).
bool IsRegularFile(const char* path);

// Copies source over target (replacing it); false on any failure, with no
// partial target left behind.
bool CopyFileReplacing(const char* source, const char* target);

// True when the path names an existing file or folder.
bool FileExists(const char* path);

// Copies without replacing anything; false with errno set on failure, and
// no partial target left behind.
bool CopyToNewFile(const char* source, const char* target);

// What OpenRegularFileForRead sets errno to for a path that names anything
// but a regular file (a folder, FIFO, device or socket); no open of a
// regular file fails with it.
inline constexpr int kNotRegularFile = ENODEV;

// Opens an existing regular file for reading; -1 with errno set otherwise.
// Anything else is refused before a byte is read: the open neither waits
// for a FIFO's writer nor makes a terminal the controlling one, so a
// reader can never block or read without end.
int OpenRegularFileForRead(const char* path);

// The same as a stdio stream (binary, close-on-exec); NULL with errno set.
FILE* OpenRegularStreamForRead(const char* path);

// The text for an errno of those opens: "not a regular file" for
// kNotRegularFile, else the system's text.
const char* OpenErrorText(int error);
