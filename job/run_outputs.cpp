/*
 * Remembers the PDFs saved in a run by device and inode, so different paths to one file count as
 * the same output. StartRunOutputs empties the set, RememberSavedOutput adds to it after a save,
 * and the remaining functions only query it.
 */
#include "job/run_outputs.h"

#include <sys/stat.h>

#include <set>
#include <string>

#include "core/log.h"
#include "platform/dir_search.h"

namespace {

std::set<FileIdentity> SavedOutputs;

// Fails for a path that cannot be examined, which the callers treat as not saved.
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

std::string DistinctOutputName(const std::string& name) {
  if (!IsSaved(name.c_str(), true)) return name;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot inside a folder name is no extension: a.b/scan becomes a.b/scan-2.
  const size_t stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : name.size();
  std::string candidate;
  // Files from earlier runs do not block a candidate.
  for (int k = 2;; ++k) {
    candidate = name.substr(0, stem) + "-" + std::to_string(k) + name.substr(stem);
    if (!IsSaved(candidate.c_str(), true)) break;
  }
  LogLine("Note: [%s] was saved earlier in this run - this PDF is saved as [%s]", name.c_str(), candidate.c_str());
  return candidate;
}

void RememberSavedOutput(const char* name) {
  FileIdentity identity;
  if (Identity(name, true, &identity)) SavedOutputs.insert(identity);
}

bool IsSavedOutput(const char* path) { return IsSaved(path, false); }

bool LeadsToOutput(const char* path, const char* target) {
  FileIdentity a, b;
  if (!Identity(path, true, &a)) return false;
  // Neither sorting before the other means equal identities.
  if (Identity(target, true, &b) && !(a < b) && !(b < a)) return true;
  return SavedOutputs.count(a) != 0;
}
