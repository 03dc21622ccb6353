/*
 * Translates the job's Settings into libHaru calls on a new document. SetUpDocument runs the
 * general steps in a fixed order, and ApplySecurity handles passwords and permissions on its own.
 * Failures are not read from return values: groups of calls are followed by CheckPdf, which throws
 * once an error has been recorded. Font handles and the outline root are left in shared tables and
 * in Document for later drawing code.
 */
#include "job/document_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/document_state.h"
#include "job/error_handler.h"
#include "job/job_state.h"
#include "job/pdfa_step.h"
#include "pdfext/pdfext.h"
#include "platform/temp_names.h"

namespace {

// The reserved bits of /P, which libHaru leaves as given: bits 7, 8 and 13
// to 32 are 1 (so the value is negative) and bits 1 and 2 are 0. Revision 2
// knows no bits 9 to 12 and reserves them as 1 too; revision 3 reads them as
// permissions no setter grants.
HPDF_UINT ReservedPermissionBits() { return Settings.encrypt128 ? 0xFFFFF0C0u : 0xFFFFFFC0u; }

void SetEncryptionMode(HPDF_Doc doc) {
  // 128-bit encryption takes a 16-byte key; revision 2 stays at 40 bits.
  if (Settings.encrypt128) {
    // The key length is given in bytes: 16 * 8 = 128 bits here, 5 * 8 = 40 bits in the other
    // branch.
    HPDF_SetEncryptionMode(doc, HPDF_ENCRYPT_R3, 16);
  } else {
    HPDF_SetEncryptionMode(doc, HPDF_ENCRYPT_R2, 5);
  }
  CheckPdf();
}

// Loads just the fonts that are flagged as used. The handles belong to this one document, so they
// have to be fetched again for each new one.
void LoadStandardFonts(HPDF_Doc doc) {
  Document.OcrFont = nullptr;
  if (Settings.includeOcrText) {
    Document.OcrFont = HPDF_GetFont(doc, "Times-Bold", "WinAnsiEncoding");
    CheckPdf();
  }
  // Fonts needed by later drawing are flagged before the loop below, which is where flagged fonts
  // get their handles. Flags are only set here, not cleared.
  if (Settings.batesFormat[0] != '\0') {
    UsedFontFlags[Settings.batesFont1.fontId] = 1;
    UsedFontFlags[Settings.batesFont2.fontId] = 1;
  }
  if (Settings.failPageText[0] != '\0') UsedFontFlags[Settings.failPageFont.fontId] = 1;
  for (int id = 1; id <= kStandardFontCount; ++id) {
    // Font ids start at 1 and table rows at 0, so id 1 is row 0.
    StandardFontEntry& row = StandardFontTable[id - 1];
    if (!UsedFontFlags[id]) continue;
    row.font = HPDF_GetFont(doc, row.name, "WinAnsiEncoding");
    CheckPdf();
  }
}

// The last HPDF_SetPageMode call wins, so the order of the branches sets the priority. Without a
// transition, a configured mode beats the outline mode. With one, full screen beats the outline
// mode, and a configured mode other than 0 and 3 replaces full screen only when there is no
// outline root.
void SetOutlineRootAndPageMode(HPDF_Doc doc) {
  bool outlineRoot = Settings.outlineEnabled || ImageList.hasBookmarks;
  if (outlineRoot) {
    Document.OutlineRootItem = CreateOutlineItem(doc, nullptr, "OutlineRoot");
    CheckPdf();
    if (Settings.outlineTitle[0] != '\0') SetDictTextEntry(doc, Document.OutlineRootItem, "Title", Settings.outlineTitle);
    HPDF_Outline_SetOpened(Document.OutlineRootItem, HPDF_TRUE);
    HPDF_SetPageMode(doc, HPDF_PAGE_MODE_USE_OUTLINE);
    CheckPdf();
  }
  if (Settings.slideTransition != 0) {
    HPDF_SetPageMode(doc, HPDF_PAGE_MODE_FULL_SCREEN);
    if (!outlineRoot && Settings.pageMode != 0 && Settings.pageMode != 3)
      HPDF_SetPageMode(doc, static_cast<HPDF_PageMode>(Settings.pageMode));
  } else if (Settings.pageMode != 0) {
    HPDF_SetPageMode(doc, static_cast<HPDF_PageMode>(Settings.pageMode));
  }
  CheckPdf();
}

}  // namespace

bool FallbackOwnerPassword(char (&password)[33]) {
  static bool read = false;
  if (!read) {
    read = true;
    const char* configured = getenv("ZBR_FALLBACK_OWNER_PASSWORD");
    // Longer values are ignored, not cut: 32 characters and the terminator fill the 33 bytes that
    // callers provide.
    if (configured && *configured && strlen(configured) <= 32)
      snprintf(Settings.fallbackOwnerPassword, sizeof Settings.fallbackOwnerPassword, "%s", configured);
  }
  if (Settings.fallbackOwnerPassword[0] != '\0') {
    memcpy(password, Settings.fallbackOwnerPassword, sizeof password);
    return true;
  }
  // Nobody knows this one: the user password alone opens the file, and no
  // one can lift its permissions.
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) return false;
  // Each byte writes two digits and a terminator that the next byte overwrites: 0x0a becomes "0a".
  // The last one, i = 15, fills positions 30 and 31 and ends the string at 32.
  for (size_t i = 0; i < sizeof bytes; ++i) snprintf(password + 2 * i, 3, "%02x", bytes[i]);
  return true;
}

