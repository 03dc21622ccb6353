/*
 * Makes temporary file names for a job and deletes the files once they are done with. Names and
 * created files are collected in Document, and DeleteTempFiles removes them and empties the lists.
 */
#include "job/temp_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "job/document_state.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "platform/temp_names.h"


namespace {

// Clearing the name makes a second call harmless.
void DeleteWithTwin(std::string& name) {
  if (name.empty()) return;
  unlink(name.c_str());
  unlink(WithExtension(name, ".TMP").c_str());
  name.clear();
}

}  // namespace


bool MakeTempFileName(std::string& out, const char* extension) {
  out.clear();
  std::string folder = TempFolder(Settings.tempPath);
  std::string made = CreateUniqueTempFile(folder);
  // The 4 characters taken off are the extension about to be replaced; a name that would grow too
  // long is given up and its file removed.
  if (made.empty() || made.size() - 4 + strlen(extension) > kMaxPath) {
    if (!made.empty()) unlink(made.c_str());
    return false;
  }
  out = WithExtension(made, extension);
  return true;
}

void AddTempFile(const std::string& name) { Document.TempFileList.push_back(name); }

void RegisterCreatedFile(const char* path) { Document.createdFiles.emplace_back(path); }

void DeleteTempFiles() {
  bool ocr = Settings.includeOcrText || Settings.saveOcrText;
  for (std::string& name : Document.TempFileList) {
    unlink(name.c_str());
    // Must run before DeleteWithTwin, which empties the name.
    if (ocr) unlink(WithExtension(name, ".txt").c_str());
    DeleteWithTwin(name);
  }
  Document.TempFileList.clear();
  DeleteWithTwin(Document.StampTempFile);
  DeleteWithTwin(Document.StampEmfTempFile);
  for (const std::string& path : Document.createdFiles) unlink(path.c_str());
  Document.createdFiles.clear();
  ForgetCreatedFiles();
}
