// Splitting and joining of '/'-separated paths.
#pragma once

#include <cstddef>
#include <string>

// The part of path behind its last '/'.
const char* FileNamePart(const char* path);

// The folder of a path without its last '/': "." when it has none, "/" for
// a name in the root.
std::string FolderOf(const std::string& path);

// The part of a path from its last '.' (in its file name) replaced by
// replacement, or replacement appended; unchanged when it would not fit in
// size bytes.
void ReplaceExtension(char* path, size_t size, const char* replacement);

// The same on a string, which always takes the replacement.
std::string WithExtension(const std::string& path, const char* replacement);

// fileName in folder, with a '/' between them when folder lacks one.
std::string TargetIn(const char* folder, const char* fileName);
