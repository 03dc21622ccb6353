/*
 * Builds and rewrites outline destinations of the page /XYZ form. The second function has libHaru
 * create a destination for a page and hands it to the first, which replaces everything in it but
 * the target page.
 */
#include "pdfext/destination.h"

#include <hpdf_destination.h>
#include <hpdf_objects.h>

HPDF_STATUS SetXyzDestination(HPDF_Destination dst, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom) {
  if (!HPDF_Destination_Validate(dst)) return HPDF_INVALID_DESTINATION;
  // The negated comparisons refuse NaN as well as negative values; zoom may run from 0 to 32
  // inclusive.
  if (!(left >= 0) || !(top >= 0) || !(zoom >= 0) || zoom > 32) return HPDF_INVALID_PARAMETER;
  // The first element is the target page; everything after it is replaced.
  auto target = static_cast<HPDF_Page>(HPDF_Array_GetItem(dst, 0, HPDF_OCLASS_DICT));
  if (target == nullptr) return HPDF_INVALID_DESTINATION;
  HPDF_Array_Clear(dst);
  HPDF_STATUS ret = HPDF_Array_Add(dst, target);
  if (ret == HPDF_OK) ret = HPDF_Array_AddName(dst, "XYZ");
  if (ret == HPDF_OK) ret = HPDF_Array_AddReal(dst, left);
  if (ret == HPDF_OK) ret = HPDF_Array_AddReal(dst, top);
  if (ret == HPDF_OK) ret = HPDF_Array_AddReal(dst, zoom);
  return ret;
}

HPDF_Destination NewXyzDestination(HPDF_Page page, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom) {
  // Checked before the create call, so that refused values leave no unused destination in the
  // document.
  if (!(left >= 0) || !(top >= 0) || !(zoom >= 0) || zoom > 32) return nullptr;
  HPDF_Destination dst = HPDF_Page_CreateDestination(page);
  if (dst == nullptr) return nullptr;
  if (SetXyzDestination(dst, left, top, zoom) != HPDF_OK) return nullptr;
  return dst;
}
