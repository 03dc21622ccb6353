// Outline destinations of the [page /XYZ left top zoom] form, zoom 0 allowed
// (0 keeps the viewer's zoom; libHaru's own setter refuses it).
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>
