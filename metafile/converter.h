// The native EMF-to-PDF converter: draws the records of an enhanced metafile
// as PDF page content through libHaru. The job calls these; everything else
// of the folder is private to it.
#pragma once

#include <hpdf.h>

// Draws the EMF at `path` on `page` of `pdf` with the header's frame on the
// box (left, bottom, width, height: page points, y up) where the raster
// route would draw its image, the metafile being of `metafileDpi` dots per
// inch. With centerMetaImageOnPage the drawing is first measured and then
// centred across the page. Returns 0 when the file
// is no readable EMF or a libHaru call failed (nothing more is written then),
// non-zero when every record was handled. The page's graphics state is the
// same after the call as before it.
int RenderEMF(const char* path, HPDF_Doc pdf, HPDF_Page page, float left, float bottom, float width, float height,
              int metafileDpi);

// Drops everything the converter holds for a document (images, fonts,
// pending mask, saved states). Called when a document starts, when it ends
// and when it fails; safe to call from libHaru's error handler while
// RenderEMF runs (the drop then happens when RenderEMF returns).
void ResetMetaConverter();

// Marks the next metafiles as converted from a WMF; the job sets it for
// each image. Their viewport extents count as every EMF's do.
void SetMetaFromWmf(int fromWmf);

// Marks the next metafiles as sized by their header's bounds: RenderEMF
// then widens the box it is given so that the bounds, not the frame, fill
// it, as the raster route's playback rectangle is widened. The job sets it
// for each image; off by default.
void SetMetaBoundsFillBox(int boundsFillBox);

// The resolution the page was laid out at (CurrentDpi of the job); the map
// modes scale logical units by it. 0 stands for 72.
void SetMetaPageDpi(unsigned int dpiX, unsigned int dpiY);

namespace imaging {
struct Image;
}

// Where numbered copies of new bitmaps go when extractedImagesPath is set:
// the job's SaveExtractedImage (format 3 JPEG above 8 bits, else 4 PNG). No
// copies are made while none is set.
using ExtractedImageSaver = bool (*)(imaging::Image& image, int format);
void SetExtractedImageSaver(ExtractedImageSaver saver);
