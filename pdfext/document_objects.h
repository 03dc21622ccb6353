// Outline items titled with UTF-8 text, built on libHaru's object layer.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>
