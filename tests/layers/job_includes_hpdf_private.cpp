// Compiled as part of the job: libHaru's own headers are pdfext's alone.
#include <hpdf_doc.h>
