// Outline items titled with UTF-8 text, built on libHaru's object layer.
#pragma once

#include <hpdf.h>

// Sets a text string entry of a dictionary from UTF-8.
HPDF_STATUS SetDictTextEntry(HPDF_Doc doc, HPDF_Dict dict, const char* key, const char* utf8);

// An outline item under parent (null: top level) titled with UTF-8 text.
HPDF_Outline CreateOutlineItem(HPDF_Doc doc, HPDF_Outline parent, const char* utf8);
