// Outline destinations of the [page /XYZ left top zoom] form, zoom 0 allowed
// (0 keeps the viewer's zoom; libHaru's own setter refuses it).
#pragma once

#include <hpdf.h>

// Rewrites dst as [page /XYZ left top zoom]. HPDF_INVALID_PARAMETER for a
// negative left or top or a zoom outside 0 to 32, HPDF_INVALID_DESTINATION for
// a handle that is no destination; else 0. The error record is not touched.
HPDF_STATUS SetXyzDestination(HPDF_Destination dst, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom);

// A new destination on page of the form [page /XYZ left top zoom]; NULL on
// failure (the checks of SetXyzDestination).
HPDF_Destination NewXyzDestination(HPDF_Page page, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom);
