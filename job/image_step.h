// Loading and embedding of one image-list entry, and its pages.
#pragma once

#include <hpdf.h>

#include <string>
#include <vector>

// Which entries of a document's range made at least one page.
class ImageStepOutcome {
 public:
  ImageStepOutcome(int first, int last) : first_(first), madePage_(last >= first ? last - first + 1 : 0, false) {}
  void MarkPage(int slot) {
    if (slot >= first_ && slot - first_ < static_cast<int>(madePage_.size())) madePage_[slot - first_] = true;
  }
  int First() const { return first_; }
  bool MadePage(int slot) const {
    return slot >= first_ && slot - first_ < static_cast<int>(madePage_.size()) && madePage_[slot - first_];
  }

 private:
  int first_;
  std::vector<bool> madePage_;
};

// Converts entry slot into pages of doc. False when the document must be
// split before this entry (nothing of it is embedded then).
bool ConvertImageSlot(HPDF_Doc doc, int slot, ImageStepOutcome* outcome);

// The PNG files among entries first to last that go into the PDF from the
// file itself (no adjustment asks for a re-save), in order: their checks
// can be made ahead.
std::vector<std::string> PngFilesEmbeddedDirectly(int first, int last);
