// Metafile inputs and stamps: a WMF becomes a temporary EMF, an EMF is sized
// from its header and either played into a white bitmap that continues as
// a raster image, or (native conversion) drawn by the metafile converter
// when its page is composed.
#pragma once

#include <hpdf.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gdi/emf_reader.h"

// Margins of the metafile measured last, in pixels (process-wide: the next
// measurement replaces them).
extern int metaMarginLeft;
extern int metaMarginTop;
extern int metaMarginRight;
extern int metaMarginBottom;

// Set when the current image is a WMF converted for native drawing; the
// converter then ignores viewport extents. Cleared when each image starts.
extern bool MetafileFromWmf;

// How a metafile input reaches the embedding.
enum class MetafileRoute {
  kRaster,  // embedName is a temporary JPEG or PNG of the rendered metafile
  kNative,  // embedName is the EMF to draw natively
  kTaken,   // the failure policy took the image
  kSplit,   // the marked text changed: the image starts the next PDF
};

struct MetafileInput {
  MetafileRoute route = MetafileRoute::kTaken;
  int width = 0;   // pixels
  int height = 0;
  int dpi = 0;
};

// Prepares the metafile in image-list slot `slot` (its path ends in .wmf or
// .emf, or is typed so): converts a WMF, measures, and rasterises unless
// native conversion is on. embedName receives the file to embed. A failure goes to the failure policy under the image's own name;
// when the policy does not take it the run ends.
// firstOfDocument: the image is the first of its PDF, which is never split
// off.
MetafileInput PrepareMetafileInput(HPDF_Doc doc, int slot, bool firstOfDocument, std::string& embedName);

// The split test of one metafile text: when it starts with the split
// marker, the rest (up to 100 characters) becomes the current split value;
// true when a known value changed.
bool CheckSplitText(const char* text);

// Ends the processing of a converted WMF: its temporary EMF is deleted and
// the slot names the source WMF again. Harmless for other images.
void FinishMetafileInput(int slot);

// The image's own name: the source WMF while the slot names its temporary
// EMF, else the slot's path.
const char* SlotSourcePath(int slot);

// The stamp's raster file from a WMF or EMF stamp (the document's stamp
// temporary file); every failure ends the run with its message.
const char* ConvertMetafileStamp(const char* stampPath);

// Draws an EMF natively on the page at the offsets (points from the page's
// left and top edges); 0 when it could not be drawn.
int RenderNativeMetafile(const char* path, HPDF_Doc doc, HPDF_Page page, float xOffset, float yOffset, int dpi);

// The header rules: size in pixels and resolution of an EMF, margins by
// the settings. False when the header gives no size.
bool GetEmfSize(const gdi::EmfFile& emf, int* width, int* height, int* dpi);
