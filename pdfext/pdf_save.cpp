#include <fcntl.h>
#include <hpdf_doc.h>
#include <hpdf_streams.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pdfext/delayed_stream.h"
#include "pdfext/pdfext.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_names.h"

namespace {

// Writes into the file of a save through a large buffer; every write(2) is
// checked, so a full disk is never mistaken for success.
struct OutputFile {
  int fd = -1;  // owned by the NewFile being written
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  int error = 0;  // errno of the first failed write
  std::string detail;

  static constexpr size_t kBufferSize = 1 << 20;

  bool WriteOut(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Append(const HPDF_BYTE* data, size_t size) {
    if (error != 0) return false;
    if (used + size > kBufferSize) {
      if (!Flush()) return false;
      if (size >= kBufferSize) return WriteOut(reinterpret_cast<const char*>(data), size);
    }
    memcpy(buffer.get() + used, data, size);
    used += size;
    return true;
  }

  bool Flush() {
    if (error != 0) return false;
    bool ok = WriteOut(buffer.get(), used);
    used = 0;
    return ok;
  }

};

// The save in progress: delayed images report their failures to it.
OutputFile* ActiveSave = nullptr;

HPDF_STATUS WriteToOutput(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT size) {
  auto* out = static_cast<OutputFile*>(stream->attr);
  // A failed write stops the save without an entry in the document's error
  // record; SavePdf reports it with the system's text.
  return out->Append(data, size) ? HPDF_OK : HPDF_FILE_IO_ERROR;
}

PdfSaveResult Failed(PdfSaveFailure failure, int error, std::string text = std::string()) {
  return PdfSaveResult{failure, error, std::move(text)};
}

// Writes the document into the open file; kNone when every byte reached it.
PdfSaveResult WriteDocument(HPDF_Doc doc, OutputFile& out) {
  out.buffer.reset(new (std::nothrow) char[OutputFile::kBufferSize]);
  if (!out.buffer) return Failed(PdfSaveFailure::kWrite, ENOMEM);
  HPDF_Stream stream = HPDF_CallbackWriter_New(doc->mmgr, WriteToOutput, &out);
  if (stream == nullptr) return Failed(PdfSaveFailure::kLibrary, 0);
  // libHaru saves to a stream only through the document's own stream slot;
  // ours takes its place for the one call.
  HPDF_Stream saved = doc->stream;
  doc->stream = stream;
  ActiveSave = &out;
  HPDF_SaveToStream(doc);
  ActiveSave = nullptr;
  doc->stream = saved;
  HPDF_Stream_Free(stream);
  // A failed write is reported as such, whatever libHaru made of it.
  if (out.error != 0) return Failed(PdfSaveFailure::kWrite, out.error);
  if (HPDF_GetError(doc) != HPDF_OK) return Failed(PdfSaveFailure::kLibrary, 0, out.detail);
  if (!out.Flush()) return Failed(PdfSaveFailure::kWrite, out.error);
  return PdfSaveResult{};
}

// A PDF that replaces another keeps its permissions (and, where allowed,
// its group): a file kept private stays private.
void KeepModeOf(const char* existing, int fd) {
  struct stat st;
  if (stat(existing, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not a member of that group: the folder's default stays.
  }
  fchmod(fd, st.st_mode & 0777);
}

}  // namespace

void RecordDelayedWriteText(const char* format, ...) {
  if (ActiveSave == nullptr || !ActiveSave->detail.empty()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ActiveSave->detail = text;
}

PdfSaveResult SavePdf(HPDF_Doc doc, int pdfVersion, const char* target, PdfSaveMode mode, const char* backupPath) {
  if (pdfVersion >= 0 && pdfVersion <= 4) doc->pdf_version = static_cast<HPDF_PDFVer>(pdfVersion);
  const bool viaBackup = mode == PdfSaveMode::kViaBackup;
  const char* written = viaBackup ? backupPath : target;
  // Mode 0666 under the umask: a new PDF gets the permissions of any new
  // file. Unnamed until complete: a save that fails or is killed leaves
  // nothing, and what stood under the name stays until it is replaced.
  NewFile file;
  if (!CreateNewFile(FolderOf(written), 0666, &file)) return Failed(PdfSaveFailure::kCreate, errno);
  KeepModeOf(target, file.fd);
  OutputFile out;
  out.fd = file.fd;
  PdfSaveResult result = WriteDocument(doc, out);
  if (result.failure != PdfSaveFailure::kNone) return result;

  if (!PlaceNewFile(&file, written, mode != PdfSaveMode::kNoOverwrite)) {
    int error = errno;
    if (mode == PdfSaveMode::kNoOverwrite && error == EEXIST) return Failed(PdfSaveFailure::kExists, error);
    return Failed(viaBackup ? PdfSaveFailure::kCreate : PdfSaveFailure::kPlace, error);
  }
  if (viaBackup && rename(backupPath, target) != 0) {
    // The backup is complete: from here on it is kept whatever happens.
    int error = errno;
    // Across file systems the backup is copied and then removed.
    if (error != EXDEV || !CopyFileReplacing(backupPath, target)) return Failed(PdfSaveFailure::kPlace, error);
    unlink(backupPath);
  }
  return PdfSaveResult{};
}
