// Compiled as part of the metafile converter: libHaru's own headers are
// pdfext's alone.
#include "hpdf_objects.h"
