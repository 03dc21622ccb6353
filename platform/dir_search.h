// Directory search by pattern: the '*' and '?' of the last path component
// match names without regard to ASCII case; results come sorted by name.
#pragma once

#include <string>
#include <vector>

enum : unsigned {
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrSparse = 0x200,
  kAttrOffline = 0x1000,
  kAttrEncrypted = 0x4000,
};

struct FoundEntry {
  std::string name;      // the name alone, without the folder
  unsigned attributes;   // kAttr* bits
};

// Searches the folder part of pattern (everything up to its last '/', or
// the current folder) for names matching its last component. Hidden means a
// name starting with '.'; anything that is neither a regular file nor a
// folder (FIFO, device, socket, broken link) counts as a system entry.
std::vector<FoundEntry> FindMatchingEntries(const char* pattern);

// True when name matches the '*'/'?' pattern, ASCII case ignored.
bool WildcardMatch(const char* pattern, const char* name);

// The folder part of a path including its last '/', or "" when it has none.
std::string FolderPart(const char* path);
