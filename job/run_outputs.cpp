#include "job/run_outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/log.h"
#include "platform/dir_search.h"

namespace {

std::set<FileIdentity> SavedOutputs;

bool Identity(const char* path, bool followLink, FileIdentity* identity) {
  struct stat st;
  if ((followLink ? stat(path, &st) : lstat(path, &st)) != 0) return false;
  *identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool IsSaved(const char* path, bool followLink) {
  FileIdentity identity;
  return Identity(path, followLink, &identity) && SavedOutputs.count(identity) != 0;
}

}  // namespace

void StartRunOutputs() { SavedOutputs.clear(); }

bool MakeOutputNameDistinct(char* name, size_t size) {
  if (!IsSaved(name, true)) return true;
  const std::string original = name;
  const char* file = strrchr(name, '/');
  const char* dot = strrchr(file ? file : name, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - name) : original.size();
  std::string candidate;
  for (int k = 2;; ++k) {
    candidate = original.substr(0, stem) + "-" + std::to_string(k) + original.substr(stem);
    if (!IsSaved(candidate.c_str(), true)) break;
  }
  if (candidate.size() + 1 > size) return false;
  memcpy(name, candidate.c_str(), candidate.size() + 1);
  LogLine("Note: [%s] was saved earlier in this run - this PDF is saved as [%s]", original.c_str(), name);
  return true;
}

void RememberSavedOutput(const char* name) {
  FileIdentity identity;
  if (Identity(name, true, &identity)) SavedOutputs.insert(identity);
}

bool IsSavedOutput(const char* path) { return IsSaved(path, false); }

bool LeadsToOutput(const char* path, const char* target) {
  FileIdentity a, b;
  if (!Identity(path, true, &a)) return false;
  if (Identity(target, true, &b) && !(a < b) && !(b < a)) return true;
  return SavedOutputs.count(a) != 0;
}
