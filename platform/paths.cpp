/*
 * Splits and joins paths purely as text, without asking the file system, so "." and ".."
 * components and symbolic links are not resolved.
 */
#include "platform/paths.h"

#include <cstring>

const char* FileNamePart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void ReplaceExtension(char* path, size_t size, const char* replacement) {
  char* dot = strrchr(path, '.');
  char* slash = strrchr(path, '/');
  // A dot before the last slash belongs to a folder: "a.b/c" with ".pdf" becomes "a.b/c.pdf".
  size_t base = (dot && (!slash || dot > slash)) ? static_cast<size_t>(dot - path) : strlen(path);
  // The 1 is for the terminating NUL; an exact fit is accepted.
  if (base + strlen(replacement) + 1 > size) return;
  memcpy(path + base, replacement, strlen(replacement) + 1);
}

std::string WithExtension(const std::string& path, const char* replacement) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const bool inName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return path.substr(0, inName ? dot : path.size()) + replacement;
}

std::string TargetIn(const char* folder, const char* fileName) {
  std::string target = folder;
  // An empty folder adds no slash, which would otherwise turn the name into one in the root.
  if (!target.empty() && target.back() != '/') target += '/';
  return target + fileName;
}
