#include "job/document_state.h"

DocumentState Document;

void ResetDocumentState() {
  Document.PageCounter = 0;
  Document.OutlineRootItem = nullptr;
  Document.OcrFont = nullptr;
  Document.DocumentStartTime = LocalTimeParts{};
  // The table's names are overwritten as it fills; its count says how many.
  Document.TempFileList.count = 0;
  Document.StampTempFile[0] = '\0';
  Document.StampEmfTempFile[0] = '\0';
  Document.createdFiles.clear();
  Document.CurrentBackground = BackgroundImage{};
  Document.CurrentStamp = StampImage{};
  Document.errorRecorded = false;
  Document.errorMessage.clear();
  Document.LastWindowsError = 0;
  Document.embeddedFiles.clear();
}
