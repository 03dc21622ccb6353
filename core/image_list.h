// The one process-wide list of input images.
#pragma once

#include "core/settings.h"

constexpr int kMaxImages = 8000;

struct ImageListTable {
  char imagePaths[kMaxImages][kMaxPath + 1];
  char bookmarkTexts[kMaxImages][257];
  int imageCount;
  int hasBookmarks;
};

extern ImageListTable ImageList;

// Zero-fills both tables and sets the count and the bookmark flag to 0.
void ClearImageList();
