#include "job/worker.h"

#include <hpdf.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/bates.h"
#include "job/date_tokens.h"
#include "job/document_state.h"
#include "job/document_setup.h"
#include "job/error_handler.h"
#include "job/image_step.h"
#include "job/job_state.h"
#include "job/ocr_text.h"
#include "job/page_composition.h"
#include "job/run_outputs.h"
#include "job/stamp_background.h"
#include "job/temp_files.h"
#include "metafile/converter.h"
#include "pdfext/pdfext.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_names.h"
#include "platform/viewer.h"

namespace {

// Owns the open document; freeing it releases every object in it.
struct DocumentHandle {
  HPDF_Doc doc = nullptr;
  DocumentHandle() = default;
  // A copy would make two owners free the same document.
  DocumentHandle(const DocumentHandle&) = delete;
  DocumentHandle& operator=(const DocumentHandle&) = delete;
  ~DocumentHandle() {
    // Covers the way out through an exception; the normal path frees the document earlier and sets
    // the pointer to null.
    if (doc) HPDF_Free(doc);
  }
};

// The image whose file a save-time failure text names, or null.
const char* ImageNamedBy(const std::string& text) {
  const char* image = nullptr;
  size_t longest = 0;
  for (const auto& [file, source] : Document.embeddedFiles) {
    if (file.size() > longest && text.find(file) != std::string::npos) {
      image = source.c_str();
      longest = file.size();
    }
  }
  return image;
}

// Ends the run when the save failed, with the text the failure calls for;
// `written` is the file the save wrote into (the target or the backup).
void CheckSaved(HPDF_Doc doc, const PdfSaveResult& saved, bool viaBackup, const char* written) {
  char message[400];
  switch (saved.failure) {
    case PdfSaveFailure::kNone:
      return;
    case PdfSaveFailure::kCreate:
      if (viaBackup)
        RaisePdfError(HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(saved.systemError), strerror(saved.systemError),
                      written);
      snprintf(message, sizeof message, "PDF [%s] could not be created: %s", written, strerror(saved.systemError));
      RaiseJobError(message);
    case PdfSaveFailure::kLibrary: {
      // A delayed image failed: its own text says what happened to which
      // file, and the error names the image that file shows.
      HPDF_STATUS code = HPDF_GetError(doc), detail = HPDF_GetErrorDetail(doc);
      HPDF_ResetError(doc);
      if (code != HPDF_OK) RaisePdfError(code, detail, saved.text.c_str(), ImageNamedBy(saved.text));
      if (!saved.text.empty()) LogLine("ERROR: %s", saved.text.c_str());
      RaiseJobError("PDF could not be written");
    }
    case PdfSaveFailure::kWrite:
      snprintf(message, sizeof message, "PDF [%s] could not be written: %s", written, strerror(saved.systemError));
      RaiseJobError(message);
    case PdfSaveFailure::kExists:
      RaiseJobError("PDF already exists");
    case PdfSaveFailure::kPlace:
      RaiseJobError(viaBackup ? "Could not rename save failure backup PDF as target PDF" : "PDF could not be written");
  }
}

// A setting outside 0 to 4 gives -1, even for PDF/A, where MakeDocumentPdfa raises the document's
// own version.
int PdfVersionToApply() {
  if (Settings.pdfVersion < 0 || Settings.pdfVersion > 4) return -1;
  // PDF/A-1 needs at least PDF 1.4.
  return Settings.pdfaEnabled && Settings.pdfVersion < HPDF_VER_14 ? HPDF_VER_14 : Settings.pdfVersion;
}

// Writes the document to a fresh file beside the target (or to the backup
// path) and moves it into place: a failed save never leaves a half-written
// PDF under the final name and never destroys what stood there before.
void SaveDocument(HPDF_Doc doc, const std::string& target) {
  const char* backup = Settings.backupPdfPath;
  PdfSaveMode mode = PdfSaveMode::kReplace;
  if (Settings.preventPdfOverwrite) {
    if (FileExists(target.c_str())) RaiseJobError("PDF already exists");
    mode = PdfSaveMode::kNoOverwrite;
  } else if (backup[0] != '\0' && LeadsToOutput(backup, target.c_str())) {
    // Deleting that backup would delete the old PDF, or one of this run,
    // before the new one is in place: the new one takes the usual route.
    LogLine("Note: Save failure backup path [%s] is a PDF of this run - saving without it", backup);
  } else if (backup[0] != '\0') {
    if (FileExists(backup) && unlink(backup) != 0) RaiseJobError("Save failure backup PDF could not be deleted");
    if (FileExists(target.c_str()) && !IsRegularFile(target.c_str())) RaiseJobError("Target PDF could not be deleted");
    mode = PdfSaveMode::kViaBackup;
  }
  PdfSaveResult saved;
  {
    // The save's failures are told apart below: a full disk is reported as
    // such, not as the error libHaru makes of the failed write.
    ErrorHandlerRemoved removed(doc);
    saved = SavePdf(doc, PdfVersionToApply(), target.c_str(), mode, backup);
  }
  const bool viaBackup = mode == PdfSaveMode::kViaBackup;
  CheckSaved(doc, saved, viaBackup, viaBackup ? backup : target.c_str());
}

void DeleteSourceImages(int first, int last, const ImageStepOutcome& outcome) {
  LogLine("Deleting files");
  for (int i = first; i <= last; ++i) {
    // Images that failed or were skipped are kept for the user to look at.
    if (!outcome.MadePage(i)) continue;
    const char* path = ImageList.imagePaths[i];
    if (IsSavedOutput(path)) {
      LogLine("%s not deleted, it is a PDF of this run", path);
      continue;
    }
    if (unlink(path) == 0) {
      LogLine("%s deleted", path);
    } else {
      LogLine("%s not deleted, error=%d", path, errno);
    }
  }
}

void OpenViewer(const char* path) {
  LogLine("Opening PDF in default PDF viewer");
  int error = 0;
  if (OpenInDefaultViewer(path, &error)) {
    LogLine("success");
  } else {
    LogLine("failed, error=%d", error);
  }
}

// One document from first to last; returns the index at which a split asks
// for the next document, or -1.
int BuildAndSaveDocument(int first, int last) {
  LogLine("Creating PDF structure in memory");
  ResetDocumentState();
  LocalTimeParts local, utc;
  CurrentLocalAndUtcTime(&local, &utc);
  Document.DocumentStartTime = local;
  FillDateNames(local);
  ResetMetaConverter();

  if (!EndsWithNoCase(Settings.outputPath, ".pdf")) {
    size_t length = strlen(Settings.outputPath);
    if (length + 4 > kMaxPath) RaiseJobError("PDF output filename is longer than 260 characters");
    memcpy(Settings.outputPath + length, ".pdf", 5);
  }
  StartOcrTextFile();

  DocumentHandle handle;
  handle.doc = HPDF_New(PdfErrorHandler, nullptr);
  if (handle.doc == nullptr) {
    LogLine("MakePDF error: Could not create object HPDF_Doc");
    throw JobAbort{"Could not create object HPDF_Doc", ""};
  }
  HPDF_Doc doc = handle.doc;
  HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
  CheckPdf();
  ApplySecurity(doc);
  LoadStampAndBackground(doc);
  SetUpDocument(doc, local, utc);

  ImageStepOutcome outcome(first, last);
  PngChecksAhead pngChecks(PngFilesEmbeddedDirectly(first, last));
  int splitIndex = -1;
  for (int i = first; i <= last; ++i) {
    const std::string image = ImageList.imagePaths[i];
    ImageInProgress inProgress(image.c_str());
    bool carryOn;
    try {
      carryOn = ConvertImageSlot(doc, i, &outcome);
    } catch (const JobAbort&) {
      throw;
    } catch (...) {
      // Out of memory, no thread to start ...: the run ends with a text
      // that names the image, as for any other failure.
      RaiseJobError(CaughtExceptionText(), image.c_str());
    }
    if (!carryOn) {
      splitIndex = i;
      break;
    }
  }
  int lastConverted = splitIndex >= 0 ? splitIndex - 1 : last;

  if (Document.PageCounter == 0) {
    LogLine("Note: PDF not saved as no pages were created");
  } else {
    std::string finalName = Settings.outputPath;
    if (!ExpandDateTimeTokens(finalName, local))
      RaiseJobError("PDF output filename is longer than 260 characters after its date and time tokens");
    if (splitIndex >= 0 || JobResetState.splitValue[0] != '\0') {
      char number[32];
      snprintf(number, sizeof number, "-%04ld.pdf", PdfsProduced + 1);
      finalName = WithExtension(finalName, number);
      if (finalName.size() > kMaxPath)
        RaiseJobError("PDF output filename is longer than 260 characters with its split number");
    }
    const std::string asked = finalName;
    finalName = DistinctOutputName(finalName);
    if (finalName.size() > kMaxPath)
      RaiseJobError("PDF output filename is longer than 260 characters with its distinct number");
    LogLine("Saving PDF (%d pages) to [%s]", Document.PageCounter, finalName.c_str());
    SaveDocument(doc, finalName);
    LogLine("Save complete");
    RememberSavedOutput(finalName.c_str());
    KeepBatesCounter();
    KeepOcrTextFile(asked == finalName ? nullptr : finalName.c_str());
    ++PdfsProduced;
    if (Settings.deleteImagesOnConvert) DeleteSourceImages(first, lastConverted, outcome);
    HPDF_Free(handle.doc);
    handle.doc = nullptr;
    DeleteTempFiles();
    ResetMetaConverter();
    if (Settings.openInViewer) OpenViewer(finalName.c_str());
    return splitIndex;
  }
  DiscardOcrTextFile();
  DropBatesCounter();
  HPDF_Free(handle.doc);
  handle.doc = nullptr;
  DeleteTempFiles();
  ResetMetaConverter();
  return splitIndex;
}

}  // namespace

JobResult ConvertImagesToPDF(int first, int last) {
  // A split continues with a new document from the split image on; a loop,
  // so that no chain of splits can exhaust the stack.
  while (true) {
    int splitIndex;
    try {
      splitIndex = BuildAndSaveDocument(first, last);
    } catch (const JobAbort& abort) {
      DiscardOcrTextFile();
      DropBatesCounter();
      DeleteTempFiles();
      return JobResult{1, abort.message};
    } catch (...) {
      // What ran out outside the images (the document, its save): the
      // document is freed on the way here.
      const char* text = CaughtExceptionText();
      LogLine("Error: %s", text);
      ResetMetaConverter();
      DeleteTempFiles();
      return JobResult{1, text};
    }
    if (splitIndex < 0 || splitIndex <= first) return JobResult{};
    first = splitIndex;
  }
}
