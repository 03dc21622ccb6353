// Text conversions for the PDF: UTF-8 to PDF text strings (document
// information, outline titles) and to WinAnsiEncoding (text drawn with the
// standard fonts).
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstddef>
#include <string>

// PDF text string bytes (PDFDocEncoding, or UTF-16BE after a byte-order mark)
// back to UTF-8; undefined codes become U+FFFD. 0, or -1 when out of memory.
int PdfTextStringToUtf8(const unsigned char* bytes, std::size_t size, std::string& out);

// A libHaru string object for a text entry such as an outline item's /Title:
// PDFDocEncoding when every character fits, else UTF-16BE (written by
// libHaru's UTF-8 encoder, which this registers with the document; characters
// beyond the BMP become U+FFFD). NULL on failure (out of memory, too long).
void* NewPdfTextObject(HPDF_Doc pdf, const char* utf8);
