// Directory search by pattern: the '*' and '?' of the last path component
// match names without regard to ASCII case; results come sorted by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : unsigned {
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrSparse = 0x200,
  kAttrLink = 0x400,  // a symbolic link (the other bits are of what it names)
  kAttrOffline = 0x1000,
  kAttrEncrypted = 0x4000,
};

// Where a file lives on the system: one file under any of its names has one.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

struct FoundEntry {
  std::string name;       // the name alone, without the folder
  unsigned attributes;    // kAttr* bits
  FileIdentity identity;  // of what the name leads to; zero when it leads nowhere
};

// Searches the folder part of pattern (everything up to its last '/', or
// the current folder) for names matching its last component. Hidden means a
// name starting with '.'; anything that is neither a regular file nor a
// folder (FIFO, device, socket, broken link) counts as a system entry.
std::vector<FoundEntry> FindMatchingEntries(const char* pattern);

// The identity of what path leads to; false when it leads nowhere.
bool IdentityOf(const std::string& path, FileIdentity* identity);

// True when name matches the '*'/'?' pattern, ASCII case ignored.
bool WildcardMatch(const char* pattern, const char* name);

// The folder part of a path including its last '/', or "" when it has none.
std::string FolderPart(const char* path);
