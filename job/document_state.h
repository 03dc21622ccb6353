// Everything the job keeps for the document it is building, in one place,
// with one reset at the start of each document.
#pragma once

#include <hpdf.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

struct BackgroundImage {
  HPDF_Image image = nullptr;
  float widthPoints = 0;
  float heightPoints = 0;
};

struct StampImage {
  HPDF_Image image = nullptr;
  float widthPoints = 0;
  float heightPoints = 0;
};

struct DocumentState {
  // Pages made so far.
  int PageCounter;
  // Top-level outline item, or null.
  HPDF_Outline OutlineRootItem;
  // Font of the OCR text layer, or null.
  HPDF_Font OcrFont;
  // Local time at which the document was started.
  LocalTimeParts DocumentStartTime;
  // Converted images, each deleted with its numbered siblings and text files.
  std::vector<std::string> TempFileList;
  // The stamp's converted image and the temporary EMF of a WMF stamp.
  std::string StampTempFile;
  std::string StampEmfTempFile;
  // Any further file the job made (frame files, OCR text files).
  std::vector<std::string> createdFiles;
  BackgroundImage CurrentBackground;
  StampImage CurrentStamp;
  // The first error of the document: once recorded, every check ends it.
  bool errorRecorded;
  std::string errorMessage;
  // A metafile's system error, added to the next job error line.
  uint32_t LastWindowsError;
  // The file each page's image is read from at the save, with the image it
  // shows, so that a save-time failure names the image.
  std::vector<std::pair<std::string, std::string>> embeddedFiles;
};

extern DocumentState Document;

// Clears every field; called when a document starts.
void ResetDocumentState();
