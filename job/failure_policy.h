// What happens to an image that cannot be read.
#pragma once

#include <hpdf.h>

// Offers a failed image to the failure policy. True when the policy took it
// (copied or moved as set, then a placeholder page or a skip) and cleared
// the document's error; false when the run must end.
bool HandleFailedImage(HPDF_Doc doc, const char* path, const char* errorText);
