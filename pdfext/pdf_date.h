// PDF dates ("D:YYYYMMDDHHmmSS+HH'mm'") in the XMP (ISO 8601) form that the
// PDF/A metadata carries ("YYYY-MM-DDTHH:mm:SS+HH:mm").
#pragma once

#include <hpdf.h>

#include <string>

// Appends the XMP form of pdfDate to out. HPDF_INVALID_PARAMETER, with nothing
// appended, for a missing date, one shorter than 16 characters or without
// "D:"; HPDF_INVALID_PARAMETER after the part up to the seconds for a zone
// that does not start with '+' or '-'; else 0.
HPDF_STATUS AppendXmpDate(const char* pdfDate, std::string& out);

// Writes the XMP form of pdfDate to a libHaru stream, piece by piece; same
// results as AppendXmpDate, and a bad zone is also recorded on the stream's
// error record.
HPDF_STATUS WriteXmpDate(HPDF_Stream stream, const char* pdfDate);
