// PDF/A-1 identification of a document.
#pragma once

#include <hpdf.h>

// Identifier, conformance level, XMP metadata and output intent.
void MakeDocumentPdfa(HPDF_Doc doc, int conformance, const HPDF_Date& date);
