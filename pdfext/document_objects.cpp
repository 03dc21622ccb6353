/*
 * Stores UTF-8 text in libHaru dictionaries as PDF text strings, and uses that to title new
 * outline items.
 */
#include "pdfext/document_objects.h"

#include <hpdf_doc.h>
#include <hpdf_objects.h>

#include "pdfext/pdf_text.h"

HPDF_STATUS SetDictTextEntry(HPDF_Doc doc, HPDF_Dict dict, const char* key, const char* utf8) {
  void* value = NewPdfTextObject(doc, utf8);
  if (value == nullptr) return HPDF_Error_GetCode(&doc->error) != 0 ? HPDF_Error_GetCode(&doc->error) : HPDF_FAILD_TO_ALLOC_MEM;
  return HPDF_Dict_Add(dict, key, value);
}

HPDF_Outline CreateOutlineItem(HPDF_Doc doc, HPDF_Outline parent, const char* utf8) {
  // The title given here is overwritten below, because HPDF_Dict_Add replaces the value of an
  // existing key.
  HPDF_Outline item = HPDF_CreateOutline(doc, parent, "", nullptr);
  if (item == nullptr) return nullptr;
  if (SetDictTextEntry(doc, item, "Title", utf8) != HPDF_OK) return nullptr;
  return item;
}
