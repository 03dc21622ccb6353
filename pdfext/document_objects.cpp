/*
 * Works directly on libHaru's document fields and dictionaries; CreateOutlineItem titles its items
 * through SetDictTextEntry.
 */
#include "pdfext/document_objects.h"

#include <hpdf_doc.h>
#include <hpdf_objects.h>

#include "pdfext/pdf_text.h"

void RequirePdfVersion(HPDF_Doc pdf, HPDF_PDFVer version) {
  if (pdf->pdf_version < version) pdf->pdf_version = version;
}

bool DocumentHasEncoder(HPDF_Doc pdf, const char* name) { return HPDF_Doc_FindEncoder(pdf, name) != nullptr; }

// The document must outlive this object, and nested ones must end in reverse order, since each
// puts back the handler it found.
ErrorHandlerRemoved::ErrorHandlerRemoved(HPDF_Doc doc) : doc_(doc), saved_(doc->error.error_fn) {
  doc->error.error_fn = nullptr;
}

ErrorHandlerRemoved::~ErrorHandlerRemoved() { doc_->error.error_fn = saved_; }

HPDF_STATUS SetDictTextEntry(HPDF_Doc doc, HPDF_Dict dict, const char* key, const char* utf8) {
  void* value = NewPdfTextObject(doc, utf8);
  // With no code recorded, a null still returns an error, never HPDF_OK.
  if (value == nullptr) return HPDF_Error_GetCode(&doc->error) != 0 ? HPDF_Error_GetCode(&doc->error) : HPDF_FAILD_TO_ALLOC_MEM;
  return HPDF_Dict_Add(dict, key, value);
}

HPDF_Outline CreateOutlineItem(HPDF_Doc doc, HPDF_Outline parent, const char* utf8) {
  HPDF_Outline item = HPDF_CreateOutline(doc, parent, "", nullptr);
  if (item == nullptr) return nullptr;
  // Adding under an existing key replaces its value, so this title supersedes the one given at
  // creation.
  if (SetDictTextEntry(doc, item, "Title", utf8) != HPDF_OK) return nullptr;
  return item;
}
