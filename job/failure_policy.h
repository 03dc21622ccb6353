// What happens to an image that cannot be read: copy or move it, then a
// placeholder page or a skip; otherwise the run ends.
#pragma once

#include <hpdf.h>

// Offers a failed image to the failure policy. True when the policy took it
// (copied or moved as set, then a placeholder page or a skip) and cleared
// the document's error; false when the run must end.
bool HandleFailedImage(HPDF_Doc doc, const char* path, const char* reason);

// The placeholder text with every "FN-NAME" replaced by fileName, in out
// (761 bytes, at most 760 characters).
void ExpandFailedImageText(char* out, const char* fileName);
