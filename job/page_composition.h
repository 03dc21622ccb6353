// One page per embedded image or frame: size, borders, alignment, outline
// entry and drawing.
#pragma once

#include <hpdf.h>

struct PlacedImage {
  HPDF_Page page = nullptr;
  float x = 0, y = 0;  // lower-left corner inside the borders
  float w = 0, h = 0;  // size in points
  HPDF_Outline outlineItem = nullptr;
  HPDF_Destination destination = nullptr;
  bool nativeDrawn = false;  // a metafile drawn natively by the converter
};

// Composes the page of one frame and draws the image (or, with no PDF
// image, the EMF embedName natively at metafileDpi); the outline item and
// destination are left for the caller to join.
void ComposePage(HPDF_Doc doc, int slot, int frame, const char* embedName, HPDF_Image image,
                 unsigned pixelWidth, unsigned pixelHeight, int metafileDpi, PlacedImage* placed);

// Applies the outline case rule to a title in place.
void ApplyOutlineCase(char* title);
