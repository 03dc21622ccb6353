// The image stamp and the background image of a document.
#pragma once

#include <hpdf.h>

// Loads the stamp and the background image into a new document; an image
// that cannot be read ends the run.
void LoadStampAndBackground(HPDF_Doc doc);

// Draws the stamp, shrunk to fit, at its position on the page, with its link.
void DrawStamp(HPDF_Doc doc, HPDF_Page page);
