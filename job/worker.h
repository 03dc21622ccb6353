// The conversion worker: one PDF from a range of the image list.
#pragma once

#include <string>

// The outcome of a conversion: a result code and, for a failure, the text
// the caller reports.
struct JobResult {
  int code = 0;
  std::string message;
};

// Builds and saves one PDF from image-list entries first to last
// (inclusive). Code 0 when the document was finished (also when no page was
// made and nothing saved); 1 when the run failed.
JobResult ConvertImagesToPDF(int first, int last);
