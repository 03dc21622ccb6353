// The conversion worker: one PDF from a range of the image list.
#pragma once

// Builds and saves one PDF from image-list entries first to last
// (inclusive). 0 when the document was finished (also when no page was made
// and nothing saved); 1 when the run failed, message in LastErrorMessage.
int ConvertImagesToPDF(int first, int last);
