// Text conversions for the PDF: UTF-8 to PDF text strings (document
// information, outline titles) and to WinAnsiEncoding (text drawn with the
// standard fonts).
#pragma once

#include <hpdf.h>

#include <cstddef>
#include <string>

// UTF-8 to a PDF text string: PDFDocEncoding when every character fits, else
// UTF-16BE with a byte-order mark. Invalid UTF-8 bytes become U+FFFD.
// Returns 0 (PDFDocEncoding), 1 (UTF-16BE) or -1 (out of memory, out empty).
int ToPdfTextString(const char* utf8, std::string& out);

// PDF text string bytes (PDFDocEncoding, or UTF-16BE after a byte-order mark)
// back to UTF-8; undefined codes become U+FFFD. 0, or -1 when out of memory.
int PdfTextStringToUtf8(const unsigned char* bytes, std::size_t size, std::string& out);

// UTF-8 to Windows-1252 bytes, '?' for each character that does not fit and
// for each invalid byte. Returns how many '?' were put in place, or -1 when
// out of memory.
int Utf8ToWinAnsi(const char* utf8, std::string& out);

// A libHaru string object for a text entry such as an outline item's /Title:
// PDFDocEncoding when every character fits, else UTF-16BE (written by
// libHaru's UTF-8 encoder, which this registers with the document; characters
// beyond the BMP become U+FFFD). NULL on failure (out of memory, too long).
void* NewPdfTextObject(HPDF_Doc pdf, const char* utf8);

// Sets a document information entry (title, author, subject, keywords,
// creator or producer) from UTF-8 text; 0 or a libHaru error code.
HPDF_STATUS SetInfoText(HPDF_Doc pdf, HPDF_InfoType type, const char* utf8);
