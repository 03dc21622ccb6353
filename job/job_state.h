// State of the conversion job that lives across the documents of a run
// (the document's own state is DocumentState).
#pragma once


struct DotsPerInch {
  unsigned int x;
  unsigned int y;
};

// PDFs saved in the current run.
extern long PdfsProduced;
// Resolution at which pixels become points; kept across runs and resets.
extern DotsPerInch CurrentDpi;

// Pixel counts in points at CurrentDpi (single precision, as drawn).
float PixelsToPointsX(unsigned int pixels);
float PixelsToPointsY(unsigned int pixels);
