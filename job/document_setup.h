// Document-wide settings applied when a PDF starts, and the PDF version
// applied just before it is saved.
#pragma once

#include <hpdf.h>

#include "platform/clock.h"

// Passwords, permissions and encryption mode.
void ApplySecurity(HPDF_Doc doc);

// Fonts, dates, viewer preferences, page mode and layout, information
// entries, PDF/A and the outline root.
void SetUpDocument(HPDF_Doc doc, const LocalTimeParts& local, const LocalTimeParts& utc);

// The owner password used when a document is encrypted without one: the
// environment variable ZBR_FALLBACK_OWNER_PASSWORD (read once) when set,
// else 32 random hex digits, new for every call. Never logged. False when
// the system's random source fails.
bool FallbackOwnerPassword(char (&password)[33]);

// The UTC offset of the document dates: local minus UTC in whole minutes.
HPDF_Date DocumentDate(const LocalTimeParts& local, const LocalTimeParts& utc);
