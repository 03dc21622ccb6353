// Checked page operators and the graphics-state depth.
#include "metafile/page_writer.h"

#include <cmath>

#include "metafile/clip.h"
#include "metafile/converter_state.h"

bool MetaWriting() { return !MetaState.measuring && !MetaState.pdfFailed && MetaState.drawPage != nullptr; }

bool MetaPdfOk(HPDF_STATUS status) {
  if (status == HPDF_OK) return true;
  MetaState.pdfFailed = 1;
  return false;
}

float PdfReal(float v) {
  // libHaru writes no number beyond 32767; half of it keeps a rectangle's
  // size writable between any two corners (pages end at 14400).
  constexpr float kLimit = 16383.0f;
  if (std::isnan(v)) return 0.0f;
  if (v > kLimit) return kLimit;
  if (v < -kLimit) return -kLimit;
  return v;
}

namespace {

float Component(float v) { return v >= 0.0f && v <= 1.0f ? v : (v > 1.0f ? 1.0f : 0.0f); }

}  // namespace

void PageSetRgbFill(float r, float g, float b) {
  if (!MetaWriting()) return;
  MetaPdfOk(HPDF_Page_SetRGBFill(MetaState.drawPage, Component(r), Component(g), Component(b)));
}

void PageSetRgbStroke(float r, float g, float b) {
  if (!MetaWriting()) return;
  MetaPdfOk(HPDF_Page_SetRGBStroke(MetaState.drawPage, Component(r), Component(g), Component(b)));
}

void PageSetLineWidth(float width) {
  if (!MetaWriting()) return;
  // A negative window extent must not give a negative width (libHaru refuses it).
  MetaPdfOk(HPDF_Page_SetLineWidth(MetaState.drawPage, std::fabs(PdfReal(width))));
}

void PageSetLineCap(HPDF_LineCap cap) {
  if (!MetaWriting()) return;
  MetaPdfOk(HPDF_Page_SetLineCap(MetaState.drawPage, cap));
}

void PageSetDash(const HPDF_UINT16* pattern, uint32_t count, uint32_t phase) {
  if (!MetaWriting()) return;
  HPDF_DashMode now = HPDF_Page_GetDash(MetaState.drawPage);
  bool same = now.num_ptn == count && now.phase == phase;
  for (uint32_t i = 0; same && i < count && i < 8; ++i) same = now.ptn[i] == pattern[i];
  if (same) return;
  MetaPdfOk(HPDF_Page_SetDash(MetaState.drawPage, count ? pattern : nullptr, count, phase));
}

void PageSetFontAndSize(HPDF_Font font, float size) {
  if (!MetaWriting() || font == nullptr) return;
  // libHaru refuses a larger size; text runs scale their matrix for the rest.
  const float limit = static_cast<float>(HPDF_MAX_FONTSIZE);
  MetaPdfOk(HPDF_Page_SetFontAndSize(MetaState.drawPage, font, PdfReal(size > limit ? limit : size)));
}

int PageStateDepth() {
  return MetaState.drawPage != nullptr ? static_cast<int>(HPDF_Page_GetGStateDepth(MetaState.drawPage)) : 0;
}

bool PageSaveState(int levels) {
  if (!MetaWriting()) return false;
  if (PageStateDepth() + 1 + levels > HPDF_LIMIT_MAX_GSTATE) return false;
  return MetaPdfOk(HPDF_Page_GSave(MetaState.drawPage));
}

void PageRestoreState() {
  if (!MetaWriting() || PageStateDepth() <= MetaState.entryGStateDepth) return;
  MetaPdfOk(HPDF_Page_GRestore(MetaState.drawPage));
}

void RestorePageStatesToEntry() {
  HPDF_Page page = MetaState.drawPage;
  if (page == nullptr || MetaState.measuring) return;
  // Also after a failure: libHaru frees only a page's current state, and a
  // path or text object left open would refuse the restores.
  HPDF_UINT16 mode = HPDF_Page_GetGMode(page);
  if (mode == HPDF_GMODE_PATH_OBJECT || mode == HPDF_GMODE_CLIPPING_PATH) MetaPdfOk(HPDF_Page_EndPath(page));
  if (mode == HPDF_GMODE_TEXT_OBJECT) MetaPdfOk(HPDF_Page_EndText(page));
  while (PageStateDepth() > MetaState.entryGStateDepth) {
    if (!MetaPdfOk(HPDF_Page_GRestore(page))) return;
  }
}

bool PageDrawImage(HPDF_Image image, float x, float y, float w, float h) {
  // libHaru wraps the image in its own q/Q.
  if (!MetaWriting() || image == nullptr || PageStateDepth() >= HPDF_LIMIT_MAX_GSTATE) return false;
  HPDF_Page page = MetaState.drawPage;
  const int clip = ClipTest(x, y, static_cast<float>(static_cast<double>(x) + w),
                            static_cast<float>(static_cast<double>(y) + h));
  if (clip == kClipOut) return true;  // drawn, and all of it hidden
  const bool clipped = clip == kClipWrite && PageSaveState(1);
  if (clipped && !ClipWrite()) return false;
  bool ok = MetaPdfOk(HPDF_Page_DrawImage(page, image, PdfReal(x), PdfReal(y), PdfReal(w), PdfReal(h)));
  if (clipped) PageRestoreState();
  return ok;
}
