/*
 * Holds the one Document record shared by the job. Resetting only forgets file names and libHaru
 * handles without deleting or freeing anything, so clean-up by those lists must come earlier.
 */
#include "job/document_state.h"

DocumentState Document;

void ResetDocumentState() {
  Document.PageCounter = 0;
  Document.OutlineRootItem = nullptr;
  Document.OcrFont = nullptr;
  Document.DocumentStartTime = LocalTimeParts{};
  Document.TempFileList.clear();
  Document.StampTempFile.clear();
  Document.StampEmfTempFile.clear();
  Document.createdFiles.clear();
  Document.CurrentBackground = BackgroundImage{};
  Document.CurrentStamp = StampImage{};
  Document.errorRecorded = false;
  Document.errorMessage.clear();
  Document.LastWindowsError = 0;
  Document.embeddedFiles.clear();
}
