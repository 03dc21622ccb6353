// Compiled as part of the job: only pdfext's public header is visible there.
#include "pdfext/delayed_png.h"
