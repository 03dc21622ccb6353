// Temporary files of the current document.
#pragma once

#include <string>

#include "job/document_state.h"


// Writes a new temporary name with the given extension (".jpg", ...) into
// out; the empty ".TMP" twin is created by the system's unique name service
// and stays until DeleteTempFiles. False, with out empty, when no name can
// be made or it would be longer than a path may be.
bool MakeTempFileName(std::string& out, const char* extension);

// Appends a converted image's first file to Document.TempFileList.
void AddTempFile(const std::string& name);

// Remembers any further file the job created (frame files, OCR text files),
// so that DeleteTempFiles removes it whatever its name.
void RegisterCreatedFile(const char* path);

// Deletes every temporary file of the document and empties the lists.
void DeleteTempFiles();
