/*
 * Keeps the input image table in static storage and empties it by zeroing whole tables.
 */
#include "core/image_list.h"

#include <cstring>

constinit ImageListTable ImageList = {};

void ClearImageList() {
  memset(ImageList.imagePaths, 0, sizeof ImageList.imagePaths);
  memset(ImageList.bookmarkTexts, 0, sizeof ImageList.bookmarkTexts);
  ImageList.imageCount = 0;
  ImageList.hasBookmarks = 0;
}
