/*
 * Lists the entries of one folder whose names match a wildcard pattern. The pattern is split at
 * its last '/', the names read from the folder go through the matcher, and a hit gets its
 * attribute bits and the device and inode of what it leads to. A folder that cannot be opened
 * gives an empty list, the same as no match.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ascii.h"

bool WildcardMatch(const char* pattern, const char* name) {
  // Iterative match with one backtrack point for the last '*'.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && AsciiLower(*pattern) == AsciiLower(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      // A mismatch lets the last '*' take one more character and retries behind it: with *.txt
      // against a.b.txt the star grows from nothing to a.b.
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string FolderPart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? std::string(path, static_cast<size_t>(slash - path + 1)) : std::string();
}

std::vector<FoundEntry> FindMatchingEntries(const char* pattern) {
  std::vector<FoundEntry> found;
  std::string folder = FolderPart(pattern);
  const char* namePattern = pattern + folder.size();
  std::string openName = folder.empty() ? std::string(".") : folder;

  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(openName.c_str()), closedir);
  if (!dir) return found;
  while (dirent* entry = readdir(dir.get())) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (!WildcardMatch(namePattern, name)) continue;
    unsigned attributes = 0;
    if (name[0] == '.') attributes |= kAttrHidden;
    struct stat st;
    std::string full = folder + name;
    // lstat sees the link itself; stat then overwrites st with the target, which the type tests
    // below rely on.
    if (lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) attributes |= kAttrLink;
    FileIdentity identity;
    if (stat(full.c_str(), &st) != 0) {
      attributes |= kAttrSystem;
    } else {
      identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      if (S_ISDIR(st.st_mode)) {
        attributes |= kAttrDirectory;
      } else if (!S_ISREG(st.st_mode)) {
        attributes |= kAttrSystem;
      }
    }
    found.push_back(FoundEntry{name, attributes, identity});
  }
  std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  return found;
}

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat st;
  // An empty path stands for the current folder, which fits what FolderPart returns for a bare
  // name.
  if (stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
  *identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}
