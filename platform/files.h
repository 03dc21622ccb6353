// File services: tests, delete with the system's error text.
#pragma once

#include <cstddef>

// Deletes a file; on failure returns false and puts the system's message
// for the error (with a line end, as the system gives it) into message.
bool DeleteFileWithMessage(const char* path, char* message, size_t size);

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