void ApplySecurity(HPDF_Doc doc) {
  bool user = Settings.userPassword[0] != '\0';
  bool owner = Settings.ownerPassword[0] != '\0';
  if (!user && !owner && !Settings.encryptAlways) return;
  if (Settings.pdfaEnabled) {
    // PDF/A forbids encryption; the archive copy must stay readable.
    LogLine("Warning: PDF/A documents are not encrypted - password and permission settings ignored");
    return;
  }
  char fallback[33] = "";
  // libHaru refuses an empty owner password, so one has to be found even when only a user password
  // is set or encryption is merely forced.
  if (!owner && !FallbackOwnerPassword(fallback))
    RaiseJobError("No owner password could be made: the system's random source failed");
  // The password must come first: libHaru creates the encryption dictionary here, and the
  // permission and mode calls below fail without it.
  HPDF_SetPassword(doc, owner ? Settings.ownerPassword : fallback, user ? Settings.userPassword : "");
  memset(fallback, 0, sizeof fallback);
  CheckPdf();
  // When only encryptAlways asks for encryption, libHaru's default permissions stay in force.
  if (user || owner) {
    HPDF_SetPermission(doc, static_cast<HPDF_UINT>(Settings.permissions) | ReservedPermissionBits());
    CheckPdf();
  }
  SetEncryptionMode(doc);
}

// Both times must describe the same moment; a second between them would turn 3600 into 3599 and
// the offset into 59 minutes. Local 01:30 on the 2nd against 20:00 UTC on the 1st differs by 19800
// seconds, giving +05:30.
HPDF_Date DocumentDate(const LocalTimeParts& local, const LocalTimeParts& utc) {
  long long localSeconds, utcSeconds;
  ClockSeconds(&localSeconds, local);
  ClockSeconds(&utcSeconds, utc);
  long long offset = localSeconds - utcSeconds;
  HPDF_Date date{};
  date.year = local.year;
  date.month = local.month;
  date.day = local.day;
  date.hour = local.hour;
  date.minutes = local.minute;
  date.seconds = local.second;
  date.ind = offset >= 0 ? '+' : '-';
  // The sign is kept apart in ind, so the division works on the magnitude: -12600 seconds are 210
  // minutes, stored as '-', 3 and 30.
  long long minutes = (offset >= 0 ? offset : -offset) / 60;
  date.off_hour = static_cast<HPDF_INT>(minutes / 60);
  date.off_minutes = static_cast<HPDF_INT>(minutes % 60);
  return date;
}

void SetUpDocument(HPDF_Doc doc, const LocalTimeParts& local, const LocalTimeParts& utc) {
  LoadStandardFonts(doc);

  HPDF_Date date = DocumentDate(local, utc);
  // PDF/A forces both dates, and the same value goes to MakeDocumentPdfa below.
  if (Settings.writeCreationDate || Settings.pdfaEnabled) HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date);
  if (Settings.writeModDate || Settings.pdfaEnabled) HPDF_SetInfoDateAttr(doc, HPDF_INFO_MOD_DATE, date);
  CheckPdf();

  if (Settings.viewerPreferences != 0) HPDF_SetViewerPreference(doc, static_cast<HPDF_UINT>(Settings.viewerPreferences));
  if (Settings.pageMode != 0) HPDF_SetPageMode(doc, static_cast<HPDF_PageMode>(Settings.pageMode));
  if (Settings.pageLayout != 0) HPDF_SetPageLayout(doc, static_cast<HPDF_PageLayout>(Settings.pageLayout));
  CheckPdf();

  SetInfoText(doc, HPDF_INFO_PRODUCER, Settings.producer);
  if (Settings.creator[0]) SetInfoText(doc, HPDF_INFO_CREATOR, Settings.creator);
  if (Settings.author[0]) SetInfoText(doc, HPDF_INFO_AUTHOR, Settings.author);
  if (Settings.title[0]) SetInfoText(doc, HPDF_INFO_TITLE, Settings.title);
  if (Settings.subject[0]) SetInfoText(doc, HPDF_INFO_SUBJECT, Settings.subject);
  if (Settings.keywords[0]) SetInfoText(doc, HPDF_INFO_KEYWORDS, Settings.keywords);
  CheckPdf();

  if (Settings.pdfaEnabled) MakeDocumentPdfa(doc, Settings.pdfaConformance, date);

  // Has to follow the plain page mode set above, which it may override.
  SetOutlineRootAndPageMode(doc);
}
