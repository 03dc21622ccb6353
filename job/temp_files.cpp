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

void DeleteWithTwin(char* name) {
  if (name[0] == '\0') return;
  unlink(name);
  char twin[261];
  snprintf(twin, sizeof twin, "%s", name);
  ReplaceExtension(twin, sizeof twin, ".TMP");
  unlink(twin);
  name[0] = '\0';
}

}  // namespace


bool MakeTempFileName(char* out, const char* extension) {
  out[0] = '\0';
  std::string folder = TempFolder(Settings.tempPath);
  std::string made = CreateUniqueTempFile(folder);
  if (made.empty() || made.size() - 4 + strlen(extension) > kMaxPath) {
    if (!made.empty()) unlink(made.c_str());
    return false;
  }
  snprintf(out, 261, "%s", made.c_str());
  ReplaceExtension(out, 261, extension);
  return true;
}

bool AddTempFile(const char* name) {
  if (Document.TempFileList.count >= kMaxTempFiles) {
    // Past the table's end the file is still removed with the document.
    RegisterCreatedFile(name);
    return false;
  }
  snprintf(Document.TempFileList.names[Document.TempFileList.count++], 261, "%s", name);
  return true;
}

void RegisterCreatedFile(const char* path) { Document.createdFiles.emplace_back(path); }

void DeleteTempFiles() {
  bool ocr = Settings.includeOcrText || Settings.saveOcrText;
  for (int i = 0; i < Document.TempFileList.count; ++i) {
    char* name = Document.TempFileList.names[i];
    unlink(name);
    char work[261];
    if (ocr) {
      snprintf(work, sizeof work, "%s", name);
      ReplaceExtension(work, sizeof work, ".txt");
      unlink(work);
    }
    DeleteWithTwin(name);
  }
  Document.TempFileList.count = 0;
  DeleteWithTwin(Document.StampTempFile);
  DeleteWithTwin(Document.StampEmfTempFile);
  for (const std::string& path : Document.createdFiles) unlink(path.c_str());
  Document.createdFiles.clear();
  ForgetCreatedFiles();
}
