// State of the conversion job that lives across the steps of one PDF or
// one run.
#pragma once

#include <hpdf.h>

#include "platform/clock.h"

struct DotsPerInch {
  unsigned int x;
  unsigned int y;
};

// Pages of the current PDF.
extern int PageCounter;
// PDFs saved in the current run.
extern long PdfsProduced;
// Top-level outline item of the current PDF, or null.
extern HPDF_Outline OutlineRootItem;
// Font of the OCR text layer in the current document, or null.
extern HPDF_Font OcrFont;
// Local time at which the current PDF was started.
extern LocalTimeParts DocumentStartTime;
// Resolution at which pixels become points; kept across runs and resets.
extern DotsPerInch CurrentDpi;

// Pixel counts in points at CurrentDpi (single precision, as drawn).
float PixelsToPointsX(unsigned int pixels);
float PixelsToPointsY(unsigned int pixels);
