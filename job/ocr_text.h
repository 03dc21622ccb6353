// Recognised text that scanning software stores in private TIFF tags: read
// per frame into a text file beside the frame's temporary image, saved with
// the PDF's pages into the OCR text file, and laid on the page as a hidden,
// searchable 1-point text layer.
#pragma once

#include <hpdf.h>

#include <string>

// True when the file starts with the TIFF magic number 42 in the byte order
// its first two bytes select; the mark itself is not tested.
bool IsTiffFile(const char* path);

// Writes the cleaned OCR text of directory `frame` (0 = first) of the TIFF
// at imagePath into framePath with its extension replaced by ".txt", and
// registers that file for the document's clean-up. Silent: an unreadable
// file or a frame without text writes nothing.
void SaveTiffOCRText(const char* imagePath, int frame, const char* framePath);

// The page-text step, after the page is counted. Reads the text file that
// belongs to the embedded file (its extension replaced by ".txt"); with
// saveOcrText keeps it for the OCR text file of the PDF (or of the page,
// with ocrFilePerPage and Document.PageCounter), written by KeepOcrTextFile. Returns true, with the text in
// *text, only when includeOcrText is on and the page has text; otherwise
// *text is emptied. Does nothing when neither OCR option is on.
bool ReadPageOcrText(const char* embeddedPath, std::string* text);

// The OCR text of a PDF is kept aside while the PDF is made and reaches
// its files only when the PDF was saved: the per-PDF file is replaced, the
// per-page files are appended to. Start drops what a document before left;
// Keep (after the save) writes the text beside the PDF (beside pdfName when
// the PDF took another name than the output name; a saved PDF without text
// removes the old per-PDF file); Discard drops it.
void StartOcrTextFile();
void KeepOcrTextFile(const char* pdfName);
void DiscardOcrTextFile();

// Lays UTF-8 text over the whole page in 1-point type of `font`, filled in
// the border colour, word-wrapped; what does not fit is left out. Returns
// HPDF_OK or the first libHaru error, which the caller checks.
HPDF_STATUS DrawPageText(HPDF_Page page, HPDF_Font font, const char* text);
