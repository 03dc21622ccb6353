// Everything the converter writes to the page goes through here: each call
// writes only in the drawing pass while the document has no error, checks
// libHaru's status (a failure stops all further writing and makes RenderEMF
// return 0), and keeps values inside what libHaru can write.
//
// Paths are collected in MetaState.path and written whole, together with
// their painting operator, so libHaru never stays in its path mode.
#pragma once

#include <hpdf.h>

#include <cstdint>

// The drawing pass, with nothing failed so far.
bool MetaWriting();
// True when status is HPDF_OK; otherwise records the failure.
bool MetaPdfOk(HPDF_STATUS status);
// A coordinate libHaru can write: NaN becomes 0, the rest is held to +-16383.
float PdfReal(float v);

void PageSetRgbFill(float r, float g, float b);
void PageSetRgbStroke(float r, float g, float b);
void PageSetLineWidth(float width);
void PageSetLineCap(HPDF_LineCap cap);
// Writes the dash unless the page has it already.
void PageSetDash(const HPDF_UINT16* pattern, uint32_t count, uint32_t phase);
// A size above libHaru's limit is set at the limit (text runs scale the rest).
void PageSetFontAndSize(HPDF_Font font, float size);
// An image with its lower-left corner at (x, y); false when it was not drawn
// (measuring, a failure, or no saved state left for it).
bool PageDrawImage(HPDF_Image image, float x, float y, float w, float h);

// Saved graphics states. libHaru allows HPDF_LIMIT_MAX_GSTATE on a page, the
// page's first state included; the converter keeps kConverterStateReserve of
// them free for its own q/Q pairs (pattern fills and the images in them).
constexpr int kConverterStateReserve = 2;
int PageStateDepth();
// q, when the page has room for `levels` more states after it; true when written.
bool PageSaveState(int levels);
// Q, when the page is deeper than the pass began.
void PageRestoreState();
// Back to the depth the pass began at, an open path or text object ended
// first; also after a failure.
void RestorePageStatesToEntry();

// ---- the path --------------------------------------------------------------

void PathMoveTo(float x, float y);
void PathLineTo(float x, float y);
void PathCurveTo(float x1, float y1, float x2, float y2, float x3, float y3);
void PathClosePath();
void PathRectangle(float x, float y, float w, float h);
bool PathEmpty();
// Forgets the path unpainted.
void PathDiscard();

enum : int {
  kPaintStroke = 0,
  kPaintFill = 1,
  kPaintEofill = 2,
  kPaintFillStroke = 3,
  kPaintEofillStroke = 4,
};
// Writes the path and its painting operator, then forgets it. Nothing is
// written for an empty path.
void PaintPath(int paint);
// Fills the path with the selected pattern brush: q, the path as clip,
// the tiles over its bounds, Q. Then forgets it.
void FillPathWithPattern(bool evenOdd);
